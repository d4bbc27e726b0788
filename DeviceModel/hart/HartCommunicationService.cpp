/*
 * Carries out device commands over the HART access object: a request goes out as hex text, and the
 * reply is checked and spread into the parameters. Reads and writes run through Execute, which
 * repeats ExecuteOnce while the device is busy and then has the status analysed; the read and
 * write wrappers add their actions around that and turn a bad status into an exception. Raw
 * commands take a shorter path without retries or status analysis. Building requests and analysing
 * replies share the parameter memory, so both happen under m_commandLock, which is not held during
 * the exchange itself.
 */
#include "DeviceModel/hart/HartCommunicationService.h"

#include "DeviceModel/BaseLibraryInterfaces.h"
#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/hart/CommunicationOptimizer.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include "dtm/IDTMNotification.h"
#include "dtm/IDTMStatus.h"
#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Logger.h"
#include "foundation/SafeFormat.h"

#include <windows.h>

#include <cwctype>

namespace {
template <typename... Args> std::wstring Fill(const std::wstring& format, const Args&... args)
{
    return ToWString(SafeFormat(_bstr_t(format.c_str()), args...));
}

// The text found under the key is itself the format string, so its placeholders must fit the
// arguments in number and order.
template <typename... Args> std::wstring FillKey(const wchar_t* key, const Args&... args)
{
    return Fill(DmLanguageText(key), args...);
}

// Four uppercase hex digits, zero padded: 1000 becomes 03E8. Only the lower 16 bits are written.
std::wstring Hex4(uint32_t number)
{
    wchar_t text[16];
    swprintf(text, 16, L"%04X", number & 0xFFFFu);
    return text;
}

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Works through the source one character at a time, so the ampersand of an entity just written is
// not escaped again. Single quotes matter in particular, because ReportResponseCode puts the
// result between them.
std::wstring XmlAttribute(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'\'': out += L"&apos;"; break;
        case L'"': out += L"&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

const wchar_t* const kExecuteLocation = L"CHARTCommunicationService::ExecuteCommand";
} // namespace

// ---- access lock ----

CAutoHARTAccessRelease::CAutoHARTAccessRelease(IHartAccess* access, uint32_t timeoutMs) : m_access(access)
{
    // A null access object is reported as the same timeout. When this throws, the destructor does
    // not run, and nothing is held that it would have to give back.
    if (!m_access || !m_access->ObtainOwnership(timeoutMs))
        DM_THROW_MESSAGE(L"CAutoHARTAccessRelease::CAutoHARTAccessRelease", L"Timeout on Device Access object occured.");
    m_held = true;
}

CAutoHARTAccessRelease::~CAutoHARTAccessRelease()
{
    // This also runs during unwinding, where an escaping exception would end the program. Errors
    // from releasing are dropped here, but they do reach a caller of Release().
    try {
        Release();
    } catch (...) {
    }
}

void CAutoHARTAccessRelease::Release()
{
    if (!m_held) return;
    // Cleared before the call, so that a ReleaseOwnership that throws is not tried a second time
    // by the destructor.
    m_held = false;
    m_access->ReleaseOwnership();
}

// ---- service ----

CHARTCommunicationService::CHARTCommunicationService(IParameters* parameters, IDTMNotification* notification,
                                                     IUserDialog* dialog, ICommonServices* commonServices,
                                                     IUIManager* uiManager)
    : CCommunicationService(parameters, notification, dialog, commonServices, uiManager)
{
    // The optimizer is given the assembler's raw pointer, so the assembler has to be created
    // first.
    m_assembler = std::make_unique<CCommandAssembler>(commonServices, parameters, this);
    m_optimizer = std::make_unique<CCommunicationOptimizer>(m_selector.get(), m_assembler.get(), parameters, this);
}

CHARTCommunicationService::~CHARTCommunicationService() = default;

void CHARTCommunicationService::SetBaseLibraryInterfaces(CBaseLibraryInterfaces* interfaces)
{
    if (!interfaces) return;
    // Only the HART flavour of the interfaces replaces the access object; another kind leaves the
    // present one in place. A missing DTM status likewise does not overwrite one set earlier.
    if (auto* hart = dynamic_cast<CHartBaseLibraryInterfaces*>(interfaces)) m_hartAccess = hart->GetHartAccess();
    if (interfaces->GetDTMStatus()) m_dtmStatus = interfaces->GetDTMStatus();
}

void CHARTCommunicationService::Trace(const std::wstring& message, const std::wstring& details)
{
    Log(ModelLogTrace, message, details);
}

void CHARTCommunicationService::HandleCommunicationRequest(CCommunicationRequest* request)
{
    // Kind 2 carries the command as XML in secondText; other kinds, and a null request, go to the
    // base class.
    if (!request || request->kind != 2) {
        CCommunicationService::HandleCommunicationRequest(request);
        return;
    }
    CCommandIdentifierHelper helper;
    bool read = false;
    try {
        read = helper.ReadFromXML(request->secondText);
    } catch (...) {
        // A text that does not load or holds a bad number is logged here and then ends in the same
        // error as a missing element, because read is still false.
        DM_LOG_CURRENT_EXCEPTION(L"CHARTCommunicationService::HandleCommunicationRequest");
    }
    if (!read || !helper.HasCommand() || helper.GetTransactionNumber() == CCommandIdentifierHelper::NoCommand) {
        LogError(L"Command request without a command identifier; nothing is sent", request->secondText);
        return;
    }
    ExecuteCommand(CCommandIdentifier(helper.GetCommandNumber(), helper.GetTransactionNumber()));
}

// ---- identifiers and presets ----

CCommandIdentifier CHARTCommunicationService::GetCommandIdentifierForParameterRead(int32_t parameterId)
{
    return CommandIdentifierFor(parameterId, DirectionRead,
                                L"CHARTCommunicationService::GetCommandIdentifierForParameterRead",
                                L"\nCan't find an identifier to read parameter: %s");
}

CCommandIdentifier CHARTCommunicationService::GetCommandIdentifierForParameterWrite(int32_t parameterId)
{
    return CommandIdentifierFor(parameterId, DirectionWrite,
                                L"CHARTCommunicationService::GetCommandIdentifierForParameterWrite",
                                L"\nCan't find an identifier to write parameter: %s.");
}

// Finds the command for a parameter and writes its preset at once, so asking for an identifier can
// already change the parameter memory. A failure gets the parameter's name appended to its
// details, is logged, and leaves as a CBaseException whatever it was before.
CCommandIdentifier CHARTCommunicationService::CommandIdentifierFor(int32_t parameterId, int32_t direction,
                                                                   const wchar_t* function, const wchar_t* missing)
{
    try {
        CCommandIdentifier identifier = m_selector->GetCommandIdentifierForParameter(parameterId, direction);
        ApplyRequestPreset(identifier);
        return identifier;
    } catch (...) {
        CBaseException error = ConvertCaughtException(KAVOR_LOCATION(function));
        const std::wstring name = m_commonServices ? m_commonServices->GetLookupService()->GetNameForID(parameterId)
                                                   : std::wstring();
        error.SetDetails(_bstr_t((ToWString(error.GetDetails()) + Fill(missing, name)).c_str()));
        DmLog(LOG_LEVEL_ERROR, L"", ToWString(error.GetTrace()), ToWString(error.GetMessage()),
              ToWString(error.GetDetails()));
        throw error;
    }
}

// Writes the preset only if the transaction's request has that parameter as a plain item;
// constants and indexed items do not count. An unknown command or transaction is passed over
// silently. ExecuteOnce calls this under m_commandLock, so no other holder of that lock can change
// the value before it is used.
void CHARTCommunicationService::ApplyRequestPreset(const CCommandIdentifier& identifier)
{
    if (!identifier.HasRequestPreset()) return;
    CCommand* command = m_assembler->GetCommand(identifier.GetCommandNumber());
    CTransaction* transaction = command ? command->GetTransaction(identifier.GetTransactionNumber()) : nullptr;
    if (!transaction) return;
    for (const auto& item : transaction->GetRequestItems()) {
        if (item->kind == ItemParameter && item->parameterId == identifier.GetRequestParameterId()) {
            WriteRequestParameterValue(item->parameterId, identifier.GetRequestParameterValue());
            return;
        }
    }
}

void CHARTCommunicationService::WriteRequestParameterValue(int32_t parameterId, uint32_t value)
{
    CValueWrapper* wrapper =
        m_parameters->GetSelectedVirtualMemory()->GetPrimitiveParameter(parameterId)->GetValueWrapper();
    // The parameter's size picks the setter and narrows the value: 300 written to a one-byte
    // parameter becomes 44 (300 - 256). Three-byte values go through the 32-bit setter, and for
    // sizes outside 1 to 4 nothing is set.
    switch (wrapper->GetSize(CValueWrapper::WholeValue)) {
    case 1: wrapper->SetUInt8(static_cast<uint8_t>(value), CValueWrapper::WholeValue); break;
    case 2: wrapper->SetUInt16(static_cast<uint16_t>(value), CValueWrapper::WholeValue); break;
    case 3:
    case 4: wrapper->SetUInt32(value, CValueWrapper::WholeValue); break;
    default: break;
    }
    wrapper->ApplyWorkingValue();
}

// ---- execution ----

CDataExchangeStatus CHARTCommunicationService::ExecuteCommand(const CCommandIdentifier& identifier)
{
    return Execute(identifier, false);
}

// Runs a transaction to its final status. Transport and reply errors come out as exceptions,
// whereas a bad response code, busy included, is merely returned; CheckTransferStatus turns it
// into an error for reads and writes. The bestEffort flag marks the follow-up read of command 48,
// whose failure must not disturb the command that caused it.
CDataExchangeStatus CHARTCommunicationService::Execute(const CCommandIdentifier& identifier, bool bestEffort)
{
    const uint32_t number = identifier.GetCommandNumber();
    const uint32_t transaction = identifier.GetTransactionNumber();
    Trace(L"Command execution started with Command number:", DmFormatUnsigned(number));
    Trace(L"Command execution started with Transaction number:", DmFormatUnsigned(transaction));
    // Whatever ends the execution (a request that cannot be built included), the controls hear its end.
    CCommunicatingScope communicating(*this, m_uiManager != nullptr);

    // Busy: the same transaction again, 200 ms apart, at most BusyRetryLimit + 1 times; the last status counts.
    CDataExchangeStatus status;
    for (uint32_t retries = 0;; ++retries) {
        status = ExecuteOnce(identifier, bestEffort);
        const bool busy = status.IsCommandResponse() && status.GetStatusByte() == BusyCode;
        if (!busy) {
            if (retries != 0 && status.IsCommandResponse() && status.GetStatusByte() == 0)
                Log(ModelLogWarning,
                    Fill(L"HART Command %d, Transaction %d: Retry of communication successful.",
                         static_cast<int>(number), static_cast<int>(transaction)),
                    L"");
            break;
        }
        // Tested after the exchange: with a limit of 2, the exchanges for retries 0, 1, 2 and 3
        // run, and the fourth busy answer gives up. The loop ends without throwing, so the caller
        // receives the busy status.
        if (retries > BusyRetryLimit) {
            const std::wstring text = FillKey(L"COMMUNICATION_HART_RETRIES_EXCEEDED", number, transaction);
            SignalError(text);
            LogError(text, L"");
            break;
        }
        Log(ModelLogWarning,
            Fill(L"HART Command %d, Transaction %d failed because the device is busy. Retry to communicate.",
                 static_cast<int>(number), static_cast<int>(transaction)),
            L"");
        if (m_busyPauseMs) ::Sleep(m_busyPauseMs);
    }

    // Communication ends before the analysis, which may show a dialog or start a command of its
    // own.
    communicating.End();
    AnalyseDataExchangeStatus(status, identifier);
    // Reached only when ExecuteOnce did not throw, so the count covers failures in a row. A device
    // that answers with an error code still resets it.
    m_consecutiveFailures = 0;
    return status;
}

// One exchange without retries: build the request, send it, check the reply and store its values.
// A status that is neither success nor warning is returned, not thrown. Building the request
// stands outside the try block, so its exceptions go straight to the caller and do not count as
// failed exchanges.
CDataExchangeStatus CHARTCommunicationService::ExecuteOnce(const CCommandIdentifier& identifier, bool bestEffort)
{
    const uint32_t number = identifier.GetCommandNumber();
    std::wstring request;
    {
        // Preset and assembly form one step, since the request is built from parameter values;
        // without the lock another command could change the preset parameter in between. The lock
        // ends with this block, so it is not held while waiting for the device.
        CAutoLock lock(&m_commandLock);
        ApplyRequestPreset(identifier);
        // Numbers above 255 do not fit the command byte. They are sent as command 31 with the real
        // number in front of the data, so a request for 1000 begins with 03E8.
        if (number > 255) request = Hex4(number);
        request += m_assembler->AssembleRequest(number, identifier.GetTransactionNumber());
    }
    if (request.empty())
        Trace(L"No data sent to the device", L"");
    else
        Trace(L"Raw Data Sent to the device", request);

    CDataExchangeStatus status;
    try {
        if (!m_hartAccess) throw CBaseException(KAVOR_LOCATION(kExecuteLocation), ERR_NOT_INITIALIZED);
        CAutoHARTAccessRelease access(m_hartAccess, AccessTimeoutMs);
        if (!m_hartAccess->IsConnected()) m_hartAccess->ConnectWithStoredParameters();
        const uint8_t commandByte = number <= 255 ? static_cast<uint8_t>(number) : 31;
        std::wstring reply = m_hartAccess->DataExchange(commandByte, status, request);
        Trace(status.IsCommandResponse() ? L"Response Code:" : L"Communication Status:",
              DmFormatUnsigned(status.GetStatusByte()));
        Trace(L"Device Status:", DmFormatUnsigned(status.GetDeviceStatus()));
        Trace(L"Raw data received from device", reply);
        // Device access is given up before the reply is parsed, so that others need not wait for
        // the parsing. The destructor covers the paths that throw earlier.
        access.Release();
        StoreDeviceStatus(status.GetDeviceStatus());

        // A warning reply carries the device's data like a successful one.
        if (status.GetStatusByte() != 0 && !IsWarning(status, identifier)) {
            // This also runs for a busy answer, so old values do not pass for current ones between
            // retries. What the status means for the transfer is decided later, by Execute and
            // CheckTransferStatus.
            InvalidateReply(identifier);
        } else {
            if (number > 255) {
                // The reply starts with the expanded number it answers.
                if (reply.size() < 4 || Upper(reply.substr(0, 4)) != Hex4(number))
                    throw CBaseException(KAVOR_LOCATION(kExecuteLocation), ERR_INVALID_COMMUNICATION_DATA,
                                         _bstr_t(L"Mismatch of request and response command number."));
                // Dropped so that the length check and the parser see only the response items:
                // 03E80A1B becomes 0A1B.
                reply.erase(0, 4);
            }
            // An empty reply is complete only for a transaction without response data: otherwise nothing was
            // read, and it fails like any reply shorter than the transaction describes.
            const uint32_t expected = m_assembler->GetExpectedReplyLength(identifier);
            if (!reply.empty() || expected != 0) {
                // Two hex digits make one byte, so 0A1B2C counts as 3.
                const uint32_t actual = static_cast<uint32_t>(reply.size() / 2);
                if (expected != actual) {
                    Log(ModelLogWarning, L"Retrieved data length does not equal the expected data length:",
                        Fill(L"Expected data length:%d, actual data length: %d, response:%s",
                             static_cast<int>(expected), static_cast<int>(actual), reply));
                    // Both kinds of mismatch invalidate first. With 5 bytes expected, a reply of 3
                    // then throws and is never parsed, while a reply of 7 goes on to the parser
                    // below.
                    InvalidateReply(identifier);
                    if (actual < expected)
                        DM_THROW_MESSAGE(kExecuteLocation,
                                         L"Length of data received from device does not match the expected data length");
                }
                // The lock was free during the exchange, so the preset parameter may hold another
                // value by now. Writing it again lets a response item whose index comes from that
                // parameter resolve as it did for the request.
                CAutoLock lock(&m_commandLock);
                ApplyRequestPreset(identifier);
                m_assembler->AnalyseHexStringByteArray(reply, identifier, 0);
            }
        }
    } catch (...) {
        const CBaseException caught = ConvertCaughtException(KAVOR_LOCATION(kExecuteLocation));
        // A read nobody asked for (more status): the status analysis logs its failure, and neither the running
        // transfer, the optimizer nor the frame hears of it.
        if (bestEffort) throw caught;
        // This call always throws, so the return below is reached only after an exchange that went
        // through.
        HandleExchangeFailure(caught, identifier);
    }
    return status;
}

// Cleans up after a failed exchange, then throws the failure on to the caller. Abort and
// invalidation have their own catch blocks: a second error there is logged, and the caller still
// gets the first one.
void CHARTCommunicationService::HandleExchangeFailure(const CBaseException& caught,
                                                      const CCommandIdentifier& identifier)
{
    // The first and second failure are only counted; the third in a row aborts the access and
    // starts the count over.
    if (++m_consecutiveFailures > 2) {
        m_consecutiveFailures = 0;
        try {
            if (m_hartAccess) m_hartAccess->Abort();
        } catch (...) {
            DM_LOG_CURRENT_EXCEPTION(L"CHARTCommunicationService::HandleExchangeFailure");
        }
    }
    DmLog(LOG_LEVEL_ERROR, L"", ToWString(caught.GetTrace()), ToWString(caught.GetMessage()),
          ToWString(caught.GetDetails()));
    if (m_optimizer) m_optimizer->Clear();
    SetIsCommunicating(false);
    try {
        InvalidateReply(identifier);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CHARTCommunicationService::HandleExchangeFailure");
    }
    SignalError(DmLanguageText(L"COMMUNICATION_SERVICE_ERROR_COMM_SYNC"));
    throw caught;
}

void CHARTCommunicationService::InvalidateReply(const CCommandIdentifier& identifier)
{
    // Invalidation comes before the updaters, so that they run against the invalidated values.
    m_assembler->InvalidateResponseParameters(identifier);
    m_parameters->GetSelectedVirtualMemory()->RunUpdaters(true);
}

void CHARTCommunicationService::StoreDeviceStatus(uint8_t deviceStatus)
{
    IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
    // Parameter 0 takes the device status byte; without such a parameter the byte is not stored.
    if (store && store->Exists(0)) store->SetReceivedData(0, &deviceStatus, 1);
}

// ---- analysis ----

CHARTCommand* CHARTCommunicationService::HartCommandOf(const CCommandIdentifier& identifier)
{
    // The result is null for an unknown number as well as for a command of another class, so
    // callers need a single test.
    return dynamic_cast<CHARTCommand*>(m_assembler->GetCommand(identifier.GetCommandNumber()));
}

// Nothing thrown here reaches the caller: the exchange is already done, and a failed follow-up
// read or notification must not turn its status into an error. While m_methodActive is set,
// response codes are neither sent to the controls nor shown.
void CHARTCommunicationService::AnalyseDataExchangeStatus(const CDataExchangeStatus& status,
                                                          const CCommandIdentifier& identifier)
{
    try {
        ReadMoreStatusIfSignalled(status, identifier);
        NotifyCommunicationStatus(status);
        if (!m_methodActive) ReportResponseCode(status, identifier);
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CHARTCommunicationService::AnalyseDataExchangeStatus");
    }
}

void CHARTCommunicationService::ReadMoreStatusIfSignalled(const CDataExchangeStatus& status,
                                                          const CCommandIdentifier& identifier)
{
    // Execute comes back here after command 48 itself, so the first test ends the recursion;
    // without it, a device that keeps bit 0x10 set would be asked again and again. A device status
    // of 0x50 triggers the read, 0x40 does not.
    if (identifier.GetCommandNumber() == 48 || !(status.GetDeviceStatus() & 0x10) || !m_autoReadMoreStatus) return;
    if (!m_assembler->GetCommand(48)) return;
    Execute(CCommandIdentifier(48, 0), true);
}

void CHARTCommunicationService::NotifyCommunicationStatus(const CDataExchangeStatus& status)
{
    // The status byte has two readings. In a command response it is a response code and belongs to
    // ReportResponseCode; otherwise it is a communication error, which is passed on here if it is
    // not 0.
    if (status.IsCommandResponse() || status.GetStatusByte() == 0 || !m_uiManager) return;
    m_uiManager->NotifyAllControls(NoticeCommunicationStatus, DmFormatUnsigned(status.GetStatusByte()));
}

// Tells the controls about a response code and, where its type asks for it, the user. The controls
// get the document for code 0 and for an undeclared code too, the latter with an empty type and
// description.
void CHARTCommunicationService::ReportResponseCode(const CDataExchangeStatus& status,
                                                   const CCommandIdentifier& identifier)
{
    if (!status.IsCommandResponse()) return;
    CHARTCommand* command = HartCommandOf(identifier);
    if (!command || !command->GetTransaction(identifier.GetTransactionNumber())) return;
    const uint32_t code = status.GetStatusByte();
    const uint32_t number = identifier.GetCommandNumber();
    const uint32_t transaction = identifier.GetTransactionNumber();
    CHARTResponseCode* definition = command->GetResponseCode(code);
    if (!definition)
        Log(ModelLogWarning, L"Unknown response code received",
            Fill(L"No response code defined for Command %d Transaction %d. Command response was: %d",
                 static_cast<int>(number), static_cast<int>(transaction), static_cast<int>(code)));

    std::wstring type, description;
    if (definition) {
        type = DmFormatUnsigned(definition->GetType());
        description = DmLanguageText(definition->GetTextKey());
    }
    // Only the description needs escaping, since the other filled-in values are formatted numbers
    // or, for the type, possibly empty.
    const std::wstring document = L"<ResponseCodeInfo commandNumber='" + DmFormatUnsigned(number) +
                                  L"' commandTransaction='" + DmFormatSigned(static_cast<int32_t>(transaction)) +
                                  L"' responseCode='" + DmFormatSigned(static_cast<int32_t>(code)) +
                                  L"' responseCodeType='" + type + L"' responseCodeDescription='" +
                                  XmlAttribute(description) + L"' responseCodeHelp=''/>";
    if (m_uiManager) m_uiManager->NotifyAllControls(NoticeResponseCodeInfo, document);

    // An undeclared code has no type to choose a box by: the transfer's error path reports it.
    if (code == 0 || !definition) return;
    const std::wstring text =
        FillKey(L"HART_COMMUNICATION_SERVICE_RESPONSE_CODE_MESSAGE", number, transaction, static_cast<int>(code),
                description);
    // Busy gets no box, because Execute has already retried and signalled it; its text is still
    // traced.
    if (code != BusyCode) ShowResponseCodeMessage(definition->GetType(), text);
    Log(ModelLogTrace, text, L"");
}

// Type 2 passes without a box, although IsWarning accepts it along with type 1.
void CHARTCommunicationService::ShowResponseCodeMessage(uint32_t type, const std::wstring& text)
{
    int32_t messageType = 0;
    if (type == 1)
        messageType = MessageInformation;
    else if (type >= 3 && type <= 6)
        messageType = MessageStop;
    else
        return;
    if (m_dialog) m_dialog->ShowDialog(messageType, DmLanguageText(L"RESPONSE_CODE"), text, ButtonsOk, DefaultButtonOk);
}

// ---- transfers ----

bool CHARTCommunicationService::IsWarning(const CDataExchangeStatus& status, const CCommandIdentifier& identifier)
{
    const uint32_t code = status.GetStatusByte();
    // Busy is ruled out before the table is consulted, so declaring it with type 1 or 2 cannot
    // make ExecuteOnce parse the reply as data.
    if (!status.IsCommandResponse() || code == 0 || code == BusyCode) return false;
    CHARTCommand* command = HartCommandOf(identifier);
    CHARTResponseCode* definition = command ? command->GetResponseCode(code) : nullptr;
    return definition && (definition->GetType() == 1 || definition->GetType() == 2);
}

// Turns the final status into the outcome of a transfer: success returns, a warning is counted in
// m_warnings and returns, and the rest throws. The message carries the declared text of a response
// code, or a general text for an undeclared code or a communication error.
void CHARTCommunicationService::CheckTransferStatus(const CDataExchangeStatus& status,
                                                    const CCommandIdentifier& identifier)
{
    const uint32_t code = status.GetStatusByte();
    std::wstring description;
    if (!status.IsCommandResponse()) {
        if (code == 0) return;
        description = FillKey(L"HART_COMMUNICATION_STATUS_ERROR", static_cast<int>(code));
    } else {
        if (code == 0) return;
        if (IsWarning(status, identifier)) {
            ++m_warnings;
            return;
        }
        CHARTCommand* command = HartCommandOf(identifier);
        CHARTResponseCode* definition = command ? command->GetResponseCode(code) : nullptr;
        description = definition ? DmLanguageText(definition->GetTextKey())
                                 : DmLanguageText(L"HART_UNDECLARED_RESPONSE_CODE");
    }
    const std::wstring message = FillKey(L"HART_COMMAND_FAILED", identifier.GetCommandNumber(),
                                         identifier.GetTransactionNumber(), static_cast<int>(code), description);
    throw CBaseException(KAVOR_LOCATION(L"CHARTCommunicationService::CheckTransferStatus"), _bstr_t(message.c_str()),
                         _bstr_t(L""));
}

// The check sits before the post-read actions, so they run after a success or a warning but not
// after a failed read. An exception from ExecuteCommand skips them as well.
void CHARTCommunicationService::ExecuteReadCommand(const CCommandIdentifier& identifier)
{
    CCommand* command = m_assembler->GetCommand(identifier.GetCommandNumber());
    ExecutePossiblePreReadActions(command, identifier.GetTransactionNumber());
    const CDataExchangeStatus status = ExecuteCommand(identifier);
    CheckTransferStatus(status, identifier);
    ExecutePostReadActions(command, identifier.GetTransactionNumber());
}

void CHARTCommunicationService::ExecuteWriteCommand(const CCommandIdentifier& identifier)
{
    CCommand* command = m_assembler->GetCommand(identifier.GetCommandNumber());
    ExecutePreWriteActions(command, identifier.GetTransactionNumber());
    const CDataExchangeStatus status = ExecuteCommand(identifier);
    CheckTransferStatus(status, identifier);
    // A warning passes the check above but not this test: the device is marked as modified, and
    // the post-write actions run, only for response code 0.
    if (status.IsCommandResponse() && status.GetStatusByte() == 0) {
        if (m_dtmStatus) m_dtmStatus->SetIsModifiedInDevice(true);
        ExecutePostWriteActions(command, identifier.GetTransactionNumber());
    }
}

// Hands back the reply text as received, and the status through the reference. Unlike ExecuteOnce
// it writes no preset and compares no lengths, and it stores values only for status 0 with a
// non-empty reply.
std::wstring CHARTCommunicationService::ExecuteRawCommand(const CCommandIdentifier& identifier,
                                                          CDataExchangeStatus& status)
{
    const uint32_t number = identifier.GetCommandNumber();
    // The exchange carries an 8-bit number: a larger one would send another command.
    if (number > 255)
        throw CBaseException(KAVOR_LOCATION(L"CHARTCommunicationService::ExecuteRawCommand"), ERR_INVALID_ARGUMENT,
                             _bstr_t(L"A raw command number must not exceed 255."));
    // Opened after the range check, so a refused number does not announce any communication.
    CCommunicatingScope communicating(*this, m_uiManager != nullptr);
    std::wstring request;
    {
        CAutoLock lock(&m_commandLock);
        request = m_assembler->AssembleRequest(number, identifier.GetTransactionNumber());
    }
    std::wstring reply;
    try {
        if (!m_hartAccess)
            throw CBaseException(KAVOR_LOCATION(L"CHARTCommunicationService::ExecuteRawCommand"), ERR_NOT_INITIALIZED);
        // Access is held until the reply has been analysed, whereas ExecuteOnce gives it up before
        // parsing.
        CAutoHARTAccessRelease access(m_hartAccess, RawAccessTimeoutMs);
        if (!m_hartAccess->IsConnected()) m_hartAccess->ConnectWithStoredParameters();
        reply = m_hartAccess->DataExchange(static_cast<uint8_t>(number), status, request);
        StoreDeviceStatus(status.GetDeviceStatus());
        if (status.GetStatusByte() == 0 && !reply.empty()) {
            CAutoLock lock(&m_commandLock);
            m_assembler->AnalyseHexStringByteArray(reply, identifier, 0);
        }
        access.Release();
    } catch (...) {
        const CBaseException caught =
            ConvertCaughtException(KAVOR_LOCATION(L"CHARTCommunicationService::ExecuteRawCommand"));
        // The store registers command names under LookupIdOf, so the name of command 48 is
        // searched as 30048.
        const std::wstring name =
            m_commonServices ? m_commonServices->GetLookupService()->GetNameForID(CCommandStore::LookupIdOf(number))
                             : std::wstring();
        LogError(L"Error reading from device.", Fill(L"Error during execution of command %s; number %u transaction %u \n",
                                                    name, number, identifier.GetTransactionNumber()));
        SignalSyncronizerCommunicationError(caught);
    }
    communicating.End();
    return reply;
}
