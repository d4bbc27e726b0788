// What the frame pays for the parameter document: GetParameters of the member instance with two channels
// in another apartment (as the frame's channel collection holds them), and the FDT 1.2 tag filter of each
// fixture document (target: each under 10 ms).

#include <chrono>
#include <cstdio>

#include "bench/BenchSupport.h"
#include "ParameterDocumentFakes.h"
#include "TagFilterFixtures.h"
#include "dtm/documents/XMLTagFilter.h"

namespace {

// Passes the run count on and converts the result: 2,500 us per run comes back as 2.5.
template <class F>
double MillisecondsPerRun(int runs, F f) {
    return benchsupport::MicrosecondsPerRun(runs, f) / 1000.0;
}

// Both test channels publish this same document, which names a single bus category.
const wchar_t kProtocols[] =
    L"<FDT xmlns='x-schema:DTMProtocolsSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:BusCategories>"
    L"<fdt:BusCategory busCategory='036D1498-387B-11D4-86E1-00E0987270B9'/></fdt:BusCategories></FDT>";

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        paramtest::FakeOwner owner;
        owner.slaveAddress.SetSlaveAddress(3);
        const std::vector<paramtest::ChannelSetup> two = {{L"Kavor/Channels/ch1", true, 1, kProtocols},
                                                          {L"Kavor/Channels/ch2", true, 4, kProtocols}};
        // The first entry is the baseline without channels, for which the apartment makes no
        // difference because the collection is empty. The texts are padded to equal length to keep
        // the printed columns aligned.
        const struct {
            const char* what;
            bool channels;
            bool sameApartment;
        } setups[] = {{"no channel                      ", false, true},
                      {"two channels, DTM's apartment   ", true, true},
                      {"two channels, another apartment ", true, false}};
        for (const auto& setup : setups) {
            owner.channels = paramtest::MakeCollection(setup.channels ? two : std::vector<paramtest::ChannelSetup>(),
                                                       setup.sameApartment);
            // Version 0 is printed as FDT 1.2 and version 1 as 1.2.1. With three setups this gives
            // six lines of timings.
            for (int version : {0, 1}) {
                owner.fdtVersion = version;
                // A new document for each version, initialised after the owner's version is set,
                // so nothing held by the previous document carries over into the timing.
                CDTMParameterDocumentImpl document;
                document.Initialize(&owner, L"");
                document.GetParameters();  // first call: type information, parser start-up
                std::printf("GetParameters, %s FDT %s: %8.2f ms\n", setup.what, version == 0 ? "1.2  " : "1.2.1",
                            MillisecondsPerRun(50, [&] { document.GetParameters(); }));
            }
        }

        // What a frame that polls the parameters leaves on the heaps: 10,000 calls on one document.
        for (const auto& setup : setups) {
            if (!setup.sameApartment)
                continue;  // 70 to 130 ms a call: measured with fewer calls by the timing above
            // Only the two setups in the DTM's own apartment get this far, so the collection is
            // always built for the same apartment.
            owner.channels = paramtest::MakeCollection(setup.channels ? two : std::vector<paramtest::ChannelSetup>(),
                                                       true);
            owner.fdtVersion = 1;
            CDTMParameterDocumentImpl document;
            document.Initialize(&owner, L"");
            // These 100 calls come before the first reading, so that allocations made once and
            // then kept do not count as growth per call.
            for (int i = 0; i < 100; ++i)
                document.GetParameters();
            const SIZE_T before = benchsupport::HeapBytesInUse();
            const int calls = 10000;
            for (int i = 0; i < calls; ++i)
                document.GetParameters();
            // Signed, because the heap may also shrink between the readings. A growth of 20,480
            // bytes over 10,000 calls prints as +20 KiB and +2.0 B per call.
            const long long grown =
                static_cast<long long>(benchsupport::HeapBytesInUse()) - static_cast<long long>(before);
            std::printf("GetParameters, %s %d calls: heap in use %+lld KiB (%+.1f B per call)\n", setup.what,
                        calls, grown / 1024, static_cast<double>(grown) / calls);
        }

        fakes::FakeStatus status;
        filtertest::CapturingLogger logger;
        // One filter object serves all three measurements below, so its construction is not part
        // of any of them.
        CXMLTagFilter_1_2 filter(&status, &logger);
        std::printf("FDT 1.2 filter, parameter document:   %8.2f ms\n", MillisecondsPerRun(100, [&] {
                        // Each run starts from a new copy of the unfiltered fixture, in this and
                        // the next two measurements. Making the copy is included in the time.
                        _bstr_t text = filtertest::kParameter121;
                        filter.FilterParameterDocument(text);
                    }));
        std::printf("FDT 1.2 filter, information document: %8.2f ms\n", MillisecondsPerRun(100, [&] {
                        _bstr_t text = filtertest::kInformation121;
                        filter.FilterInformationDocument(text);
                    }));
        std::printf("FDT 1.2 filter, functions document:   %8.2f ms\n", MillisecondsPerRun(100, [&] {
                        _bstr_t text = filtertest::kFunctions121;
                        filter.FilterFunctionsDocument(text);
                    }));
    }
    // The block above has ended, so the owner, its channel collection and the filter are gone
    // before COM is uninitialised.
    CoUninitialize();
    return 0;
}
