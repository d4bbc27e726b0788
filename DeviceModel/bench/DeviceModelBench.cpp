// Time per operation of the parameter layer's hot paths. Run by hand: wine devicemodel_bench.exe
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/NumericTypes.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/StringParameters.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Times single calls on two stores with the same 85 parameters, and on the text conversions of two
// of those parameters. The offline store has a working buffer and takes all the writes; the online
// store stays as filled and serves as the other side of the comparison. The measurements share
// this state, so their order decides which values later ones find. Results go to this volatile
// variable so that the compiler can't drop the calls that produce them.
volatile double g_sink;

// Passes the iteration index to the body so that it can vary its input. The warm-up and the first
// timed iteration both get 0. The mean includes the call through std::function, which counts at
// this scale.
void Measure(const char* name, long iterations, const std::function<void(long)>& body)
{
    body(0); // warm up
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) body(i);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
    std::printf("%-44s %10.1f ns/op  (%ld ops)\n", name, ns, iterations);
}

// A store of 340 bytes: 85 four-byte values (floats and 32-bit integers alternating).
void Fill(CVirtualMemory& store)
{
    // Odd ids become floats and even ids 32-bit integers. The wrappers and casts in main rely on
    // this: 1 and 3 are floats, 2 and 4 are integers.
    for (int32_t id = 1; id <= 85; ++id) {
        if (id % 2)
            store.AddParameter(std::make_unique<CFloatParameter>(L"f", &store, id), id);
        else
            store.AddParameter(std::make_unique<CUInt32Parameter>(L"u", &store, id), id);
    }
}

} // namespace

int main()
{
    CCommonServices services;
    CVirtualMemory offline(nullptr, &services, L"OfflineParameters", false);
    CVirtualMemory online(nullptr, &services, L"OnlineParameters", true);
    Fill(offline);
    Fill(online);
    offline.CreateWorkingBuffer();
    std::printf("image: %u bytes\n", offline.GetBuffer(false)->GetLength());

    CValueWrapper* f = offline.GetPrimitiveParameter(1)->GetValueWrapper();
    CValueWrapper* u = offline.GetPrimitiveParameter(2)->GetValueWrapper();
    const uint16_t W = CValueWrapper::WholeValue;

    Measure("wrapper GetDouble (float)", 2000000, [&](long) { g_sink = f->GetDouble(W); });
    Measure("wrapper GetUInt32", 2000000, [&](long) { g_sink = u->GetUInt32(W); });
    // The mask keeps the values between 0 and 1023, which a float holds exactly, and each differs
    // from the one before, also at the wrap from 1023 to 0.
    Measure("wrapper SetFloat (changing value)", 1000000, [&](long i) { f->SetFloat(static_cast<float>(i & 1023), W); });
    Measure("wrapper SetUInt32 (changing value)", 1000000, [&](long i) { u->SetUInt32(static_cast<uint32_t>(i), W); });
    // The untimed warm-up call already stores 7, so each timed call writes the value that is
    // there.
    Measure("wrapper SetUInt32 (equal value)", 1000000, [&](long) { u->SetUInt32(7, W); });
    Measure("store ApplyWorkingBuffer (340 bytes)", 200000, [&](long i) {
        // Gives each call from iteration 1 on a new value to apply. The time of this write is part
        // of the printed figure.
        u->SetUInt32(static_cast<uint32_t>(i), W);
        g_sink = offline.ApplyWorkingBuffer();
    });
    Measure("store HasUnappliedChanges (340 bytes)", 1000000, [&](long) { g_sink = offline.HasUnappliedChanges(); });
    // Only parameters 1 and 2 were written so far, last with 575 (999999 & 1023) and 199999, so
    // this compares two nearly equal stores.
    Measure("store GetDifferingParameters (340 bytes)", 20000,
            [&](long) { g_sink = static_cast<double>(offline.GetDifferingParameters(&online).size()); });
    Measure("store GetModifiedParameters (340 bytes)", 20000,
            [&](long) { g_sink = static_cast<double>(offline.GetModifiedParameters().size()); });

    // Packed ASCII of a 32-character message (24 bytes).
    const std::wstring message = L"GAS DETECTOR KAVOR 0123456789 AB";
    std::vector<uint8_t> packed = PackAscii(message);
    // The encoded bytes stay in packed, which the decode measurement reads next.
    Measure("packed ASCII encode (32 characters)", 500000, [&](long) { packed = PackAscii(message); });
    Measure("packed ASCII decode (32 characters)", 500000,
            [&](long) { g_sink = static_cast<double>(UnpackAscii(packed).size()); });

    // Numeric texts.
    auto* pressure = static_cast<CNumericParameter*>(offline.GetPrimitiveParameter(3));
    // The cast needs a numeric parameter behind id 3, which Fill made a float. The limits of -100
    // and 100 enclose all four entries used below.
    pressure->SetDisplayFormat(L"%.3f");
    pressure->SetLowerLimit(-100, 0);
    pressure->SetUpperLimit(100, 0);
    auto* counter = static_cast<CNumericParameter*>(offline.GetPrimitiveParameter(4));
    std::wstring text, error;
    // Steps of 0.125 are exact in binary and fill the three decimals of the format: iteration 3
    // formats 0.375.
    Measure("numeric FormatValue (float, %.3f)", 500000, [&](long i) { pressure->FormatValue(text, i * 0.125); });
    Measure("numeric FormatValue (uint32, default)", 500000, [&](long i) { counter->FormatValue(text, i); });
    const wchar_t* entries[] = {L"12.5", L"-3.25", L"99.875", L"0"};
    Measure("numeric SetFromEngineeringValue (float)", 500000,
            [&](long i) { g_sink = pressure->SetFromEngineeringValue(entries[i & 3], error); });
    // 4000000000 is above the signed 32-bit maximum of 2147483647 but fits an unsigned one, so the
    // full range of the type is used. The index i & 3 cycles through the four texts.
    const wchar_t* counts[] = {L"12", L"4000000000", L"7", L"65536"};
    Measure("numeric SetFromEngineeringValue (uint32)", 500000,
            [&](long i) { g_sink = counter->SetFromEngineeringValue(counts[i & 3], error); });
    return 0;
}
