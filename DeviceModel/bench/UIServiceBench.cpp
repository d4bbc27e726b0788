// View data of a control list holding every variable of a synthetic description of 170 variables (numbers,
// enumerations, bit enumerations, texts, index parameters), and the control data of each, through the UI service
// base on the device values' store; then the whole layout of menus shaped like the device's (two trees, 20
// submenus, 90 variable entries, 6 method buttons, a float bar) through the menu builder: the navigation, every
// view and the view states. Run by hand: wine devicemodel_ui_bench.exe
// Built with KAVOR_BENCH_KAVOR_DESCRIPTION (devicedescription_ui_bench), the stores, the methods and the menus are the
// device description's own, and the whole layout is that of the online menu (19 submenus).
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/EnumParameters.h"
#include "DeviceModel/parameters/IndexParameters.h"
#include "DeviceModel/parameters/NumericParameter.h"
#include "DeviceModel/parameters/ParameterFactory.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/methods/MethodRuntime.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/ui/MenuBuilder.h"
#include "DeviceModel/ui/UIServiceBase.h"
#ifdef KAVOR_BENCH_KAVOR_DESCRIPTION
#include "DeviceModel/GeneratedInitializers.h"
#include "DeviceModel/hart/HartInitializers.h"
#endif

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

// Builds two parameter stores, the methods and the menus, then times the UI service on a list of
// all variables and the menu builder on a whole layout. The build switch selects where stores,
// methods and menus come from; both branches leave the same names behind, so the measuring code
// after them is shared. The stores are filled before the services use them, and the menus are
// declared before the views are collected. Measure runs a body once untimed, then takes the lowest
// of five round means, so 20 iterations mean 101 calls.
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

// Gives the base class a concrete form for the benchmark. The two layout calls answer with empty
// text, since the layouts are timed through CMenuBuilder; the view data and control data that are
// timed here come from the base class.
class CBenchUIService : public CUIServiceBase {
public:
    using CUIServiceBase::CUIServiceBase;
    std::wstring GetLayoutDescription(const std::wstring&, const std::wstring&, int32_t) override { return L""; }
    std::wstring GetViewLayoutDescription(const std::wstring&, const std::wstring&, int32_t, int32_t) override
    {
        return L"";
    }
};

// Fills one store with ids 4 to 173, the kind chosen by id % 6, so that the six kinds alternate: 4
// is a 16-bit number, 5 an index parameter, 6 a float, 7 an enumeration, 8 a bit enumeration and 9
// a text. Each cast must match the kind passed to the factory. The attribute silences the warning
// in the build that takes its stores from the device description.
[[maybe_unused]] void Fill(CVirtualMemory& store, CCommonServices& services)
{
    CParameterFactory factory(&store, &services);
    // The index parameters created in the loop name this array by its id 46000, so both places
    // must use the same number.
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
            // Eight values with a text of their own each, for example variable_7_0_EnumDescr for
            // value 0 of variable 7.
            for (uint32_t value = 0; value < 8; ++value)
                enumeration->AddEnumValue(value, name + L"_" + std::to_wstring(value) + L"_EnumDescr", L"");
            parameter = enumeration;
            break;
        }
        case 2: {
            auto* bits = static_cast<CBitEnum8Parameter*>(factory.CreateBitEnumParameter(id, name, EBitEnum8));
            // The masks run from 1 to 128 and so cover all eight bits; the bits of one variable
            // share the same text.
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
        // Ids 4 to 19 become the 16 elements of the array, each entered under its own id.
        if (id < 20) array->AddElement(id, id, -1, false, name, L"");
    }
}

// A device method as the buttons see it.
class CBenchMethod : public IMethod {
public:
    CBenchMethod(int32_t id, std::wstring name) : m_id(id), m_name(std::move(name)) {}
    void Execute(std::wstring&, const std::wstring&, const std::wstring&, IMethod*) override {}
    void Abort() override {}
    IMethod* GetCallingMethod() override { return nullptr; }
    IMethod* GetRunningSubMethod() override { return nullptr; }
    void SetUserResponse(const std::wstring&) override {}
    int32_t GetId() override { return m_id; }
    std::wstring GetName() override { return m_name; }
    // Label and help are derived from the name, so method_20000 answers method_20000_Label. The
    // setters discard their argument, and these texts stay the same for the whole run.
    std::wstring GetLabel() override { return m_name + L"_Label"; }
    void SetLabel(const std::wstring&) override {}
    std::wstring GetHelp() override { return m_name + L"_Help"; }
    void SetHelp(const std::wstring&) override {}
    int32_t AddAbortMethod(IMethod*) override { return 0; }
    bool HasAbortMethods() override { return false; }
    bool IsVisible() override { return true; }
    void SetVisible(bool) override {}
    std::wstring GetRequesterKey() override { return L""; }
    bool IsRunningAsAbortMethod() override { return false; }
    void SetRunningAsAbortMethod(bool) override {}
    bool HasIcon() override { return false; }
    std::wstring GetIcon() override { return L""; }
    void SetIcon(const std::wstring&) override {}
    void SetButtonText(const std::wstring&) override {}
    std::wstring GetButtonText() override { return L""; }
    bool HasButtonText() override { return false; }
    void SetShowStartScreen(bool) override {}
    bool GetShowStartScreen() override { return false; }

private:
    int32_t m_id;
    std::wstring m_name;
};

