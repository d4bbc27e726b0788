/*
 * Builds windowed test controls from XML elements and records what happens to them as text such as
 * "Create(7)". CreateControl reads the attributes, constructs the control, creates its window and
 * only then applies layout values, since moving needs a window. The controls share the factory's
 * log by shared pointer, so even the entry written while a control is being deleted can be counted
 * afterwards. Data state changes travel from an update node through SetDataState to the view.
 */
#include "FakeControls.h"

#include <algorithm>
#include <stdexcept>

#include "controls/parameters/TextConversions.h"
#include "shell/ModuleObjects.h"
#include "views/UIHelpers.h"

namespace offlinetest {

int FakeControlLog::Count(const std::wstring& call) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

CFakeControl::CFakeControl(int controlId, const std::wstring& tag, SIZE size, IApplicationView* view,
                           std::shared_ptr<FakeControlLog> log)
    : controlId_(controlId), tag_(tag), size_(size), view_(view), log_(std::move(log))
{
}

CFakeControl::~CFakeControl()
{
    Log(L"deleted");
}

void CFakeControl::Log(const std::wstring& what)
{
    log_->calls.push_back(what + L"(" + std::to_wstring(controlId_) + L")");
}

void CFakeControl::Create()
{
    // Windows refuses a WS_CHILD window without a parent, so without a view window_ stays null.
    // That is why the other methods test IsWindow first.
    HWND parent = view_ ? view_->GetWindowHandle() : nullptr;
    window_ = ::CreateWindowExW(0, L"STATIC", tag_.c_str(), WS_CHILD | WS_VISIBLE | SS_SUNKEN | SS_CENTER, 0, 0,
                                size_.cx, size_.cy, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    Log(L"Create");
}

void CFakeControl::Destroy()
{
    // The window may already be gone, because Windows destroys child windows together with their
    // parent.
    if (::IsWindow(window_)) ::DestroyWindow(window_);
    window_ = nullptr;
    Log(L"Destroy");
}

void CFakeControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    _bstr_t state = SelectNodeValue(node, L"./@state", L"0");
    // Logged before the failure check, so an update that throws is still counted while the data
    // state keeps its old value.
    Log(L"Update");
    if (SelectNodeValue(node, L"./@fail", L"0") == _bstr_t(L"1")) throw std::runtime_error("Input format is not valid");
    SetDataState(static_cast<int>(TextToULongDecimal(state)));
}

void CFakeControl::SetDataState(int state)
{
    // Setting the same state again tells the view nothing. A new state is stored first, so a view
    // that asks for it during the notification gets the new value.
    if (state == state_) return;
    state_ = state;
    if (view_) view_->OnControlStateChanged(controlId_);
}

void CFakeControl::ApplyReadOnly()
{
    Log(L"ApplyReadOnly");
}

SIZE CFakeControl::GetSize()
{
    RECT rect{};
    // Without a window the rectangle stays zeroed and the size is 0 by 0, not the requested size_.
    if (::IsWindow(window_)) ::GetWindowRect(window_, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

POINT CFakeControl::GetPosition()
{
    RECT rect{};
    if (!::IsWindow(window_)) return {0, 0};
    ::GetWindowRect(window_, &rect);
    // GetWindowRect gives screen coordinates; they are converted to the parent's client area, the
    // same coordinates MoveTo takes.
    POINT point{rect.left, rect.top};
    ::ScreenToClient(::GetParent(window_), &point);
    return point;
}

void CFakeControl::MoveTo(int x, int y)
{
    if (::IsWindow(window_)) ::SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

IFdtControl* CFakeControlFactory::CreateControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller)
{
    // Recorded ahead of every check, so calls that return null or throw count too.
    ++calls;
    lastNode = node;
    lastView = view;
    lastController = controller;
    BSTR name = nullptr;
    if (!node || FAILED(node->get_nodeName(&name))) return nullptr;
    // Passing false takes over the BSTR without copying it, so it is freed on each return and on
    // the throw.
    _bstr_t owned(name, false);
    if (owned == _bstr_t(L"FailingControl")) throw std::runtime_error("Value is out of range");
    if (owned != _bstr_t(L"FakeControl")) return nullptr;
    labelWidths.push_back(g_labelWidth);
    int id = static_cast<int>(TextToULongDecimal(SelectNodeValue(node, L"./@controlId", L"0")));
    _bstr_t tag = SelectNodeValue(node, L"./@tag", L"");
    SIZE size{static_cast<LONG>(TextToULongDecimal(SelectNodeValue(node, L"./@width", L"100"))),
              static_cast<LONG>(TextToULongDecimal(SelectNodeValue(node, L"./@height", L"20")))};
    auto* control = new CFakeControl(id, tag.length() ? static_cast<const wchar_t*>(tag) : L"", size, view, log);
    control->Create();
    control->SetGroup(static_cast<int>(TextToULongDecimal(SelectNodeValue(node, L"./@groupType", L"0"))));
    // Only "0" turns the new row off; a missing attribute counts as "1".
    control->SetNewRow(SelectNodeValue(node, L"./Location/@newRow", L"1") != _bstr_t(L"0"));
    control->SetColumn(static_cast<int>(TextToULongDecimal(SelectNodeValue(node, L"./Location/@column", L"0"))));
    int x = static_cast<int>(TextToULongDecimal(SelectNodeValue(node, L"./Location/@x", L"0")));
    int y = static_cast<int>(TextToULongDecimal(SelectNodeValue(node, L"./Location/@y", L"0")));
    // Create already places the window at 0,0, so only another position needs a move.
    if (x || y) control->MoveTo(x, y);
    control->SetShowInstanceDatasetIcon(SelectNodeValue(node, L"./@showInstanceDatasetIcon", L"0") == _bstr_t(L"1"));
    made.push_back(control);
    return control;
}

}  // namespace offlinetest
