// The label button control: a push button with a label in front of it, widened for a long button text.
#pragma once

#include "controls/FdtButtonControl.h"

// The button's width for a text that needs `needed` pixels: grown from `width` in steps of 75 until it is at least
// `needed`; never narrower.
int GrownButtonWidth(int width, double needed);

// The button control with a label in front, placed like an editor of a parameter row: its click is the standard
// button's (an action event with the action id and the tag). ControlData gives label, button text, tooltip and
// enabled state; a long button text widens the button.
class CFdtLabelButtonControl : public CFdtButtonControl {
public:
    CFdtLabelButtonControl(int controlId, IApplicationView* view, IUIController* controller);
    ~CFdtLabelButtonControl() override;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtLabelButtonControl"; }
    // A text of ./@enabled that is no flag raises the conversion error (the view catches it).
    void UpdateFromControlData(IXMLDOMNodePtr node) override;

    // ILayoutItem: the label and the button.
    SIZE GetSize() override;
    void MoveTo(int x, int y) override;

    // A text button, widened in steps of 75 pixels to 1.3 times the text's width; never narrower.
    void SetButtonText(const _bstr_t& text);
    // A bitmap button showing the icon file's picture (each button its own icon).
    void SetButtonIcon(const _bstr_t& iconFile);

    HWND LabelWindow() const { return labelWindow_; }
    int GetButtonWidth() const { return editorWidth_; }
    HBITMAP GetButtonBitmap() const { return iconBitmap_; }
    int GetIconNumber() const { return iconNumber_; }

private:
    void SetButtonStyle(LONG add);

    HWND labelWindow_ = nullptr;
    _bstr_t iconFile_{L""};
    _bstr_t buttonText_{L""};
    int iconNumber_ = 0;
    // The icon's colour picture given to the button; kept for the button's life.
    HBITMAP iconBitmap_ = nullptr;
};
