#pragma once
// Messages and questions to the user, shown by the frame: an FDTUserMessage document goes to the frame's
// IFdtDialog (through the container services), and the pressed button comes back in the frame's answer.

#include <cstdint>

#include <comutil.h>

class IContainerServices;

class CUserDialog {
public:
    explicit CUserDialog(IContainerServices* containerServices);
    virtual ~CUserDialog();

    // An information message with the OK button; the answer is dropped. Every failure reaches the caller
    // (526 for a document that does not validate).
    void ShowDialog(std::int32_t messageType, const _bstr_t& title, const _bstr_t& text);
    // A question: the pressed button as a result value (0 "nobutton" ... 7 "buttonNo"); 0 on any failure,
    // which is logged. buttons and defaultButton are the button-set and button values of the FDT texts.
    std::int32_t ShowDialog(std::int32_t messageType, const _bstr_t& title, const _bstr_t& text,
                            std::int32_t buttons, std::int32_t defaultButton);

private:
    IContainerServices* m_containerServices;
};