// Stands in for the method layer: it owns six methods with ids 20000 to 20005 and only looks them
// up. Starting one does nothing and reports success. The name lookup is not owned and must outlive
// this object.
class CBenchOperations : public IOperations {
public:
    explicit CBenchOperations(INameLookup* lookup) : m_lookup(lookup)
    {
        for (int32_t id = 20000; id < 20006; ++id) {
            m_methods.emplace_back(id, L"method_" + std::to_wstring(id));
            // Registering the name here is what lets GetMethodByName turn method_20000 back into
            // an id.
            lookup->AddName(id, m_methods.back().GetName());
        }
    }
    bool ExecuteMethod(int32_t, const std::wstring&) override { return true; }
    bool ExecuteMethodByName(const std::wstring&, const std::wstring&) override { return true; }
    bool CancelMethod() override { return false; }
    bool HasNoPendingAbort() override { return true; }
    bool SetMethodResponse(const std::wstring&) override { return false; }
    // Returns a pointer into m_methods, which stays valid because the vector grows only in the
    // constructor. An unknown id gives null.
    IMethod* GetMethod(int32_t id) override
    {
        for (CBenchMethod& method : m_methods)
            if (method.GetId() == id) return &method;
        return nullptr;
    }
    IMethod* GetMethodByName(const std::wstring& name) override { return GetMethod(m_lookup->GetIDForName(name)); }
    bool IsMethodRunning() override { return false; }

private:
    INameLookup* m_lookup;
    std::vector<CBenchMethod> m_methods;
};

// Two trees like the device's: the offline one with 20 submenus of 4 or 5 variables (90 entries), a caption
// each, the 6 method buttons and a float bar; a small online one.
[[maybe_unused]] void DeclareMenus(IMenuBuilder& m)
{
    m.StartMenu(L"KavorOffline.UICtrl", 0);
    // Runs on across the submenus, so no variable appears twice: ten menus of 5 and ten of 4 use
    // the 90 ids from 4 to 93. Menu 0 shows 4 to 8, and menu 10 starts at 54. The ids must stay
    // within those that Fill creates.
    int32_t variable = 4;
    for (int32_t menu = 0; menu < 20; ++menu) {
        // The ids run from 1005001 to 1005020. The list of views in main repeats this numbering,
        // so a change here has to be made there too.
        m.OpenSubMenu(1005001 + menu, L"Offline menu: " + std::to_wstring(menu), L"{menu_" + std::to_wstring(menu) + L"}",
                      1, -1);
        m.AddCaption(L"{caption_" + std::to_wstring(menu) + L"}", 1);
        const int32_t count = menu < 10 ? 5 : 4;
        for (int32_t i = 0; i < count; ++i) m.AddVariable(variable++, 1, 0, 0, -1, -1, 0);
        // Variable 6 is a float by Fill's pattern (6 % 6 is 0) and is also among the entries of
        // this submenu.
        if (menu == 0) m.AddFloatBar(6, 1, 1, 0);
        // The buttons name their methods by text, so the names must match those that
        // CBenchOperations registers.
        if (menu == 19)
            for (int32_t id = 20000; id < 20006; ++id) m.AddMethod(L"method_" + std::to_wstring(id), 1);
        m.CloseSubMenu();
    }
    m.StartMenu(L"KavorOnline.UICtrl", 0);
    m.OpenSubMenu(1006001, L"Online menu: process", L"{process}", 1, -1);
    // Six consecutive ids give one variable of each kind.
    for (int32_t id = 4; id < 10; ++id) m.AddVariable(id, 1, 1, 0, -1, -1, 0);
    m.CloseSubMenu();
}

} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // The stores and services below keep to this order so that what they point to is destroyed
        // after them.
        CCommonServices services;
        CVirtualMemory online(nullptr, &services, L"OnlineParameters", true);
        CVirtualMemory offline(nullptr, &services, L"OfflineParameters", false);
        CParameters parameters;
        parameters.AddVirtualMemory(&online, OnlineMemoryId);
        parameters.AddVirtualMemory(&offline, OfflineMemoryId);
        parameters.SelectVirtualMemory(OnlineMemoryId);
