// The float bar control: a floating-point parameter shown read-only as a bar filled to its share of a range, with
// the value, the minimum and the maximum written beside it.
#pragma once

#include "controls/FdtControlBase.h"

// The bar's position (0 to 100) for the three texts; false when one of them is no finite number (the bar then
// keeps its position). Below the minimum gives 0, above the maximum 100; with the minimum equal to the maximum a
// value at or below them gives 0.
bool FloatBarPosition(const wchar_t* minimum, const wchar_t* maximum, const wchar_t* value, int& position);
// True when minimum <= value <= maximum; false also when one of the texts is no finite number.
bool FloatBarInRange(const wchar_t* minimum, const wchar_t* maximum, const wchar_t* value);

class CFdtFloatBarControl : public CFdtControlBase {
public:
    CFdtFloatBarControl(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                        bool showInstanceDatasetIcon);
    ~CFdtFloatBarControl() override;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtFloatBarControl"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    // Before Create (the factory: ./@horizontalBar false).
    void SetVertical(bool vertical) { vertical_ = vertical; }
    bool IsInRange() const;
    void UpdateStateIcon();
    RECT GetBoundingRect() const;

    HWND BarWindow() const { return bar_; }
    HWND LabelWindow() const { return labelWindow_; }
    HWND StateIconWindow() const { return iconWindow_; }
    HWND ValueWindow() const { return valueWindow_; }
    HWND MinimumWindow() const { return minimumWindow_; }
    HWND MaximumWindow() const { return maximumWindow_; }
    // The bar's position (PBM_GETPOS).
    int GetBarPosition() const;

private:
    bool vertical_ = false;
    HWND labelWindow_ = nullptr;
    HWND iconWindow_ = nullptr;
    HWND valueWindow_ = nullptr;
    HWND bar_ = nullptr;
    HWND minimumWindow_ = nullptr;
    HWND maximumWindow_ = nullptr;
    HFONT boldFont_ = nullptr;
    _bstr_t minimumText_{L""};
    _bstr_t maximumText_{L""};
    _bstr_t valueText_{L""};
    bool eventsBlocked_ = false;
};
