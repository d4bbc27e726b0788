// The bit-enumerated control: a flag word shown as a column of check boxes, one per defined bit; ticking or
// clearing a box sends the whole new word.
#pragma once

#include <memory>
#include <vector>

#include "controls/FdtControlBase.h"
#include "controls/TwinCaptionButton.h"
#include "controls/parameters/BitEnumerator.h"
#include "controls/parameters/Validators.h"

class CFdtBitEnumeratedControl;

class CBitEnumeratedCheckBox : public CTwinCaptionButton {
public:
    CBitEnumeratedCheckBox(CFdtBitEnumeratedControl* owner, int bitValue) : owner_(owner), bitValue_(bitValue) {}
    int GetBitValue() const { return bitValue_; }

protected:
    void OnClicked() override;

private:
    CFdtBitEnumeratedControl* owner_;
    int bitValue_;
};

class CFdtBitEnumeratedControl : public CFdtControlBase {
public:
    CFdtBitEnumeratedControl(int controlId, IApplicationView* view, IUIController* controller,
                             bool enableIconTooltip, bool showInstanceDatasetIcon);
    ~CFdtBitEnumeratedControl() override;

    // IFdtControl
    void Create() override;
    // The boxes go with the control; the label and the state icon with the view window.
    void Destroy() override {}
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtBitEnumeratedControl"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    void ApplyReadOnly() override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    // Before Create: the defined bits.
    void SetBitEnumerators(const CBitEnumeratorList& list);
    // Takes the validator (null allowed) and deletes the previous one.
    void SetValidator(IValidator* validator);
    void MeasureLabels();
    void CheckBoxes();
    void EnableCheckBoxes(bool enable);
    bool Validate();
    _bstr_t GetValidationMessage() const { return validationMessage_; }
    void UpdateStateIcon();
    void OnBitChanged(int bitValue, bool set);

    RECT GetBoundingRect() const;
    unsigned long GetValue() const { return static_cast<unsigned long>(value_); }
    size_t BoxCount() const { return boxes_.size(); }
    CBitEnumeratedCheckBox& Box(size_t index) { return *boxes_[index]; }
    HWND LabelWindow() const { return labelWindow_; }
    HWND StateIconWindow() const { return iconWindow_; }

private:
    HWND labelWindow_ = nullptr;
    HWND iconWindow_ = nullptr;
    int value_ = 0;
    int loadedValue_ = -1;
    bool eventsBlocked_ = false;
    bool hasValue_ = false;
    CBitEnumeratorList bits_;
    std::unique_ptr<IValidator> validator_;
    _bstr_t validationMessage_{L""};
    int spacing_ = 10;
    unsigned int widestLabel_ = 0;
    std::vector<std::unique_ptr<CBitEnumeratedCheckBox>> boxes_;
};