#ifdef KAVOR_BENCH_KAVOR_DESCRIPTION
        CHARTParameterInitializer(&online, &services, nullptr).Initialize();
        CHARTParameterInitializer(&offline, nullptr, nullptr).Initialize();
        std::vector<int32_t> variables;
        for (int32_t id : online.GetParameterIds()) {
            // Entries of the store that are not primitive parameters are left out of the measured
            // list.
            if (!dynamic_cast<CPrimitiveParameter*>(online.GetParameterUnchecked(id))) continue;
            variables.push_back(id);
            online.GetParameterUnchecked(id)->SetTimeStamp(std::time(nullptr));
        }
        CHARTMethodEnvironment environment(nullptr, &parameters, nullptr, &services, nullptr);
        COperations operations(&environment);
        // The operations are built on the environment and the environment needs the operations, so
        // the link back is set once both exist and before the methods are initialised.
        environment.SetOperations(&operations);
        CMethodInitializer(&environment).Initialize();
        const wchar_t* const progId = L"KavorOnline.UICtrl";
        const int32_t memoryId = 2;
        const int32_t topMenu = 1005001;
#else
        Fill(online, services);
        Fill(offline, services);
        std::vector<int32_t> variables;
        for (int32_t id = 4; id < 174; ++id) variables.push_back(id);
        CBenchOperations operations(services.GetLookupService());
        const wchar_t* const progId = L"KavorOffline.UICtrl";
        const int32_t memoryId = 1;
        // Zero means that there is no single top menu to start from; the views are then listed by
        // number below.
        const int32_t topMenu = 0;
#endif
        CBenchUIService service(&parameters, nullptr, &services, nullptr, nullptr, nullptr, nullptr);

        // The request is built once outside the timed body, so its cost stays out of the figure.
        // Variable 4 adds the entry <Control tag='4'/>.
        std::wstring list = L"<ListOfControls>";
        for (int32_t id : variables) list += L"<Control tag='" + std::to_wstring(id) + L"'/>";
        list += L"</ListOfControls>";
        size_t length = 0;
        const std::string count = std::to_string(variables.size());
        // The temporary string lives until the whole call has returned, so its c_str() is valid
        // throughout the measurement.
        Measure(("ViewData of a list of " + count + " variables").c_str(), 20,
                [&] { length = service.GetViewData(2, list).size(); }, 50);
        std::printf("  (answer: %zu characters)\n", length);
        // One operation is a pass over all variables, so the printed time is for 170 calls with
        // the synthetic description, not for one.
        Measure(("ControlData of each of the " + count + " variables").c_str(), 20, [&] {
            int32_t type = 0;
            for (int32_t id : variables) service.GetParameterDescription(2, id, &type);
        }, 50);

        CMenuBuilder menus(&parameters, nullptr, &services, nullptr, nullptr, nullptr, &operations);
#ifdef KAVOR_BENCH_KAVOR_DESCRIPTION
        CMenuInitializer(&menus).Initialize();
#else
        DeclareMenus(menus);
#endif
        // The views: every submenu below the top one (or the top-level ones), in pre-order.
        std::vector<int32_t> views;
        // A std::function rather than auto, because the lambda has to call itself by name. The
        // item it starts from is listed too, ahead of its children.
        std::function<void(IMenuItem*)> collect = [&](IMenuItem* item) {
            views.push_back(item->GetId());
            for (int32_t i = 0; i < item->GetChildCount(); ++i) collect(item->GetChild(i));
        };
        if (topMenu) {
            collect(menus.GetMenuItemById(topMenu));
        } else {
            for (int32_t menu = 0; menu < 20; ++menu) views.push_back(1005001 + menu);
        }
        size_t layoutLength = 0;
        const std::string whole = "whole layout: navigation, " + std::to_string(views.size()) + " views, view states";
        Measure(whole.c_str(), 20, [&] {
            // The assignment restarts the count in each call, so the length printed afterwards is
            // that of one layout, not the sum of all iterations.
            layoutLength = menus.GetLayoutDescription(L"", progId, memoryId).size();
            for (int32_t view : views) layoutLength += menus.GetViewLayoutDescription(L"", progId, memoryId, view).size();
            layoutLength += menus.GetViewStates(memoryId, progId).size();
        }, 50);
        std::printf("  (%zu characters)\n", layoutLength);
        // Repeats the first step of the whole layout by itself, so that the share of the views and
        // view states can be told from the difference.
        Measure("navigation layout alone", 20, [&] { menus.GetLayoutDescription(L"", progId, memoryId); }, 50);
    }
    CoUninitialize();
    return 0;
}
