// View data of a control list holding every variable of a synthetic description of 170 variables (numbers,
// enumerations, bit enumerations, texts, dates, index parameters), and the control data of each, through the UI
// service base on the device values' store. Run by hand: wine devicemodel_ui_bench.exe
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/parameters/NumericParameter.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/ui/UIServiceBase.h"

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace {

void Measure(const char* name, long iterations, const std::function<void()>& body, double target)
{
    body(); // warm up
    // The best of five rounds: the machine is shared, and the figure of interest is the code's own time.
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < iterations; ++i) body();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const double ms = std::chrono::duration<double, std::milli>(elapsed).count() / iterations;
        if (ms < best) best = ms;
    }
    std::printf("%-52s %10.3f ms/op  (best of 5 x %ld ops, target < %.0f ms)\n", name, best, iterations, target);
}

class CBenchUIService : public CUIServiceBase {
public:
    using CUIServiceBase::CUIServiceBase;
    std::wstring GetLayoutDescription(const std::wstring&, const std::wstring&, int32_t) override { return L""; }
    std::wstring GetViewLayoutDescription(const std::wstring&, const std::wstring&, int32_t, int32_t) override
    {
        return L"";
    }
};

void Fill(CVirtualMemory& store, CCommonServices& services)
{
    CParameterFactory factory(&store, &services);
    auto* array = static_cast<CHARTIndexArray*>(factory.CreateIndexArray(46000, L"variables"));
    for (int32_t id = 4; id < 174; ++id) {
        const std::wstring name = L"variable_" + std::to_wstring(id);
        CPrimitiveParameter* parameter = nullptr;
        switch (id % 6) {
        case 0: {
            auto* number = static_cast<CNumericParameter*>(factory.CreateNumericParameter(id, name, EFloat));
            number->GetOptions().SetDisplayFormat(L"%.3f");
            number->AddRange(0, 1000);
            parameter = number;
            break;
        }
        case 1: {
            auto* enumeration = static_cast<CEnum8Parameter*>(factory.CreateEnumParameter(id, name, EEnum8));
            for (uint32_t value = 0; value < 8; ++value)
                enumeration->AddEnumValue(value, name + L"_" + std::to_wstring(value) + L"_EnumDescr", L"");
            parameter = enumeration;
            break;
        }
        case 2: {
            auto* bits = static_cast<CBitEnum8Parameter*>(factory.CreateBitEnumParameter(id, name, EBitEnum8));
            for (int bit = 0; bit < 8; ++bit) bits->AddBitValue(1u << bit, name + L"_BitEnumDescr", L"");
            parameter = bits;
            break;
        }
        case 3: parameter = factory.CreateStringParameter(id, name, EPackedAscii, 32); break;
        case 4: parameter = factory.CreateNumericParameter(id, name, EUInt16); break;
        default: parameter = factory.CreateIndexParameter(id, name, 1, 46000); break;
        }
        parameter->SetLabel(name);
        parameter->SetHelp(name + L"_help");
        parameter->SetTimeStamp(std::time(nullptr));
        if (id < 20) array->AddElement(id, id, -1, false, name, L"");
    }
}

} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        CCommonServices services;
        CVirtualMemory online(nullptr, &services, L"OnlineParameters", true);
        CVirtualMemory offline(nullptr, &services, L"OfflineParameters", false);
        CParameters parameters;
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        parameters.SelectVirtualMemory(OnlineMemoryId);
        Fill(online, services);
        Fill(offline, services);
        CBenchUIService service(&parameters, nullptr, &services, nullptr, nullptr, nullptr, nullptr);

        std::wstring list = L"<ListOfControls>";
        for (int32_t id = 4; id < 174; ++id) list += L"<Control tag='" + std::to_wstring(id) + L"'/>";
        list += L"</ListOfControls>";
        size_t length = 0;
        Measure("ViewData of a list of 170 variables", 20, [&] { length = service.GetViewData(2, list).size(); }, 50);
        std::printf("  (answer: %zu characters)\n", length);
        Measure("ControlData of each of the 170 variables", 20, [&] {
            int32_t type = 0;
            for (int32_t id = 4; id < 174; ++id) service.GetParameterDescription(2, id, &type);
        }, 50);
    }
    CoUninitialize();
    return 0;
}
