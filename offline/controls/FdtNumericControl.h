// The numeric control: the text control for integer and floating-point parameters, with a keystroke filter by
// value type and edit format, an edit-format check after the validator, and hexadecimal input written as decimal.
#pragma once

#include "controls/FdtTextControl.h"
#include "controls/NumericInputRules.h"

class CFdtNumericControl : public CFdtTextControl {
public:
    CFdtNumericControl(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                       bool showInstanceDatasetIcon);

    _bstr_t GetTypeName() override { return L"FdtNumericControl"; }
    // Trims the value (also in the node), applies the node's value type and edit format, then the text
    // control's update.
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    // The keystroke filter: true when the character is swallowed.
    virtual bool OnChar(UINT character, UINT repeat, UINT flags);
    bool Validate() override;
    _bstr_t GetValidationMessage() override;
    void CommitInput() override;
    // The text control's rule with this control's message (the validator's, else the edit format's).
    void UpdateStateIcon() override;

    void ApplyValueType(const std::wstring& valueType) { rules_.ApplyValueType(valueType); }
    void ApplyEditFormat(const std::wstring& editFormat) { rules_.ApplyEditFormat(editFormat); }
    // True when the text is refused.
    bool CheckInput(const std::wstring& text) const { return rules_.CheckInput(text); }
    const CNumericInputRules& Rules() const { return rules_; }

private:
    _bstr_t FormatMessage();

    CNumericInputRules rules_;
    _bstr_t formatMessage_{L""};
};
