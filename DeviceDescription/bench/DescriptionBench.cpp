// How long the device description takes to declare: the two stores of a device model, a method's working copy
// (standard HART variables and the device's own on a fresh store, then the base image copied in), and the load
// of the module's language file. Run by hand from the build's bin folder: devicedescription_bench [rounds]
#include "DeviceModel/hart/HartInitializers.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "foundation/LanguageSupport.h"

#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {
double MeanMicroseconds(int rounds, const std::function<void()>& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) body();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
}
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const double stores = MeanMicroseconds(rounds, [] {
        CCommonServices services;
        CVirtualMemory online{nullptr, &services, L"OnlineParameters", true};
        CVirtualMemory offline{nullptr, &services, L"OfflineParameters", false};
        CHARTParameterInitializer(&online, &services, nullptr).Initialize();
        CHARTParameterInitializer(&offline, nullptr, nullptr).Initialize();
    });

    CCommonServices baseServices;
    CVirtualMemory base{nullptr, &baseServices, L"OfflineParameters", false};
    CHARTParameterInitializer(&base, &baseServices, nullptr).Initialize();
    const double workingCopy = MeanMicroseconds(rounds, [&base] {
        CCommonServices services;
        CVirtualMemory copy{nullptr, &services, L"WorkingVM", false};
        CHARTParameterInitializer(&copy, &services, nullptr).Initialize();
        base.GetBufferAdministration()->CopyWorkingBufferTo(copy.GetBuffer(false));
    });

    const double language = MeanMicroseconds(rounds, [] {
        GetLanguageSupport()->SetLanguageFromFile(_bstr_t(L".\\NLS\\Language.xml"), _bstr_t(L"1033"), false);
        GetLanguageSupport()->Clear();
    });

    std::printf("rounds: %d\n", rounds);
    std::printf("both device stores declared: %.0f us\n", stores);
    std::printf("method working copy built: %.0f us\n", workingCopy);
    std::printf("language file loaded: %.0f us\n", language);
    CoUninitialize();
    return 0;
}
