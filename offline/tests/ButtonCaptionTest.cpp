// The button, caption and static text controls on real windows in a test view, made by the standard factory from
// layout elements as a view's parser hands them over.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControlHost.h"
#include "ControlTestSupport.h"
#include "controls/FdtButtonControl.h"
#include "controls/FdtCaptionControl.h"
#include "controls/FdtControlFactory.h"
#include "shell/UIEvents.h"
#include "views/UIHelpers.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

struct Bench : ControlBench {
    Bench()
    {
        model.onEvent = [this](CUIEventBase& event) {
            if (auto* action = dynamic_cast<CActionEvent*>(&event)) {
                _bstr_t text = action->GetActionText();
                actions.push_back(std::to_wstring(action->GetActionId()) + L":" +
                                  (text.length() ? static_cast<const wchar_t*>(text) : L""));
            }
        };
    }
    ~Bench()
    {
        for (auto& control : controls) control->Destroy();
    }
    template <class T>
    T* Make(const std::wstring& element)
    {
        CElement e(L"<UILayoutDescription><ApplicationArea>" + element + L"</ApplicationArea></UILayoutDescription>",
                   L"//ApplicationArea/*");
        IFdtControl* made = CFdtControlFactory::GetInstance().CreateControl(e.Node(), &view, &controller, nullptr);
        controls.emplace_back(made);
        return dynamic_cast<T*>(made);
    }
    void Update(IFdtControl* control, const std::wstring& controlData)
    {
        CElement e(controlData);
        control->UpdateFromControlData(e.Node());
    }
    std::vector<std::unique_ptr<IFdtControl>> controls;
    std::vector<std::wstring> actions;
};

SIZE SizeOf(HWND window)
{
    RECT rc{};
    ::GetWindowRect(window, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

RECT PlaceIn(HWND window)
{
    RECT rc{};
    ::GetWindowRect(window, &rc);
    ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

}  // namespace

TEST(ButtonControlTest, AClickAndEnterRaiseOneActionEventEachWithTheTag)
{
    Bench b;
    auto* button = b.Make<CFdtButtonControl>(L"<FdtButtonControl controlId='5' tag='ok' actionId='3' label='OK'/>");
    ASSERT_NE(nullptr, button);
    HWND window = button->ButtonWindow();
    EXPECT_EQ(L"OK", WindowText(window));
    EXPECT_EQ(L"FdtButtonControl", std::wstring(button->GetTypeName()));
    EXPECT_EQ(180, button->GetSize().cx);
    EXPECT_EQ(24, button->GetSize().cy);
    // A posted click.
    RECT face{};
    ::GetClientRect(window, &face);
    const LPARAM at = MAKELPARAM(face.right / 2, face.bottom / 2);
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(window, WM_LBUTTONUP, 0, at);
    testkit::DispatchMessages();
    EXPECT_EQ(std::vector<std::wstring>{L"3:ok"}, b.actions);
    // Enter released on the focused button: the same event once more.
    ::SetFocus(window);
    ::PostMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
    ::PostMessageW(window, WM_KEYUP, VK_RETURN, 0xC0000001);
    testkit::DispatchMessages();
    EXPECT_EQ((std::vector<std::wstring>{L"3:ok", L"3:ok"}), b.actions);
    // Without an actionId the event carries -1.
    auto* plain = b.Make<CFdtButtonControl>(L"<FdtButtonControl tag='go'/>");
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(-1, plain->GetActionId());
    ::SendMessageW(plain->ButtonWindow(), BM_CLICK, 0, 0);
    EXPECT_EQ(L"-1:go", b.actions.back());
}

TEST(ButtonControlTest, ControlDataAndTheEditPermissionDecideWhetherItIsEnabled)
{
    Bench b;
    auto* button = b.Make<CFdtButtonControl>(L"<FdtButtonControl tag='zero' actionId='4' enabled='0'/>");
    ASSERT_NE(nullptr, button);
    HWND window = button->ButtonWindow();
    EXPECT_FALSE(::IsWindowEnabled(window));
    EXPECT_TRUE(button->IsReadOnlyByLayout());
    // A later ControlData enables a button the layout disabled, and gives it its label.
    b.Update(button, L"<ControlData tag='zero' enabled='1' label='Zero now'/>");
    EXPECT_TRUE(::IsWindowEnabled(window));
    EXPECT_EQ(L"Zero now", WindowText(window));
    // The controller denies edits (an "observer"): disabled; allowed again: enabled.
    b.model.allowEditing = false;
    button->ApplyReadOnly();
    EXPECT_FALSE(::IsWindowEnabled(window));
    b.model.allowEditing = true;
    button->ApplyReadOnly();
    EXPECT_TRUE(::IsWindowEnabled(window));
    b.Update(button, L"<ControlData tag='zero' enabled='0'/>");
    EXPECT_FALSE(::IsWindowEnabled(window));
    // A node that is no ControlData at all stops the update with its error.
    EXPECT_THROW(button->UpdateFromControlData(nullptr), _com_error);
}

TEST(CaptionControlTest, TheSeparatorRunsFromTheTextToTheLayoutsRightEdge)
{
    Bench b;
    auto* caption = b.Make<CFdtCaptionControl>(L"<FdtCaptionControl tag='c' label='Measurement'/>");
    ASSERT_NE(nullptr, caption);
    HWND window = caption->Handle();
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(FW_BOLD, font.lfWeight);
    EXPECT_EQ(400, SizeOf(window).cx);
    // Moved before the layout width is known: not widened.
    caption->MoveTo(22, 10);
    EXPECT_EQ(400, SizeOf(window).cx);
    const int textEnd = GetTextExtent(window, L"Measurement ", reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0)));
    caption->SetLayoutWidth(550);
    EXPECT_EQ(550, SizeOf(window).cx);
    RECT line = PlaceIn(caption->SeparatorWindow());
    EXPECT_EQ(textEnd, line.left);
    EXPECT_EQ(550, line.right);
    // An empty caption: the line starts at the left edge.
    caption->SetLabelText(L"");
    EXPECT_EQ(0, PlaceIn(caption->SeparatorWindow()).left);
    // A layout narrower than the text: no line (its right edge lies left of its left one), the caption keeps its
    // width.
    caption->SetLabelText(L"Measurement");
    caption->SetLayoutWidth(30);
    EXPECT_EQ(550, SizeOf(window).cx);
    EXPECT_EQ(0, SizeOf(caption->SeparatorWindow()).cx);
    // ControlData's label.
    b.Update(caption, L"<ControlData tag='c' label='Alarms'/>");
    EXPECT_EQ(L"Alarms", WindowText(window));
}

