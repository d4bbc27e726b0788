// Pictures of a view with text, packed ASCII, password and combo box fields, one per data state
// (bin/offline-controls-text-<state>.png), checked by eye: the label column 160 px wide, the state icon with the
// stand-in number of its state, editor and unit on the label's line, read-only edits greyed but readable and
// read-only combo boxes disabled, '*' in the password field, capitals in the packed ASCII field.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "ControlTestSupport.h"
#include "controls/FdtComboBoxControl.h"
#include "controls/FdtControlFactory.h"
#include "controls/FdtTextControl.h"
#include "views/LayoutManagers.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

const wchar_t kView[] =
    L"<UILayoutDescription><ApplicationArea enableIconTooltip='1'><GenericView viewId='7'>"
    L"<FdtTextControl controlId='1' tag='1' label='Text' unit='mm'/>"
    L"<FdtPackedAsciiControl controlId='2' tag='2' label='Packed ASCII'/>"
    L"<FdtTextControl controlId='3' tag='3' label='Password' isPassword='1'/>"
    L"<FdtComboBoxControl controlId='4' tag='4' label='Combo box' unit='gas'>"
    L"<Choice caption='Methane' tag='1'/><Choice caption='Propane' tag='2'/></FdtComboBoxControl>"
    L"</GenericView></ApplicationArea></UILayoutDescription>";

TEST(ControlPictureTest, AViewPerDataState)
{
    struct {
        const wchar_t* name;
        const wchar_t* attributes;
        bool instanceIcon;
        int state;
    } states[] = {
        {L"normal", L"", false, 0},
        {L"refreshing", L"refreshing='1'", false, 1},
        {L"instance-data-set", L"", true, 2},
        {L"modified", L"modified='1'", false, 3},
        {L"invalid", L"semanticError='Value is out of range'", false, 4},
        {L"not-available", L"available='0'", false, 5},
        {L"read-only", L"enabled='0'", false, 0},
    };
    for (const auto& row : states) {
        ControlBench bench;
        ::ShowWindow(bench.view.Handle(), SW_SHOW);
        CElement layout(kView);
        IXMLDOMNodeListPtr nodes;
        layout.Document()->selectNodes(_bstr_t(L"//GenericView/*"), &nodes);
        long count = 0;
        nodes->get_length(&count);
        std::vector<std::unique_ptr<IFdtControl>> controls;
        CSingleColumnLayout manager;
        for (long i = 0; i < count; ++i) {
            IXMLDOMNodePtr node;
            nodes->get_item(i, &node);
            controls.emplace_back(
                CFdtControlFactory::GetInstance().CreateControl(node, &bench.view, &bench.controller, nullptr));
            ASSERT_TRUE(controls.back());
            manager.AddItem(LayoutItemOf(controls.back().get()));
        }
        POINT origin{0, 0};
        manager.Arrange(&origin);
        const wchar_t* values[] = {L"12.5", L"gd-2 north", L"secret", L"2"};
        for (size_t i = 0; i < controls.size(); ++i) {
            controls[i]->SetShowInstanceDatasetIcon(row.instanceIcon);
            CElement data(std::wstring(L"<ControlData value='") + values[i] + L"' " + row.attributes + L"/>");
            controls[i]->UpdateFromControlData(data.Node());
            EXPECT_EQ(row.state, controls[i]->GetDataState()) << std::wstring(row.name).size();
        }
        // The packed ASCII field shows capitals once the user types; the DTM's value is shown as it comes.
        auto& packed = dynamic_cast<CFdtTextControl&>(*controls[1]);
        if (row.state != 5 && std::wstring(row.name) != L"read-only") {
            ::SetFocus(packed.EditWindow());
            ::SendMessageW(packed.EditWindow(), EM_SETSEL, 0, -1);
            TypeText(packed.EditWindow(), L"gd-2 north");
            ::SetFocus(bench.view.Handle());
        }
        testkit::DispatchMessages();
        RECT label{};
        ::GetWindowRect(dynamic_cast<CFdtTextControl&>(*controls[0]).LabelWindow(), &label);
        EXPECT_EQ(160, label.right - label.left);
        EXPECT_TRUE(bench::WriteWindowPng(bench.view.Handle(),
                                          BinFolder() + L"\\offline-controls-text-" + row.name + L".png"));
    }
}

}  // namespace
