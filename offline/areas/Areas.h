// The areas of the control window as far as the shell arranges them: windows with a height and a visibility
// flag. What each area shows and does is added to these classes by its own part.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <array>

#include "shell/UIInterfaces.h"
#include "winkit/Window.h"

class IUIController;

class CAreaWindow : public winkit::Window, public IWindowVisibility, public IInternalUpdateUI {
public:
    explicit CAreaWindow(int height) : height_(height) {}

    // Creates the area's window as a child of the control window.
    virtual HWND CreateArea(HWND parent);
    int GetHeight() const { return height_; }
    void SetHeight(int height) { height_ = height; }
    void SetController(IUIController* controller) { controller_ = controller; }

    void Show(bool visible) override;
    bool IsVisible() override { return visible_; }
    void UpdateUI(long, const _bstr_t&) override {}

protected:
    ClassInfo GetClassInfo() const override;

    IUIController* controller_ = nullptr;
    int height_;
    bool visible_ = true;
};

class CNavigationArea : public CAreaWindow {
public:
    CNavigationArea() : CAreaWindow(0) {}
    void SetTree(HWND tree) { tree_ = tree; }
    HWND GetTree() const { return tree_; }

private:
    HWND tree_ = nullptr;
};

class CStatusArea : public CAreaWindow {
public:
    CStatusArea() : CAreaWindow(22) {}
    // The online state of a DTM state text; 1 for a text it does not know.
    long OnlineStateFromText(const _bstr_t& text);
    void SetOnlineState(long state) { onlineState_ = state; }
    void SetDataSetStateFromText(const _bstr_t& text) { dataSetState_ = text; }
    void SetUserLevelFromText(const _bstr_t& text) { userLevel_ = text; }

    long OnlineState() const { return onlineState_; }
    _bstr_t DataSetStateText() const { return dataSetState_; }
    _bstr_t UserLevelText() const { return userLevel_; }

private:
    long onlineState_ = 1;
    _bstr_t dataSetState_;
    _bstr_t userLevel_;
};

class CIdentificationArea : public CAreaWindow {
public:
    CIdentificationArea() : CAreaWindow(64) {}
    void SetDeviceName(const _bstr_t& name) { deviceName_ = name; }
    void SetDeviceDescription(const _bstr_t& description) { deviceDescription_ = description; }
    _bstr_t DeviceName() const { return deviceName_; }
    _bstr_t DeviceDescription() const { return deviceDescription_; }

private:
    _bstr_t deviceName_;
    _bstr_t deviceDescription_;
};

// The action area holds the dialog's buttons; so far one, which takes part in the Tab order.
class CActionArea : public CAreaWindow {
public:
    CActionArea() : CAreaWindow(36) {}
    HWND CreateArea(HWND parent) override;
    HWND GetButton() const { return button_; }

private:
    HWND button_ = nullptr;
};

class CToolbarArea : public CAreaWindow {
public:
    CToolbarArea() : CAreaWindow(26) {}
    // The tooltip text of a toolbar button (WM_NOTIFY TTN_GETDISPINFOW).
    LRESULT OnToolTipText(NMHDR* header);
};

// The dialog-key hook's registration of the control's windows in its slots (0 tree, 1 view, 2 action area,
// 4 identification area). Tab moves between the slots but never wraps around: past the last (before the first)
// usable slot the key is left alone, and the control hands it to the frame (axkit::CompositeControl).
class CDialogMessageHook {
public:
    CDialogMessageHook() = default;
    ~CDialogMessageHook();
    CDialogMessageHook(const CDialogMessageHook&) = delete;
    CDialogMessageHook& operator=(const CDialogMessageHook&) = delete;

    bool RegisterWindow(int slot, HWND window);
    void UnregisterWindow(int slot);
    HWND GetWindow(int slot) const;
};
