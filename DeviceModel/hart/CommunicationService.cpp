/*
 * Transfers single parameters between the selected store and the device, using the command the
 * selector names for each. ReadParameter and WriteParameter decide whether a transfer is due and
 * hand it to ExecuteReadCommand or ExecuteWriteCommand; the action methods run the methods bound
 * to a command's parameters before and after it. Stale companions, dependants and units are
 * fetched by further reads, the last two with the optimizer sparing repeated commands. Errors of a
 * read or write end in FailTransfer, which reports and rethrows them, whereas an exception without
 * an error ends the transfer quietly.
 */
#include "DeviceModel/hart/CommunicationService.h"

#include "DeviceModel/hart/CommandData.h"
#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/ValueWrapper.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "dtm/IDTMNotification.h"
#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/SafeFormat.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Only the selector is made here. The assembler, the optimizer and the operations start out null,
// so the methods below test them before use.
CCommunicationService::CCommunicationService(IParameters* parameters, IDTMNotification* notification,
                                             IUserDialog* dialog, ICommonServices* commonServices,
                                             IUIManager* uiManager)
    : m_parameters(parameters), m_notification(notification), m_dialog(dialog),
      m_selector(std::make_unique<CCommandSelector>(commonServices)), m_commonServices(commonServices),
      m_uiManager(uiManager)
{
}

CCommunicationService::~CCommunicationService()
{
    // The optimizer refers to the assembler and the selector: it goes first.
    m_optimizer.reset();
    m_assembler.reset();
    m_selector.reset();
}

void CCommunicationService::Log(int level, const std::wstring& message, const std::wstring& details)
{
    LogToDeviceModel(m_commonServices, level, message, details);
}

void CCommunicationService::LogError(const std::wstring& message, const std::wstring& details)
{
    Log(ModelLogError, message, details);
}

void CCommunicationService::SignalError(const std::wstring& text)
{
    if (!m_notification) return;
    // This runs inside failure paths: an exception from the frame would take the place of the
    // error being reported, so it is logged and goes no further.
    try {
        m_notification->SignalError(_bstr_t(text.c_str()));
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CCommunicationService::SignalError");
    }
}

// ---- reading and writing ----

void CCommunicationService::ReadParameter(int32_t parameterId)
{
    try {
        IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
        if (m_selector->HasReadCommand(parameterId) && !store->Exists(parameterId)) {
            // An id that exists only as a command trigger.
            ExecuteReadCommand(GetCommandIdentifierForParameterRead(parameterId));
        } else {
            CPrimitiveParameter* parameter = store->GetPrimitiveParameter(parameterId);
            const int32_t handling = parameter->GetHandling();
            if (parameter->IsVisible() && m_selector->HasReadCommand(parameterId) &&
                (handling == HandlingRead || handling == HandlingReadWrite))
                ExecuteReadCommand(GetCommandIdentifierForParameterRead(parameterId));
        }
        // This is reached also when nothing was sent, so a parameter passed over does not stay
        // marked as covered. An error skips this line, but FailTransfer then clears the whole set.
        if (m_optimizer) m_optimizer->RemoveParameter(parameterId);
    } catch (...) {
        const CBaseException caught = ConvertCaughtException(KAVOR_LOCATION(L"CCommunicationService::ReadParameter"));
        if (!caught.HasError()) return; // silent abort
        FailTransfer(caught, parameterId, false);
    }
}

void CCommunicationService::WriteParameter(int32_t parameterId, bool readDependants)
{
    try {
        IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
        if (m_selector->HasWriteCommand(parameterId) && !store->Exists(parameterId)) {
            ExecuteWriteCommand(GetCommandIdentifierForParameterWrite(parameterId));
            return;
        }
        CPrimitiveParameter* parameter = store->GetPrimitiveParameter(parameterId);
        const int32_t handling = parameter->GetHandling();
        if (!parameter->IsVisible() || !(handling == HandlingWrite || handling == HandlingReadWrite)) return;
        // Looking up the command first means that a parameter without a write command fails before
        // any companion is read.
        const CCommandIdentifier identifier = GetCommandIdentifierForParameterWrite(parameterId);
        ReadStaleCompanions(parameterId, identifier);
        ExecuteWriteCommand(identifier);
        if (readDependants) ReadDependants(parameterId);
    } catch (...) {
        const CBaseException caught = ConvertCaughtException(KAVOR_LOCATION(L"CCommunicationService::WriteParameter"));
        if (!caught.HasError()) return; // silent abort
        FailTransfer(caught, parameterId, true);
    }
}

