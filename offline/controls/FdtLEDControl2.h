// The LED control with a title: a bold title with a separator line across the view, below it the state icon and
// one LED row per bit.
#pragma once

#include <memory>

#include "controls/FdtLEDControl.h"
#include "controls/Separator.h"

class CFdtLEDControl2 : public CFdtLedRowsControl {
public:
    CFdtLEDControl2(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                    bool showInstanceDatasetIcon);
    ~CFdtLEDControl2() override;

    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtLEDControl2"; }
    SIZE GetSize() override;
    void MoveTo(int x, int y) override;
    // Stores the width and lays the title out again.
    void SetLayoutWidth(int width) override;

    HWND TitleWindow() const { return ownWindow_; }
    HWND SeparatorWindow() const { return separator_ ? separator_->Handle() : nullptr; }

protected:
    POINT FirstRowOffset() const override { return POINT{26, 0}; }
    void OnLabelRead() override { LayOutTitle(); }
    bool CentresLabels() const override { return true; }

private:
    void LayOutTitle();

    HFONT titleFont_ = nullptr;
    std::unique_ptr<CSeparator> separator_;
    int titleWidth_ = 0;
};
