/*
 * Lets the text control load the node, then replaces the shown text with the caption that a
 * parameter descriptor finds in the node's XML.
 */
#include "controls/FdtEnumTextControl.h"

#include <memory>

#include "controls/parameters/ParameterDescriptors.h"
#include "foundation/Conversions.h"
#include "shell/UIInterfaces.h"

void CFdtEnumTextControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    try {
        CFdtTextControl::UpdateFromControlData(node);
        CBlockEvents guard(eventsBlocked_);
        if (!node) return;
        BSTR xml = nullptr;
        if (FAILED(node->get_xml(&xml))) return;
        // false hands the BSTR over without a copy, so it is freed with this object.
        const _bstr_t text(xml, false);
        long parameterId = 0;
        try {
            // A tag that is no number leaves the id at 0.
            parameterId = static_cast<long>(CConversions::to_ulong(tag_, 10));
        } catch (...) {
        }
        const long context = controller_ ? controller_->GetValidatorContext() : 0;
        auto descriptor = std::make_unique<CEnumParameterDescriptor>(context, parameterId, nullptr, text);
        const _bstr_t caption = descriptor->GetValueCaption();
        SetWindowTextFrom(Handle(), caption);
        // The caption was set by the program, so it must not count as the user's input.
        if (IsWindow()) ::SendMessageW(Handle(), EM_SETMODIFY, FALSE, 0);
        hasValue_ = true;
        // The caption, not the raw value, becomes the loaded text, so both agree from here on.
        loadedValue_ = GetWindowText(Handle());
        UpdateStateIcon();
    } catch (...) {
        // The raw value stays shown; the events are not left blocked (the guard's scope ended).
    }
}