// A write sends every value of its request. Store 2 may hold some of them without having read them from the
// device (the data set copied in after a transfer, a reply that ended short): sent as they are, they would
// overwrite the device's own. Such companions are read first; the read brings its whole reply, but only the
// companions take it: every other value keeps what it held, the values the user changed among them.
void CCommunicationService::ReadStaleCompanions(int32_t parameterId, const CCommandIdentifier& identifier)
{
    IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
    if (!store || !store->IsOnline()) return; // a download sends the data set's values
    CCommand* command = m_assembler ? m_assembler->GetCommand(identifier.GetCommandNumber()) : nullptr;
    CTransaction* transaction = command ? command->GetTransaction(identifier.GetTransactionNumber()) : nullptr;
    if (!transaction) return;
    std::vector<CPrimitiveParameter*> stale;
    for (const auto& item : transaction->GetRequestItems()) {
        CParameterBase* found = nullptr;
        if (item->kind == ItemParameter)
            found = store->GetParameterUnchecked(item->parameterId);
        else if (item->kind == ItemIndexedParameter)
            found = ResolveIndexedParameter(store, item->parameterId, item->indexList.get());
        if (!found || found->GetKind() != KindPrimitive) continue;
        auto* companion = static_cast<CPrimitiveParameter*>(found);
        // The parameter being written is left out even when its value is not marked valid: reading
        // it would replace the very value that is to be sent.
        if (companion->GetId() == parameterId || companion->IsValueValid()) continue;
        if (!m_selector->HasReadCommand(companion->GetId())) continue;
        if (std::find(stale.begin(), stale.end(), companion) == stale.end()) stale.push_back(companion);
    }
    if (stale.empty()) return;

    std::unique_ptr<CStoreSnapshot> before;
    {
        CAutoLock lock(m_parameters->GetLock());
        // The reads below put their whole reply into the store, so its present content is kept for
        // restoring. The lock covers the copying, not the transfers.
        before = std::make_unique<CStoreSnapshot>(store);
    }
    std::set<std::pair<uint32_t, uint32_t>> read;
    for (CPrimitiveParameter* companion : stale) {
        const CCommandIdentifier readIdentifier = GetCommandIdentifierForParameterRead(companion->GetId());
        // Several companions can share a command. If two of them both give command 48, transaction
        // 0, the second insert returns false and the reply to the first read serves both.
        if (read.insert({readIdentifier.GetCommandNumber(), readIdentifier.GetTransactionNumber()}).second)
            ExecuteReadCommand(readIdentifier);
    }
    std::vector<std::pair<CPrimitiveParameter*, std::vector<uint8_t>>> received;
    {
        CAutoLock lock(m_parameters->GetLock());
        for (CPrimitiveParameter* companion : stale) {
            if (!companion->IsValueValid()) continue;
            CValueWrapper* wrapper = companion->GetValueWrapper();
            const uint8_t* bytes = wrapper->GetRawData(CValueWrapper::WholeValue);
            received.emplace_back(companion,
                                  std::vector<uint8_t>(bytes, bytes + wrapper->GetSize(CValueWrapper::WholeValue)));
        }
        // Restore must come before the received values are set, or it would undo them. If
        // companion 21 held 5 and was read as 7, while parameter 22 in the same reply had been
        // changed by the user to 9 and was read as 8, the store ends with 7 for 21 and 9 for 22.
        before->Restore(store);
        for (const auto& value : received) {
            value.first->GetValueWrapper()->SetRawData(value.second.data(), CValueWrapper::WholeValue);
            value.first->SetValueState({true, 4});
        }
    }
    // Observers are told after the lock taken above is released, and only for values whose
    // OnValueReceived returns true.
    for (const auto& value : received)
        if (value.first->OnValueReceived()) store->NotifyObservers(NoticeValueChanged, value.first->GetId());
}