TEST(StaticTextControlTest, GrowsDownwardsByTheLinesItsTextNeeds)
{
    Bench b;
    auto* text = b.Make<CFdtStaticTextControl>(L"<FdtStaticTextControl tag='s' label='Short'/>");
    ASSERT_NE(nullptr, text);
    HWND window = text->Handle();
    EXPECT_EQ(24, SizeOf(window).cy);  // shorter than a line: the editor height
    // A text twice the window's width: the whole part of 2, plus one.
    std::wstring word = L"W";
    while (GetTextExtent(b.view.Handle(), word.c_str(), nullptr) < 2 * 400) word += L"W";
    const int width = GetTextExtent(b.view.Handle(), word.c_str(), nullptr);
    const int lineHeight = GetWindowTextExtent(b.view.Handle(), word.c_str(), nullptr);
    b.Update(text, L"<ControlData tag='s' label='" + word + L"'/>");
    EXPECT_EQ(word, WindowText(window));
    EXPECT_EQ((width / 400 + 1) * lineHeight, SizeOf(window).cy);
    EXPECT_EQ(400, SizeOf(window).cx);
    // Without a label ControlData changes nothing.
    b.Update(text, L"<ControlData tag='s'/>");
    EXPECT_EQ(word, WindowText(window));
}

TEST(ButtonCaptionPictureTest, ACaptionItsLineAStaticTextAndAButton)
{
    Bench b;
    auto* caption = b.Make<CFdtCaptionControl>(L"<FdtCaptionControl label='Zero calibration'/>");
    auto* text = b.Make<CFdtStaticTextControl>(L"<FdtStaticTextControl label='Apply zero gas, then press OK.'/>");
    auto* button = b.Make<CFdtButtonControl>(L"<FdtButtonControl tag='ok' actionId='0' label='OK'/>");
    ASSERT_TRUE(caption && text && button);
    caption->MoveTo(22, 10);
    text->MoveTo(22, 40);
    button->MoveTo(22, 80);
    caption->SetLayoutWidth(560);
    testkit::DispatchMessages();
    EXPECT_TRUE(bench::WriteWindowPng(b.view.Handle(), BinFolder() + L"\\offline-controls-caption-button.png"));
}
