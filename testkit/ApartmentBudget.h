// Wine's budget of exporting apartments, kept by every test program.
//
// Under Wine 8.0 a process can export COM interfaces from at most kWineApartmentBudget apartments in its whole life:
// the next apartment's first export (CoMarshalInterface, a registration in the GIT) waits for ever, holding COM's
// registration lock, so that every other thread's marshalling hangs with it. An apartment that ends gives nothing
// back. Windows has no such limit. Each DTM that goes online exports from its events thread, each frame thread
// that hands out an object from its own apartment, so a test program could meet the budget as a hang somewhere in
// a later test.
//
// Every apartment's first export opens an RPC endpoint named after its thread (combase calls rpcrt4's
// RpcServerUseProtseqEpW; one endpoint is one of the objects the RPC server thread can wait for, and the next one
// is past what it can). The watch takes that call's place in combase's import table, so it sees the apartments of
// every module of the process (Kavor.dll's threads among them), counts the distinct endpoints, and ends the program
// at once, naming the budget and the running test, before the export that would hang.
#pragma once

#include <windows.h>

namespace testkit {

class Watchdog;

// The apartments that can export interfaces in one process's life under Wine 8.0 (measured: docs/DESIGN.md).
const unsigned kWineApartmentBudget = 63;
// The exit code of a program ended by the watch before the export that would hang.
const UINT kApartmentBudgetExitCode = 123;

// Under Wine, starts the watch (once per process; the watchdog names the running test). Answers whether the watch
// is in place: false elsewhere, or when combase does not open its endpoints through its import of the call.
bool WatchApartments(const Watchdog* watchdog);

// Whether the watch is in place.
bool ApartmentsWatched();

// The apartments of this process that have exported interfaces since the watch started (distinct endpoints).
unsigned ExportingApartments();

}  // namespace testkit
