// The IP address control: an IPv4 address edited in the platform's address field, exchanged as dotted decimal
// text.
#pragma once

#include <windows.h>

#include <string>

#include "controls/FdtControlBase.h"
#include "winkit/Window.h"

// The address of a dotted text: exactly four decimal numbers of 0 to 255 (first part in the highest byte);
// 0 for any other text.
DWORD AddressFromText(const wchar_t* text);
// Four decimal numbers without leading zeros, highest byte first ("192.168.0.1").
std::wstring TextFromAddress(DWORD address);

class CFdtIPAddressControl : public winkit::ContainedWindow, public CFdtControlBase {
public:
    CFdtIPAddressControl(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                         bool showInstanceDatasetIcon);
    ~CFdtIPAddressControl() override;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtIPAddressControl"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    void ApplyReadOnly() override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    // The address window's own messages (section 0) and its four fields' (sections 1 to 4).
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    void SetAddressText(const _bstr_t& text);
    _bstr_t GetAddressText();
    // The fields show another address than the last one loaded or sent.
    bool IsChanged();
    void CommitInput();
    void UpdateStateIcon();
    // Routes a field edit of the address window into the first field section without a window.
    void AttachField(HWND field);
    // The focus left a field: a change is sent when the focus left the whole address window.
    virtual void OnFieldKillFocus();
    // Enter in a field sends the address, changed or not.
    virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
    // Binds the control to existing windows of a dialog (each may be null).
    virtual void AttachWindows(HWND label, HWND icon, HWND address);
    RECT GetBoundingRect();
    void Show(bool show);

    HWND LabelWindow() const { return labelWindow_; }
    HWND StateIconWindow() const { return iconWindow_; }
    HWND AddressWindow() const { return Handle(); }
    HWND FieldWindow(int index) const { return fields_[index].Handle(); }
    _bstr_t GetLastText() const { return lastText_; }

private:
    winkit::ContainedWindow fields_[4] = {{this, 1}, {this, 2}, {this, 3}, {this, 4}};
    HWND labelWindow_ = nullptr;
    HWND iconWindow_ = nullptr;
    bool eventsBlocked_ = false;
    _bstr_t lastText_{L"0.0.0.0"};
};
