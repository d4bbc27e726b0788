/*
 * Decides whether a function may run now and what text it shows. CFunctionBase answers from its
 * own switches, the operation phase and the DTM's communication state; CFunctionActiveX adds that
 * its control must not be open already. Labels are stored as given and looked up at each read, so
 * they follow the current language.
 */
#include "dtm/functions/Function.h"

#include <algorithm>

#include "dtm/core/DTMStateMachine.h"
#include "dtm/IDTMNotification.h"
#include "dtm/IDTMStatus.h"
#include "dtm/functions/UIManager.h"
#include "foundation/LanguageSupport.h"

namespace {

_bstr_t Translated(const _bstr_t& text) {
    CLanguageSupport* language = GetLanguageSupport();
    if (language != nullptr && text.length() > 0 && language->HasText(text))
        return language->GetText(text);
    return text;
}

}  // namespace

CFunctionBase::CFunctionBase(std::int32_t functionId)
    : m_functionId(functionId), m_checked(false), m_visible(true), m_enabled(true), m_status(nullptr),
      m_availabilityMode(FUNCTION_AVAILABLE_ALWAYS), m_label(L""), m_hasLabel(false), m_name(L""),
      m_hasName(false) {}

void CFunctionBase::SetLabel(const _bstr_t& label) {
    m_label = label;
    m_hasLabel = true;
}

bool CFunctionBase::IsEnabled(std::int32_t operationPhase) {
    if (!m_enabled)
        return false;
    // Phase 0 passes every function, whatever its list holds.
    const bool phaseMatches = operationPhase == 0 || m_operationPhases.empty() ||
                              std::find(m_operationPhases.begin(), m_operationPhases.end(), operationPhase) !=
                                  m_operationPhases.end();
    if (!phaseMatches)
        return false;
    if (m_availabilityMode != FUNCTION_AVAILABLE_COMMUNICATING &&
        m_availabilityMode != FUNCTION_AVAILABLE_NOT_COMMUNICATING)
        return true;
    // Without a status the DTM's state is unknown; it is taken as outside communication.
    const bool communicating =
        m_status != nullptr && CDTMStateMachine::IsCommunicationState(m_status->GetState());
    // Example: while online, mode 0 gives true and mode 1 false; without a status, mode 0 gives
    // false and mode 1 true.
    return m_availabilityMode == FUNCTION_AVAILABLE_COMMUNICATING ? communicating : !communicating;
}

_bstr_t CFunctionBase::GetLabel() { return Translated(m_label); }

_bstr_t CFunctionBase::GetName() { return Translated(m_name); }

CFunctionActiveX::CFunctionActiveX(std::int32_t functionId, const _bstr_t& progId, CUIManager* uiManager)
    : CFunctionBase(functionId), m_progId(progId), m_uiManager(uiManager) {}

bool CFunctionActiveX::IsEnabled(std::int32_t operationPhase) {
    if (!CFunctionBase::IsEnabled(operationPhase))
        return false;
    // Without a user-interface manager no control can be known as open, so the base's answer
    // stands.
    return m_uiManager == nullptr || !m_uiManager->IsControlOpen(m_progId, GetFunctionId());
}

void CFunctionActiveX::Execute(const _bstr_t& invokeId, IDTMNotification* notification) {
    // A missing manager counts as a refusal, so the notification still gets its finish signal,
    // with false.
    const bool accepted = m_uiManager != nullptr && m_uiManager->OpenActiveXRequest(this);
    if (notification != nullptr)
        notification->SignalFunctionFinished(invokeId, accepted);
}
