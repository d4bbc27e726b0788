// Save and Load times of a data set of realistic size: the device type, two parameter images of 340
// bytes (as the hex texts of the device model's data set) and a repository of 50 named values.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchSupport.h"
#include "PersistenceFakes.h"

using namespace fakes;

using benchsupport::MicrosecondsPerRun;

namespace {

// Builds a data set text with 340 bytes written as 680 hex digits. The seed goes into the id and
// shifts the bytes, so that different seeds give different images of equal length.
std::wstring HexImage(int seed) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text = L"<DataSet><Image id='" + std::to_wstring(seed) + L"'>";
    for (int i = 0; i < 340; ++i) {
        // With seed 1 the bytes begin 01, 26, 4B. As 37 is odd, all 256 byte values occur before
        // the pattern repeats.
        const int b = (i * 37 + seed) & 0xFF;
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text + L"</Image></DataSet>";
}

// A failing call would time the error path: the benchmark stops instead.
void Require(HRESULT hr, const char* what) {
    if (hr != S_OK) {
        std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
        std::exit(1);
    }
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        DtmPersistence dtm;
        dtm.tag.value = HexImage(1);
        dtm.device.value = HexImage(2);
        for (int i = 0; i < 50; ++i) {
            // Odd items are stored as numbers and even ones as texts, 25 of each, so both kinds of
            // value are part of the data set.
            const std::wstring name = L"Item" + std::to_wstring(i);
            if (i % 2)
                dtm.manager->GetRepository().SetValue(name.c_str(), _variant_t(static_cast<long>(i)));
            else
                dtm.manager->GetRepository().SetValue(name.c_str(), _variant_t((L"Value " + name).c_str()));
        }
        dtm.InitNewWithDeviceType();
        dtm.ForceState(DtmState::Configured);
        std::printf("data set: %u bytes\n", dtm.manager->GetPublishedSize());

        const int runs = 2000;
        const double publish = MicrosecondsPerRun(runs, [&] {
            // Set again before every Publish, so that each run has a pending change.
            dtm.tag.modified = true;
            dtm.manager->Publish(false, false);
        });
        IStream* saved = NewStream();
        const double save = MicrosecondsPerRun(runs, [&] {
            // Going back to the start makes each run overwrite the previous image instead of
            // lengthening the stream. The last image is what the load measurement reads.
            LARGE_INTEGER zero = {};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            Require(dtm.persist._Save(saved, TRUE), "Save");
        });
        // Each run loads into a newly built object, so construction is included. It is timed alone
        // just below, and both figures are printed together for comparison.
        const double load = MicrosecondsPerRun(runs / 4, [&] {
            DtmPersistence other;
            LARGE_INTEGER zero = {};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            Require(other.persist._Load(saved), "Load");
        });
        const double construct = MicrosecondsPerRun(runs / 4, [&] { DtmPersistence other; });
        std::printf("publish (rebuild image): %8.1f us\n", publish);
        std::printf("save (copy image):       %8.1f us\n", save);
        std::printf("load into a new DTM:     %8.1f us (of which %.1f us building the fakes)\n", load, construct);
        // The stream is released by hand, inside the block and so before CoUninitialize.
        saved->Release();
    }
    CoUninitialize();
    return 0;
}
