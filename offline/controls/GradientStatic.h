// A static window painted as a heading band: a horizontal colour gradient in 255 strips from the start colour on
// the left to the end colour on the right, with the window's text in bold on one line, vertically centred.
// The object subclasses an existing static window.
#pragma once

#include <windows.h>

#include "winkit/Window.h"

class CGradientStaticT : public winkit::MessageMap {
public:
    // Start colour: the active caption's; end colour: the button face's; text colour: the caption text's.
    CGradientStaticT();
    ~CGradientStaticT();
    CGradientStaticT(const CGradientStaticT&) = delete;
    CGradientStaticT& operator=(const CGradientStaticT&) = delete;

    bool Subclass(HWND hwnd);
    HWND Handle() const { return window_.Handle(); }

    void SetStartColour(COLORREF colour) { start_ = colour; }
    void SetEndColour(COLORREF colour) { end_ = colour; }
    void SetTextColour(COLORREF colour) { text_ = colour; }
    // 0 left (the margin from the left edge), 1 centred, any other value right.
    void SetAlignment(int alignment) { alignment_ = alignment; }

    // The colour of strip k (0 to 254): channel by channel start + k * (end - start) / 255, truncated.
    static COLORREF StripColour(COLORREF start, COLORREF end, int k);
    // The columns [from, to) of strip k in a band `width` pixels wide.
    static void StripSpan(int width, int k, int& from, int& to);

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    void Paint(HWND hwnd);

    winkit::ContainedWindow window_{this, 0};
    int margin_ = 10;
    COLORREF start_;
    COLORREF end_;
    COLORREF text_;
    int alignment_ = 0;
    HFONT bold_ = nullptr;
};
