// The status area: the status bar along the control's bottom edge, ten panes with the DTM's connection state,
// communication activity, edit target, data-set state, value quality, direct mode, diagnostic status, user level,
// a progress bar and a free text. Icons come from the icon registry, texts from the text provider by their
// UI_TEXT numbers. A click on the diagnostic pane becomes a status-area event for the controller.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <array>
#include <string>

#include "shell/UIInterfaces.h"
#include "winkit/Window.h"

class ITextResource;

class CStatusArea : public winkit::MessageMap, public IInternalUpdateUI, public IStatusArea, public IWindowVisibility {
public:
    static constexpr int kPanes = 10;
    static constexpr UINT kStatusBarId = 0xE801;
    static constexpr UINT_PTR kCommunicationTimer = 65001;

    CStatusArea();
    ~CStatusArea() = default;

    // The status bar (with its progress bar) as a child of the control window.
    HWND CreateStatusBar(HWND parent);
    HWND Handle() const { return statusBar_.Handle(); }
    HWND ProgressBar() const { return progress_; }
    // The status bar window's height (0 without a window).
    int GetHeight() const;
    // Moves the status bar and places the progress bar over pane 8 again.
    void Move(const RECT& rect);
    void SetController(IUIController* controller) { controller_ = controller; }
    void SetTextProvider(ITextResource* texts) { texts_ = texts; }

    // DTM information texts to numbers: state (1 for an unknown text), dataSetState (0 for an unknown text),
    // userLevel (-1: no number).
    static long OnlineStateFromText(const _bstr_t& text);
    static long DataSetStateFromText(const _bstr_t& text);
    static long UserLevelFromText(const _bstr_t& text);
    void SetUserLevelFromText(const _bstr_t& text) { SetUserLevel(UserLevelFromText(text)); }
    void SetDataSetStateFromText(const _bstr_t& text) { SetDataSetState(DataSetStateFromText(text)); }

    // IStatusArea
    void SetStatusText(const _bstr_t& text) override;
    void SetOnlineState(long state) override;
    void SetDataSetState(long state) override;
    void SetEditTarget(long target) override;
    void SetDiagnosticStatus(long status) override;
    void EnableDiagnosticClick(bool enable) override { diagnosticClick_ = enable; }
    void SetCommunicating(bool communicating) override;
    void Unused8() override {}
    void SetDirectMode(bool direct) override;
    void SetValueQuality(long quality) override;
    void SetUserLevel(long level) override;
    void ShowProgress(bool show) override;
    void HideDataSetState() override;
    void SetProgressRange(short minimum, short maximum) override;
    int SetProgressPos(int position) override;
    int DeltaProgressPos(int delta) override;
    int SetProgressStep(int step) override;

    // IWindowVisibility
    void Show(bool visible) override;
    bool IsVisible() override { return visible_; }

    // IInternalUpdateUI: code 1 (DTM information) fills the panes it names.
    void UpdateUI(long code, const _bstr_t& text) override;

    // The status bar's messages (map 1).
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // For inspection: the icon number a pane shows (0 none), its text and its tooltip.
    int PaneIcon(int pane) const { return icons_[pane]; }
    std::wstring PaneText(int pane) const;
    std::wstring PaneTip(int pane) const { return tips_[pane]; }
    long DiagnosticStatus() const { return diagnosticStatus_; }
    // The pixel width of a pane id (500 to 509).
    static int PaneWidth(int paneId);

private:
    _bstr_t UIText(long number);
    void ClearPane(int pane, bool text, bool tip, bool icon);
    void SetPane(int pane, int icon, long textNumber, long tipNumber);
    void SetIcon(int pane, int icon);
    void SetTip(int pane, const std::wstring& tip);
    void PlaceProgressBar();
    bool IsClickable() const { return diagnosticClick_ && diagnosticStatus_ != 6; }
    bool PointInPane(int pane, POINT point) const;

    winkit::ContainedWindow statusBar_;
    HWND progress_ = nullptr;
    ITextResource* texts_ = nullptr;
    IUIController* controller_ = nullptr;
    bool visible_ = true;
    long diagnosticStatus_ = 6;
    bool diagnosticClick_ = true;
    bool showDataSetState_ = true;
    std::array<int, kPanes> icons_{};
    std::array<std::wstring, kPanes> tips_;
};