void CCommunicationService::FailTransfer(const CBaseException& caught, int32_t parameterId, bool write)
{
    std::wstring message;
    // Composing the text needs the store and the language texts, and either can throw. The message
    // then stays empty, but the log entry and the rethrow of the original error still follow.
    try {
        IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
        if (store && store->Exists(parameterId)) {
            const std::wstring label = DmLanguageText(store->GetParameter(parameterId)->GetLabel());
            const std::wstring format = DmLanguageText(write ? L"ERROR_WRITING_PARAM"
                                                             : L"COMMUNICATION_SERVICE_ERROR_READING_PARAM");
            message = ToWString(SafeFormat(_bstr_t(format.c_str()), label));
        } else {
            message = ToWString(SafeFormat(_bstr_t(DmLanguageText(L"COMMUNICATION_SERVICE_PARAM_NOT_EXIST").c_str()),
                                           static_cast<int>(parameterId)));
        }
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CCommunicationService::FailTransfer");
    }
    LogError(write ? L"Error writing parameter" : L"Error reading parameter", message);
    // A unit read ahead of a command fails the read that needed it, and that read tells the frame: once.
    if (!m_unitReadGuard) SignalError(message);
    // The whole set goes, not only this id. If ReadDependants has registered 31, 32 and 33 and
    // reading 31 fails, its loop ends there; 32 and 33 would stay covered, and a later
    // RegisterRead could answer false for values that no read is bringing.
    if (m_optimizer) m_optimizer->Clear();
    CBaseException error(caught);
    error.Rethrow(KAVOR_LOCATION(write ? L"CCommunicationService::WriteParameter"
                                       : L"CCommunicationService::ReadParameter"));
}

void CCommunicationService::ReadDependants(int32_t parameterId)
{
    // While this flag is set, ExecutePossiblePreReadActions reads no units. CAutoFlag clears the
    // flag at its end instead of restoring the earlier value, so two scopes on the same flag must
    // not be nested.
    CAutoFlag guard(m_dependantsGuard);
    CPrimitiveParameter* parameter = m_parameters->GetSelectedVirtualMemory()->GetPrimitiveParameter(parameterId);
    if (!parameter->HasDependentParameters()) return;
    std::set<int32_t> toRead;
    for (CPrimitiveParameter* dependant : parameter->GetDependentParameters()) {
        if (!dependant || dependant->GetTransferState() == 1) continue;
        if (!m_optimizer) {
            ReadParameter(dependant->GetId());
        } else if (m_optimizer->RegisterRead(dependant->GetId())) {
            m_optimizer->AddParameter(dependant->GetId());
            toRead.insert(dependant->GetId());
        }
    }
    // Reading starts only after the dependants are registered, because ReadParameter takes its id
    // out of the set when it ends. Say one command delivers 31 and 32: registering 31 covers both,
    // so 32 answers false and the command goes out once. If 31 were read at once, its id would be
    // gone again when 32 is registered, count as new and cause a second transfer.
    for (int32_t id : toRead) ReadParameter(id);
}

void CCommunicationService::HandleCommunicationRequest(CCommunicationRequest* request)
{
    if (!request) return;
    switch (request->kind) {
    case 0:
        ReadParameter(request->parameterId);
        break;
    case 1:
        WriteParameter(request->parameterId, true);
        break;
    default:
        LogError(L"Unknown request", L"CCommunicationService::HandleCommunicationRequest");
        break;
    }
}

CCommandIdentifier CCommunicationService::GetCommandIdentifierForParameterRead(int32_t parameterId)
{
    return m_selector->GetCommandIdentifierForParameter(parameterId, DirectionRead);
}

CCommandIdentifier CCommunicationService::GetCommandIdentifierForParameterWrite(int32_t parameterId)
{
    return m_selector->GetCommandIdentifierForParameter(parameterId, DirectionWrite);
}

