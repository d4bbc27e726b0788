/*
 * Gives the control tests a real parent window, a scripted model and small helpers for input and
 * reading back. A ControlBench ties them together: it acquires the icons, connects the controller
 * to the model and the texts, and releases the icons at the end. Controls built on its view send
 * their notifications to the view, which reflects them back, while their edits reach the model as
 * events that it records, refuses or fails.
 */
#include "ControlTestSupport.h"

#include "ControlHost.h"
#include "areas/IconRegistry.h"
#include "shell/UIEvents.h"
#include "views/UIHelpers.h"
#include "testkit/Wait.h"

namespace offlinetest {

CTestView::CTestView(int width, int height)
{
    HWND desk = ::GetParent(bench::FrameTabStop());
    RECT rect{0, 0, width, height};
    Create(desk, rect, L"ControlTestView", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
    ::SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

CTestView::~CTestView()
{
    // Done here and not left to the base class, so that messages sent during destruction still
    // reach this class's overrides.
    DestroyWindow();
}

bool CTestView::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                     DWORD mapId)
{
    if (mapId != 0) return false;
    return winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
}

void CTestView::AddTooltip(HWND control, const _bstr_t& text)
{
    // An empty _bstr_t can convert to a null pointer, from which a std::wstring must not be built.
    tooltips[control] = text.length() ? static_cast<const wchar_t*>(text) : L"";
}

void CTestView::RemoveTooltip(HWND control)
{
    tooltips.erase(control);
}

std::wstring CTestView::TooltipOf(HWND window) const
{
    auto found = tooltips.find(window);
    return found == tooltips.end() ? std::wstring() : found->second;
}

int CTestView::ChildCount() const
{
    int count = 0;
    for (HWND child = ::GetWindow(Handle(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) ++count;
    return count;
}

bool CEventModel::HandleEvent(CUIEventBase& event)
{
    CScriptedEditModel::HandleEvent(event);
    if (fail) throw std::runtime_error("the model failed");
    if (auto* text = dynamic_cast<CTextDataSetEvent*>(&event)) values.emplace_back(static_cast<const wchar_t*>(text->GetNewText()));
    if (auto* combo = dynamic_cast<CComboBoxSetEvent*>(&event)) {
        _bstr_t tag = combo->GetChoice().GetTag();
        // Keeps two cases apart: no choice at all is recorded as <empty>, a choice without a tag
        // as an empty text.
        values.push_back(combo->GetChoice().IsEmpty() ? L"<empty>" : tag.length() ? static_cast<const wchar_t*>(tag) : L"");
    }
    // The refusal stays in force for later events until the test clears it. The event still counts
    // as handled.
    if (!refusal.empty()) event.SetMessage(refusal.c_str());
    return true;
}

ControlBench::ControlBench()
{
    AcquireIcons();
    controller.SetEditModel(&model);
    controller.SetTextProvider(&texts);
    ::SetForegroundWindow(::GetParent(view.Handle()));
}

ControlBench::~ControlBench()
{
    ReleaseIcons();
}

CElement::CElement(const std::wstring& xml, const wchar_t* xpath)
{
    document_ = LoadXmlDocument(xml.c_str());
    if (!document_) return;
    if (xpath) {
        document_->selectSingleNode(_bstr_t(xpath), &node_);
    } else {
        IXMLDOMElementPtr root;
        document_->get_documentElement(&root);
        node_ = root;
    }
}

void PressKey(HWND window, UINT key)
{
    ::PostMessageW(window, WM_KEYDOWN, key, 1);
    ::PostMessageW(window, WM_KEYUP, key, 0xC0000001);
    // The keys are posted, not sent, because only a message loop turns them into characters.
    testkit::DispatchMessages();
}

void TypeText(HWND window, const std::wstring& text)
{
    for (wchar_t c : text) ::SendMessageW(window, WM_CHAR, c, 1);
}

bool SetClipboardText(HWND owner, const wchar_t* text)
{
    if (!testkit::WaitUntil([&] { return ::OpenClipboard(owner) != FALSE; }, "the clipboard to open"))
        return false;
    ::EmptyClipboard();
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL data = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(::GlobalLock(data), text, bytes);
    ::GlobalUnlock(data);
    // After success the system owns the memory, so it is freed only on failure.
    const bool set = ::SetClipboardData(CF_UNICODETEXT, data) != nullptr;
    if (!set)
        ::GlobalFree(data);
    ::CloseClipboard();
    return set;
}

std::wstring WindowText(HWND window)
{
    wchar_t buffer[512] = {};
    ::GetWindowTextW(window, buffer, 512);
    return buffer;
}

int ShownIcon(HWND iconWindow)
{
    HICON shown = reinterpret_cast<HICON>(::SendMessageW(iconWindow, STM_GETICON, 0, 0));
    // Compares handles, not pictures, so the icon must come from the registry itself.
    for (int number : {34, 16, 6, 31, 30, 29})
        if (shown && shown == GetIcon(number)) return number;
    return 0;
}

}  // namespace offlinetest
