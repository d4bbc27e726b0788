// A vertical splitter: two panes side by side and a bar between them that the user drags.
//
// The bar keeps its share of the width when the splitter is resized (proportional resizing). Without full drag
// a dragged bar is drawn as an inverted strip and the panes follow when the button is released. Notifications
// of the panes (WM_NOTIFY, WM_COMMAND) go on to the splitter's parent. In one-pane mode one pane fills the
// splitter and the other is hidden.
#pragma once

#include "winkit/Window.h"

namespace winkit {

class SplitterWindow : public Window {
public:
    static constexpr int kNoPane = -1;
    static constexpr int kBarWidth = 4;

    // The window shown in pane 0 (left) or 1 (right); null empties it.
    void SetPane(int pane, HWND window);
    HWND GetPane(int pane) const;
    // The bar's left edge in client pixels; -1 puts it in the middle. Before the splitter has a width the
    // position waits for it (the middle then becomes the bar's share).
    void SetSplitterPos(int position = -1);
    // The bar's share of the width (0 to 1), kept across resizes and until the splitter has a width.
    void SetSplitterProportion(double proportion);
    int GetSplitterPos() const { return position_; }
    // Full drag: the panes follow the mouse while dragging. Off: they follow on release.
    void SetFullDrag(bool on) { fullDrag_ = on; }
    bool IsFullDrag() const { return fullDrag_; }
    // kNoPane shows both panes; 0 or 1 shows only that pane, over the whole splitter.
    void SetSinglePaneMode(int pane);
    int GetSinglePaneMode() const { return singlePane_; }
    // Places the panes and repaints the bar.
    void UpdateLayout();
    // The bar's rectangle in client coordinates (empty in one-pane mode).
    RECT GetBarRect() const;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

protected:
    ClassInfo GetClassInfo() const override;

private:
    int ClientWidth() const;
    bool IsOverBar(int x, int y) const;
    void DrawGhostBar(int position);
    void EndDrag(bool apply);
    void RememberProportion();
    int PositionForWidth(int width) const;

    HWND panes_[2] = {nullptr, nullptr};
    int position_ = -1;  // -1 while it waits for a width
    double proportion_ = 0.5;  // the bar's share of the width, kept across resizes
    bool proportionKnown_ = false;
    bool fullDrag_ = true;
    int singlePane_ = kNoPane;
    bool dragging_ = false;
    int dragOffset_ = 0;
    int ghostPosition_ = -1;
};

}  // namespace winkit