// ---- actions ----

bool CCommunicationService::ExecuteAction(EAction action, int32_t parameterId)
{
    // The order follows EAction, whose values serve as the index in the catch block: PostWrite is
    // 3 and picks the fourth text. A new action needs its text in the matching place.
    static const wchar_t* const kLocations[] = {
        L"CCommunicationService::ExecutePreReadAction", L"CCommunicationService::ExecutePostReadAction",
        L"CCommunicationService::ExecutePreWriteAction", L"CCommunicationService::ExecutePostWriteAction"};
    // Nothing to run counts as success, here and for a parameter without actions or with method id
    // 0; a false would make the callers break off the transfer.
    if (!m_operations) return true;
    // An unknown id fails in the store, outside the runner's own handling.
    CParameterBase* parameter = m_parameters->GetSelectedVirtualMemory()->GetParameter(parameterId);
    auto* actions = dynamic_cast<IParameterAction*>(parameter);
    if (!actions) return true;
    int32_t methodId = 0;
    switch (action) {
    case PreRead: methodId = actions->GetPreReadAction(); break;
    case PostRead: methodId = actions->GetPostReadAction(); break;
    case PreWrite: methodId = actions->GetPreWriteAction(); break;
    case PostWrite: methodId = actions->GetPostWriteAction(); break;
    }
    if (methodId == 0) return true;
    try {
        // A method that returns false and one that throws end alike: logged here and answered with
        // false. The callers of RunActionLoop decide what that means for the transfer.
        if (m_operations->ExecuteMethod(methodId, L"")) return true;
        LogError(L"Error executing action", L"Method " + DmFormatSigned(methodId) + L" of parameter " +
                                                DmFormatSigned(parameterId) + L" failed.");
        return false;
    } catch (...) {
        const CBaseException caught = ConvertCaughtException(KAVOR_LOCATION(kLocations[action]));
        LogError(L"Error executing action", ToWString(caught.GetMessage()));
        return false;
    }
}

bool CCommunicationService::ExecutePreReadAction(int32_t id) { return ExecuteAction(PreRead, id); }
bool CCommunicationService::ExecutePostReadAction(int32_t id) { return ExecuteAction(PostRead, id); }
bool CCommunicationService::ExecutePreWriteAction(int32_t id) { return ExecuteAction(PreWrite, id); }
bool CCommunicationService::ExecutePostWriteAction(int32_t id) { return ExecuteAction(PostWrite, id); }

bool CCommunicationService::RunActionLoop(EAction action, CCommand* command, uint32_t transaction, bool requestItems)
{
    if (!command) return true;
    CTransaction* found = command->GetTransaction(transaction);
    if (!found) return true;
    IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
    // The ids first: an action may run a method that changes nothing of the command, but the list is not ours.
    std::vector<int32_t> ids;
    // Read actions go by the reply and write actions by the request, since those lists name the
    // values the command moves.
    const CTransactionItemList& items = requestItems ? found->GetRequestItems() : found->GetResponseItems();
    for (const auto& item : items) {
        if (item->kind == ItemParameter) {
            ids.push_back(item->parameterId);
        } else if (item->kind == ItemIndexedParameter) {
            CParameterBase* element = ResolveIndexedParameter(store, item->parameterId, item->indexList.get());
            if (auto* primitive = dynamic_cast<CPrimitiveParameter*>(element)) ids.push_back(primitive->GetId());
        }
    }
    for (int32_t id : ids)
        if (!ExecuteAction(action, id)) return false;
    return true;
}

void CCommunicationService::ExecutePossiblePreReadActions(CCommand* command, uint32_t transaction)
{
    if (!RunActionLoop(PreRead, command, transaction, false))
        DM_THROW_MESSAGE(L"CCommunicationService::ExecutePossiblePreReadActions", L"Error executing action");
    // Units come only after the actions have succeeded. Both flags bar this step: without
    // m_unitReadGuard the read of a unit could lead back here and set off further unit reads.
    if (!m_dependantsGuard && !m_unitReadGuard) ReadUnitParameters(command, transaction);
}

