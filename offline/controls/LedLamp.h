// A round lamp that an LED row draws itself where the LED instrument is missing: a circle in the row's colour
// when lit, in a dark shade of it when not.
#pragma once

#include <windows.h>

#include "winkit/Window.h"

class CLedLamp : public winkit::Window {
public:
    void SetColour(COLORREF colour);
    void SetLit(bool lit);
    COLORREF GetColour() const { return colour_; }
    bool IsLit() const { return lit_; }
    // The colour the lamp shows.
    COLORREF ShownColour() const;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

protected:
    ClassInfo GetClassInfo() const override;

private:
    COLORREF colour_ = RGB(0, 255, 0);
    bool lit_ = false;
};
