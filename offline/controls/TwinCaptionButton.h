// A button window (option button, check box) whose caption stays readable while it is disabled: a twin static
// text window sits where the button's text is and is shown, with the caption, only while the button is disabled
// (a disabled button's own text is greyed). The owning control routes the button's reflected click through its
// message map.
#pragma once

#include <windows.h>
#include <comdef.h>

#include "winkit/Window.h"

class CTwinCaptionButton : public winkit::ContainedWindow {
public:
    CTwinCaptionButton() : winkit::ContainedWindow(this, 0) {}
    ~CTwinCaptionButton() override;

    // Creates the button (class "BUTTON", the given styles) and its hidden twin at (x + twinDx, y + twinDy),
    // twinWidth x twinHeight, both children of `parent` in the default GUI font.
    bool CreateWithTwin(HWND parent, const RECT& rect, DWORD style, int twinDx, int twinDy, int twinWidth,
                        int twinHeight);
    void DestroyWithTwin();

    // Sets the caption on the button and on its twin.
    void SetCaption(const _bstr_t& caption);
    _bstr_t GetCaption() const { return caption_; }
    HWND Twin() const { return twin_; }
    // Enabled as the user sees it: the button enabled and its twin hidden.
    bool IsShownEnabled() const;
    // Enabling gives the button its caption back and hides the twin; disabling clears the button's text, shows
    // the twin and passes a focus the button had to the parent window.
    void SetShownEnabled(bool enable);
    void SetChecked(bool checked);
    bool IsChecked() const;
    // Moves button and twin by the same offset.
    void Offset(int dx, int dy);

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

protected:
    // The click notification reflected back by the view.
    virtual void OnClicked() = 0;

private:
    _bstr_t caption_{L""};
    HWND twin_ = nullptr;
};
