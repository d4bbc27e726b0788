/*
 * Draws serial numbers from one atomic counter shared by all instances, and GUID texts from the
 * Windows RPC runtime. The objects themselves hold no state.
 */
#include "dtm/communication/IdGenerator.h"

#include <atomic>

#include <rpc.h>

#include "foundation/Logger.h"
#include "foundation/BaseException.h"

namespace {
// The counter stands at 1 when the module is loaded.
std::atomic<std::uint32_t> g_counter(1);
}  // namespace

std::uint32_t CIdGenerator::GetId() {
    std::uint32_t current = g_counter.load();
    std::uint32_t next;
    // A failed exchange puts the counter's present value into current, so next is worked out
    // afresh on each pass: 5 gives 6, 0xFFFFFFFF gives 1.
    do {
        next = current == 0xFFFFFFFFu ? 1u : current + 1u;
    } while (!g_counter.compare_exchange_weak(current, next));
    if (next == 1u)
        GetLogger()->Log(LOG_LEVEL_WARNING, L"", KAVOR_LOCATION(L"CIdGenerator::GetId"), L"Id overflow -> 0", L"");
    return next;
}

_bstr_t CIdGenerator::NewGuidText() {
    _bstr_t result(L"");
    UUID uuid;
    UuidCreate(&uuid);
    RPC_WSTR text = nullptr;
    if (UuidToStringW(&uuid, &text) == RPC_S_OK && text != nullptr) {
        result = reinterpret_cast<const wchar_t*>(text);
        RpcStringFreeW(&text);
    }
    return result;
}

void CIdGenerator::SetCounterForTesting(std::uint32_t value) { g_counter.store(value); }
