// The action area: the strip of push buttons below the views (dialog template 105). Each button carries an
// action id; a click (or Enter released on it) becomes an action event for the controller. Right-aligned buttons
// line up at the right edge in the order they were added, left-aligned ones follow a logo at the left edge while
// they keep 20 pixels from the right-aligned group; a help icon can stand at the right end.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <memory>
#include <string>
#include <vector>

#include "areas/AtlButtonBase.h"
#include "shell/UIInterfaces.h"
#include "winkit/Window.h"

class CActionArea : public winkit::Dialog, public IInternalUpdateUI, public IActionArea, public IWindowVisibility {
public:
    // One button of the list.
    struct _ActionEntry {
        virtual ~_ActionEntry() = default;
        HWND window = nullptr;
        long actionId = 0;
        int alignment = 0;  // 0 right-aligned, 1 left-aligned
        CAtlButtonBase button;
    };
    enum LogoMode { kNoLogo = 0, kLogoText = 1, kLogoBitmap = 2 };
    static constexpr int kHelpIcon = 46;

    CActionArea();
    ~CActionArea() override;

    // The area as a child of the control window, from its template.
    HWND CreateArea(HWND parent);
    int GetHeight() const { return areaHeight_; }
    void SetController(IUIController* controller) { controller_ = controller; }
    // The button of an action id; null when there is none.
    HWND GetActionButton(long actionId) const;
    HWND HelpIcon() const { return helpIcon_.Handle(); }
    int LogoMode() const { return logoMode_; }
    RECT LogoRect() const { return logoRect_; }
    HBITMAP LogoBitmap() const { return logoBitmap_; }

    // IActionArea
    void EnableAction(long actionId, bool enable) override;
    void EnableAllActions(bool enable) override;
    bool AddAction(long actionId, const _bstr_t& label, int alignment, const RECT& rect) override;
    bool AddActionAutoSize(long actionId, const _bstr_t& label, int alignment, bool autoWidth) override;
    bool RemoveAction(long actionId) override;
    bool SetLogoBitmap(const _bstr_t& path) override;
    // The font is named by its face name; its height is the logo height.
    bool SetLogoText(const _bstr_t& text, const _bstr_t& font, COLORREF colour) override;
    void RemoveAllActions() override;
    bool SetActionLabel(const _bstr_t& text, long actionId) override;
    void ShowHelpButton(bool show) override;

    // IWindowVisibility: the flag only (the controller shows and hides the window).
    void Show(bool visible) override { visible_ = visible; }
    bool IsVisible() override { return visible_; }

    void UpdateUI(long, const _bstr_t&) override {}

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    // The help icon's messages (map 1) reach the area through this window.
    class HelpIconWindow : public winkit::ContainedWindow {
    public:
        explicit HelpIconWindow(winkit::MessageMap* owner) : winkit::ContainedWindow(owner, 1) {}
    };

    void OnInitDialog();
    void Layout();
    void Paint(HDC dc);
    void OnHelp(long helpContext);
    _ActionEntry* Find(long actionId) const;
    void DeleteLogoBitmap();

    std::vector<std::unique_ptr<_ActionEntry>> actions_;
    int areaHeight_ = 0;
    int logoHeight_ = 0;
    IUIController* controller_ = nullptr;
    bool visible_ = true;
    int logoMode_ = kNoLogo;
    std::wstring logoText_;
    LOGFONTW logoFont_{};
    COLORREF logoColour_ = 0;
    HBITMAP logoBitmap_ = nullptr;
    COLORREF transparentColour_ = 0xFFFFFF;
    RECT logoRect_{0, 0, 0, 0};
    HelpIconWindow helpIcon_{this};
    bool helpIconShown_ = false;
};
