// The toolbar area: a row of 16 x 15 picture buttons between the identification band and the splitter, over the
// standard toolbar control. A pressed button becomes an action event with its command id and state; each button's
// tooltip text lies in the toolbar's string pool (a disabled button says so instead).
#pragma once

#include <windows.h>
#include <comdef.h>
#include <commctrl.h>

#include <string>

#include "shell/UIInterfaces.h"
#include "winkit/Window.h"

class ITextResource;

class CToolbarArea : public winkit::ContainedWindow,
                     public IToolbarArea,
                     public IInternalUpdateUI,
                     public IWindowVisibility {
public:
    // Button types: 0 checked check button, 1 check button, 2 plain button, others a disabled plain button.
    enum { kCheckedCheck = 0, kCheck = 1, kPlain = 2 };
    static constexpr int kMaxTooltip = 255;

    CToolbarArea();
    ~CToolbarArea() override;

    // The toolbar as a child of the control window.
    HWND CreateToolbar(HWND parent);
    int GetHeight() const { return height_; }
    void SetController(IUIController* controller) { controller_ = controller; }
    void SetTextProvider(ITextResource* texts) { texts_ = texts; }
    HIMAGELIST ImageList() const { return images_; }

    // IToolbarArea
    void AddButtonIcon(long commandId, HICON icon, int type, const _bstr_t& tooltip) override;
    void AddButtonResource(long commandId, UINT resourceId, int type, const _bstr_t& tooltip) override;
    void AddButtonFile(long commandId, const _bstr_t& path, int type, const _bstr_t& tooltip) override;
    void DeleteButton(long commandId) override;
    void EnableButton(long commandId, bool enable) override;
    void AddSeparator() override;
    // The request is the tooltip control's NMTTDISPINFOW.
    bool GetTooltipText(long commandId, NMHDR* request) override;

    // IWindowVisibility: the flag only (the shell gives a hidden toolbar the height 0).
    void Show(bool visible) override { visible_ = visible; }
    bool IsVisible() override { return visible_; }

    void UpdateUI(long, const _bstr_t&) override {}

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    // Appends a button showing the picture of that index; nothing for a negative index.
    void AddButton(long commandId, int pictureIndex, int type, const _bstr_t& tooltip);
    void AddBitmap(long commandId, HBITMAP bitmap, int type, const _bstr_t& tooltip);

    HIMAGELIST images_ = nullptr;
    int height_ = 0;
    bool visible_ = true;
    ITextResource* texts_ = nullptr;
    IUIController* controller_ = nullptr;
    std::wstring lastTooltip_;
};
