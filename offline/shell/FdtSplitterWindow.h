// The splitter between the navigation tree (pane 0) and the active view (pane 1).
#pragma once

#include "winkit/Splitter.h"

class CFdtSplitterWindow : public winkit::SplitterWindow {
public:
    // A double click leaves the bar where it is; releasing the mouse after a drag repaints the view pane whole.
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
};
