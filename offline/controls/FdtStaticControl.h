// The static gradient control: a heading band 400 x 20 pixels, green to light green, with its label in bold. It
// shows no parameter; its tag is its label and it ignores ControlData.
#pragma once

#include "controls/FdtControlBase.h"
#include "controls/GradientStatic.h"

class CFdtStaticControl : public CFdtControlBase {
public:
    CFdtStaticControl(int controlId, IApplicationView* view, IUIController* controller);
    ~CFdtStaticControl() override;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtStaticControl"; }
    // Enabled as the controller allows editing; the control's own flag plays no part.
    void ApplyReadOnly() override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    HWND Window() const { return window_; }
    CGradientStaticT& Gradient() { return gradient_; }

private:
    HWND window_ = nullptr;
    CGradientStaticT gradient_;
};
