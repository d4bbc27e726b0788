// The enumeration text control: a read-only enumeration shown as the caption of its value in a text box (the text
// control with the caption in place of the number).
#pragma once

#include "controls/FdtTextControl.h"

class CFdtEnumTextControl : public CFdtTextControl {
public:
    using CFdtTextControl::CFdtTextControl;

    // The text control's name: nothing looks this type up by its own.
    _bstr_t GetTypeName() override { return L"FdtTextControl"; }
    // The text control's update, then the caption of the value in place of the value; a value that is no number
    // stays as it came.
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
};