void CCommunicationService::ReadUnitParameters(CCommand* command, uint32_t transaction)
{
    CTransaction* found = command ? command->GetTransaction(transaction) : nullptr;
    if (!found) return;
    IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
    // Both sets are filled before anything is read, because whether the reply carries a unit is
    // known only after its last item. For a reply of 40, 41 and 42, where 40 has unit 42 and 41
    // has unit 50, carried holds 40, 41 and 42 and units holds 42 and 50, so only 50 is left to
    // read.
    std::set<int32_t> carried;
    std::set<int32_t> units;
    for (const auto& item : found->GetResponseItems()) {
        if (item->kind != ItemParameter) continue;
        carried.insert(item->parameterId);
        if (auto* parameter = dynamic_cast<CPrimitiveParameter*>(store->GetParameterUnchecked(item->parameterId)))
            if (CPrimitiveParameter* unit = parameter->GetUnitParameter()) units.insert(unit->GetId());
    }
    // When a unit read fails, this guard is destroyed as the exception passes through. The flag is
    // therefore clear again by the time the outer ReadParameter reaches FailTransfer, which is
    // what lets that call signal the error.
    CAutoFlag guard(m_unitReadGuard);
    for (int32_t unit : units) {
        if (carried.count(unit)) continue; // the command brings it itself
        if (!m_optimizer) {
            ReadParameter(unit);
        } else if (m_optimizer->RegisterRead(unit)) {
            // Read only when no scheduled or running read delivers it already.
            m_optimizer->AddParameter(unit);
            ReadParameter(unit);
        }
    }
}

void CCommunicationService::ExecutePostReadActions(CCommand* command, uint32_t transaction)
{
    // ExecuteAction has already logged a failing method. The exception carries no error, so
    // ReadParameter ends on it without a signal or a rethrow.
    if (!RunActionLoop(PostRead, command, transaction, false)) throw CBaseException();
}

void CCommunicationService::ExecutePreWriteActions(CCommand* command, uint32_t transaction)
{
    if (!RunActionLoop(PreWrite, command, transaction, true))
        DM_THROW_MESSAGE(L"CCommunicationService::ExecutePreWriteActions", L"Error executing action");
}

void CCommunicationService::ExecutePostWriteActions(CCommand* command, uint32_t transaction)
{
    if (!RunActionLoop(PostWrite, command, transaction, true)) throw CBaseException();
}

// ---- state and failures ----

void CCommunicationService::SetIsCommunicating(bool communicating)
{
    try {
        // The controls hear only of a change, and the flag is set first so that a control asking
        // IsCommunicating during the notice gets the new value.
        const bool changed = m_isCommunicating != communicating;
        m_isCommunicating = communicating;
        if (changed && m_uiManager)
            m_uiManager->NotifyAllControls(NoticeCommunicating, std::wstring(L"<DTMInfo isCommunicating='") +
                                                                    (communicating ? L"1" : L"0") + L"' />");
    } catch (...) {
        // CCommunicatingScope calls this method from its destructor, where an escaping exception
        // would end the program, so a failing notice is caught and logged.
        LogError(L"Unknown Error", L"CCommunicationService::SetIsCommunicating");
    }
}

void CCommunicationService::SignalSyncronizerCommunicationError(const CBaseException& caught)
{
    if (m_commonServices && m_commonServices->GetDeviceModelLogger())
        LogError(L"Error during communication with synchronizer!", ToWString(caught.Format(_bstr_t(L"%s %m %d"))));
    if (m_notification) SignalError(DmLanguageText(L"DEVICE_COMMUNICATION_ERROR"));
    // The cleanup has to precede the throw below: no id stays covered by a read that failed, and
    // the controls see the communication end.
    if (m_optimizer) m_optimizer->Clear();
    SetIsCommunicating(false);
    DM_THROW_MESSAGE(L"CCommunicationService::SignalSyncronizerCommunicationError",
                     L"Error during communication with synchronizer!");
}
