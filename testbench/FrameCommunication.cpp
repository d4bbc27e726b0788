/*
 * Plays the communication side of an FDT frame: it records a DTM's requests and answers them from
 * a script or, for transactions, from a simulated HART device. Connect, disconnect and transaction
 * requests end in Respond, which calls the DTM back at once, from a later thread, or not at all.
 * The DTM's events object arrives with ConnectRequest and is held twice, as a pointer for
 * immediate answers and as a global interface table cookie for other threads. The mutex guards
 * this shared state, but answers and observer calls run without it because they may call back in.
 * The host at the end runs one channel on its own apartment thread, and releases of the events
 * object are sent there.
 */
#include "FrameCommunication.h"

#include <cwctype>

#include "SimulatedHartDevice.h"

namespace bench {

namespace {

// Only the opening tag: each text built on it has to close the FDT element itself. Names without a
// prefix belong to the HART schema, shared data types need the fdt prefix.
const wchar_t* const kHartRoot =
    L"<FDT xmlns='x-schema:FDTHARTCommunicationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>";

// Empty if the table cannot be created. The calling thread must have entered a COM apartment.
comkit::ComPtr<IGlobalInterfaceTable> Git() {
    comkit::ComPtr<IGlobalInterfaceTable> git;
    CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                     reinterpret_cast<void**>(git.GetAddressOf()));
    return git;
}

// Gives a pointer that the calling thread's apartment may use. It is empty for cookie 0 and for a
// cookie revoked meanwhile, which is how callers notice that the connection is gone.
comkit::ComPtr<IFdtCommunicationEvents> EventsOf(DWORD cookie) {
    comkit::ComPtr<IFdtCommunicationEvents> events;
    comkit::ComPtr<IGlobalInterfaceTable> git = Git();
    if (git && cookie != 0)
        git->GetInterfaceFromGlobal(cookie, IID_IFdtCommunicationEvents, reinterpret_cast<void**>(events.GetAddressOf()));
    return events;
}

std::wstring Text(BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Bytes of a hexadecimal text; anything but hexadecimal digits is skipped, an odd last digit dropped.
std::vector<uint8_t> BytesOfHex(const std::wstring& text) {
    std::vector<uint8_t> bytes;
    // -1 means that no first digit is waiting. For "1A 2", 1 waits, A completes 1 * 16 + 10 = 26,
    // the space is skipped, and the 2 is left waiting and dropped.
    int high = -1;
    for (wchar_t c : text) {
        int digit = -1;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return bytes;
}

// Two upper-case digits per byte, high half first, so 10 becomes "0A" and BytesOfHex reads the
// same bytes back.
std::wstring HexOfBytes(const std::vector<uint8_t>& bytes) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

double MillisecondsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Multiplied as a double before dividing, which keeps fractions: 30000 ticks at 10 MHz are 3.0
    // ms.
    return frequency.QuadPart > 0 ? static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart : 0.0;
}

// The command and request bytes of a data-exchange request.
HartExchange ExchangeOf(const std::wstring& request) {
    HartExchange exchange;
    const std::wstring number = CFrameCommunication::AttributeIn(request, L"commandNumber");
    // A missing number becomes -1, which keeps it apart from command 0. Text that is present has
    // to start with a number, since std::stoi throws otherwise.
    exchange.command = number.empty() ? -1 : std::stoi(number);
    exchange.request = BytesOfHex(CFrameCommunication::AttributeIn(request, L"byteArray"));
    return exchange;
}

// Hands an exchange to the channel's observer as its answer is given, with the time it took until then.
class ExchangeReport {
public:
    ExchangeReport(std::function<void(const HartExchange&)> observer, HartExchange exchange)
        : observer_(std::move(observer)), exchange_(std::move(exchange)) {
        // The clock starts with construction, so a report has to be built before the answer is
        // handed to Respond.
        QueryPerformanceCounter(&start_);
    }
    // The report, followed by the answer: what the DTM does with the answer (a notice of the value it took) comes
    // after the exchange has been reported, also for an answer given later from another thread.
    std::function<HRESULT(IFdtCommunicationEvents*)> After(std::function<HRESULT(IFdtCommunicationEvents*)> answer) const {
        // Everything is copied into the returned function: the report is often a temporary that is
        // gone when a later thread gives the answer.
        auto observer = observer_;
        auto exchange = exchange_;
        const LARGE_INTEGER start = start_;
        // Report and answer are one function, so when Respond finds no events object to call,
        // neither happens. It is mutable because the time is filled into its own copy of the
        // exchange.
        return [observer, exchange, start, answer](IFdtCommunicationEvents* events) mutable {
            if (observer) {
                exchange.milliseconds = MillisecondsSince(start);
                observer(exchange);
            }
            return answer(events);
        };
    }
    // A request that gets no answer.
    void Now(HartExchange::Outcome outcome) const {
        if (!observer_)
            return;
        HartExchange exchange = exchange_;
        exchange.outcome = outcome;
        exchange.milliseconds = MillisecondsSince(start_);
        observer_(exchange);
    }

private:
    std::function<void(const HartExchange&)> observer_;
    HartExchange exchange_;
    LARGE_INTEGER start_{};
};

// A COM apartment for a bench thread that calls the DTM.
struct ThreadApartment {
    // The multithreaded apartment needs no message loop, which suits a thread that sleeps. Declare
    // it ahead of any COM pointer on the thread, so that the pointers are released before
    // CoUninitialize.
    ThreadApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ThreadApartment() { CoUninitialize(); }
};

}  // namespace

// A request works with the copy of the script it took, so a change made meanwhile counts from the
// next request on.
void CFrameCommunication::SetScript(const CommunicationScript& script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = script;
}

CommunicationScript CFrameCommunication::GetScript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return script_;
}

// Requests use the pointer after the lock is given back. The device therefore has to outlive the
// requests under way, even once another one is set.
void CFrameCommunication::SetDevice(SimDevice::CSimulatedHartDevice* device) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_ = device;
}

void CFrameCommunication::SetExchangeObserver(std::function<void(const HartExchange&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    exchangeObserver_ = std::move(observer);
}

// Handed out as a copy and called without the lock, so the observer may call the channel itself.
std::function<void(const HartExchange&)> CFrameCommunication::ExchangeObserver() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exchangeObserver_;
}

SimDevice::CSimulatedHartDevice* CFrameCommunication::Device() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

std::vector<RecordedDocument> CFrameCommunication::Documents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return documents_;
}

void CFrameCommunication::ClearDocuments() {
    std::lock_guard<std::mutex> lock(mutex_);
    documents_.clear();
}

// 0 when no events object is registered. The Send functions below take this value.
DWORD CFrameCommunication::EventsCookie() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return eventsCookie_;
}

void CFrameCommunication::ForgetEvents() {
    comkit::ComPtr<IGlobalInterfaceTable> git = Git();
    comkit::ComPtr<IFdtCommunicationEvents> events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (eventsCookie_ != 0 && git)
            git->RevokeInterfaceFromGlobal(eventsCookie_);
        eventsCookie_ = 0;
        // Moved into a local declared outside the locked block, so the channel's reference is
        // released after the mutex is free. That release can run code of the DTM, which may call
        // back into the channel.
        events = std::move(events_);
    }
}

// Differs from ForgetEvents in the channel's own reference: Detach empties the pointer without a
// Release, so that one reference stays on the object.
void CFrameCommunication::AbandonEvents() {
    comkit::ComPtr<IGlobalInterfaceTable> git = Git();
    std::lock_guard<std::mutex> lock(mutex_);
    if (eventsCookie_ != 0 && git)
        git->RevokeInterfaceFromGlobal(eventsCookie_);
    eventsCookie_ = 0;
    (void)events_.Detach();  // kept for good: never released
}

void CFrameCommunication::JoinLaterAnswers() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken out under the lock but joined without it, because an answering thread can need the
        // mutex when the DTM calls back. A thread started during the join lands in the emptied
        // list and waits for the next call.
        threads.swap(later_);
    }
    for (std::thread& t : threads)
        t.join();
}

void CFrameCommunication::Record(const wchar_t* method, const std::wstring& invokeId, const std::wstring& document) {
    {
        // The requests call this before they answer, so a document is in the list by the time the
        // DTM gets its answer.
        std::lock_guard<std::mutex> lock(mutex_);
        documents_.push_back({method, invokeId, document});
    }
    if (log_ == nullptr)
        return;
    // A reader needs no invoke ids and no documents: a data exchange prints as the HART exchange it is once it is
    // answered (the exchange observer), the others by their name.
    const std::wstring name = std::wstring(L"IFdtCommunication::") + method;
    log_->Add(FormatCall(name.c_str(), {Quote(invokeId.c_str()), Quote(document.c_str())}),
              std::wstring(method) == L"TransactionRequest" ? std::wstring() : name);
}

// Turns a mode into what the DTM sees. Fail gives the failure code, Refuse gives S_OK with a false
// result, and the other modes accept with a true result. Never then stops there, so the DTM is
// left waiting. What the answer itself returns is ignored.
HRESULT CFrameCommunication::Respond(Answer mode, HRESULT failure, DWORD laterMs, VARIANT_BOOL* result,
                                     const std::function<HRESULT(IFdtCommunicationEvents* events)>& answer) {
    if (result == nullptr)
        return E_POINTER;
    *result = VARIANT_FALSE;
    if (mode == Answer::Fail)
        return failure;
    if (mode == Answer::Refuse)
        return S_OK;
    *result = VARIANT_TRUE;
    // The answer reaches the DTM inside its own request, before that request has returned, so the
    // result is set first.
    if (mode == Answer::Immediately) {
        comkit::ComPtr<IFdtCommunicationEvents> events;
        {
            // Takes its own reference under the lock and calls without it. The DTM may send its
            // next request or an abort from within the answer: both lock the mutex, and an abort
            // drops events_ while this call still uses the object.
            std::lock_guard<std::mutex> lock(mutex_);
            events = events_;
        }
        if (events)
            answer(events.Get());
    } else if (mode == Answer::Later) {
        // Read before locking, because EventsCookie locks the same mutex, which is not recursive.
        const DWORD cookie = EventsCookie();
        std::lock_guard<std::mutex> lock(mutex_);
        // Captures copies only and not the channel, so the thread depends on nothing but the
        // cookie.
        later_.emplace_back([cookie, laterMs, answer] {
            ThreadApartment apartment;
            Sleep(laterMs);
            // Looked up after the sleep: if the connection was dropped in the meantime the cookie
            // is revoked, and the answer is silently left out.
            comkit::ComPtr<IFdtCommunicationEvents> events = EventsOf(cookie);
            if (events)
                answer(events.Get());
        });
    }
    return S_OK;
}

STDMETHODIMP CFrameCommunication::Abort(BSTR abortRequest) {
    Record(L"Abort", L"", Text(abortRequest));
    // The device learns of the abort before the events object goes. The DTM gets no event for an
    // abort it asked for itself.
    if (SimDevice::CSimulatedHartDevice* device = Device())
        device->Abort();
    // The connection (or the connect not answered yet) is over: the frame lets go of its events object.
    ForgetEvents();
    return S_OK;
}

STDMETHODIMP CFrameCommunication::ConnectRequest(IFdtCommunicationEvents* callback, BSTR invokeId, BSTR protocolId,
                                                 BSTR request, VARIANT_BOOL* result) {
    Record(L"ConnectRequest", Text(invokeId), Text(request));
    {
        comkit::ComPtr<IGlobalInterfaceTable> git = Git();
        std::lock_guard<std::mutex> lock(mutex_);
        // A new connect takes the place of an earlier one, whose registration would otherwise stay
        // in the table with its reference.
        if (eventsCookie_ != 0 && git)
            git->RevokeInterfaceFromGlobal(eventsCookie_);
        eventsCookie_ = 0;
        events_ = callback;
        // Pointer and cookie are both set before Respond runs: an immediate answer takes the
        // pointer, a later one the cookie.
        if (callback != nullptr && git)
            git->RegisterInterfaceInGlobal(callback, IID_IFdtCommunicationEvents, &eventsCookie_);
    }
    (void)protocolId;
    const CommunicationScript script = GetScript();
    SimDevice::CSimulatedHartDevice* device = Device();
    // The device counts as connected in the Never mode too, where only the answer is missing.
    if (device != nullptr && script.connect != Answer::Refuse && script.connect != Answer::Fail)
        device->Connect();
    // With the flag set, an id "ab-1" comes back as "AB-1", so a DTM has to compare ids without
    // regard to case.
    const std::wstring id = script.upperCaseInvokeId ? Upper(Text(invokeId)) : Text(invokeId);
    const std::wstring response =
        script.connectResponse.empty() ? ConnectResponseText(script.reference) : script.connectResponse;
    const std::wstring document = script.connectResponseDocument;
    // A refused or failed connect leaves the frame nothing to answer: it does not keep the events object.
    struct ForgetUnlessAccepted {
        // Its destructor runs after Respond has produced the return value, on whichever path the
        // function is left.
        CFrameCommunication& channel;
        bool accepted;
        ~ForgetUnlessAccepted() {
            if (!accepted)
                channel.ForgetEvents();
        }
    } forget{*this, script.connect != Answer::Refuse && script.connect != Answer::Fail};
    return Respond(script.connect, script.failure, script.laterMs, result,
                   [id, response, document](IFdtCommunicationEvents* events) -> HRESULT {
                       // Without a scripted document the plain response is used, which every
                       // events object offers.
                       if (document.empty())
                           return events->OnConnectResponse(_bstr_t(id.c_str()), _bstr_t(response.c_str()));
                       // The document travels only through the second events interface. A DTM that
                       // does not offer it gets no connect response at all, as Respond ignores the
                       // error returned here.
                       comkit::ComPtr<IFdtCommunicationEvents2> events2;
                       if (FAILED(events->QueryInterface(IID_IFdtCommunicationEvents2,
                                                         reinterpret_cast<void**>(events2.GetAddressOf()))))
                           return E_NOINTERFACE;
                       return events2->OnConnectResponse2(_bstr_t(id.c_str()), _bstr_t(document.c_str()),
                                                          _bstr_t(response.c_str()));
                   });
}

STDMETHODIMP CFrameCommunication::DisconnectRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result) {
    Record(L"DisconnectRequest", Text(invokeId), Text(request));
    const CommunicationScript script = GetScript();
    const std::wstring id = script.upperCaseInvokeId ? Upper(Text(invokeId)) : Text(invokeId);
    // Echoes the reference of the request itself, not the script's. The events object stays held
    // after a disconnect, until the next connect, an abort or the channel's end.
    const std::wstring response = script.disconnectResponse.empty()
                                      ? DisconnectResponseText(AttributeIn(Text(request), L"communicationReference"), false)
                                      : script.disconnectResponse;
    return Respond(script.disconnect, script.failure, script.laterMs, result,
                   [id, response](IFdtCommunicationEvents* events) {
                       return events->OnDisconnectResponse(_bstr_t(id.c_str()), _bstr_t(response.c_str()));
                   });
}

// Picks the source of the answer: a complete scripted response wins, then the device, then the
// script's replies by command number.
STDMETHODIMP CFrameCommunication::TransactionRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result) {
    const std::wstring text = Text(request);
    Record(L"TransactionRequest", Text(invokeId), text);
    const CommunicationScript script = GetScript();
    const std::wstring id = script.upperCaseInvokeId ? Upper(Text(invokeId)) : Text(invokeId);
    std::wstring response = script.transactionResponse;
    SimDevice::CSimulatedHartDevice* device = Device();
    if (device != nullptr && response.empty())
        return AnswerFromDevice(*device, script, id, text, result);
    HartExchange exchange = ExchangeOf(text);
    if (response.empty()) {
        HartReply reply;
        // A command without a scripted reply is answered with a default HartReply.
        auto found = script.replies.find(exchange.command);
        if (found != script.replies.end())
            reply = found->second;
        // A reply may name another command than the one asked. With request 3 and a reply for 1,
        // the response says 1 while the reported exchange still says 3.
        response = DataExchangeResponseText(reply.commandNumber >= 0 ? reply.commandNumber : exchange.command,
                                            AttributeIn(text, L"communicationReference"), reply);
        exchange.reply = BytesOfHex(reply.data);
        exchange.firstStatus = reply.responseCode;
        exchange.deviceStatus = reply.deviceStatus;
    } else {
        // The scripted text is not taken apart, so the outcome tells the observer that the
        // exchange holds no reply bytes.
        exchange.outcome = HartExchange::Scripted;
    }
    const ExchangeReport report(ExchangeObserver(), exchange);
    const HRESULT hr = Respond(script.transaction, script.failure, script.laterMs, result,
                              report.After([id, response](IFdtCommunicationEvents* events) {
                                  return events->OnTransactionResponse(_bstr_t(id.c_str()), _bstr_t(response.c_str()));
                              }));
    // In these modes Respond never calls the answer, and the report tied to it would be lost. It
    // is made here instead, so each transaction is reported once.
    if (script.transaction == Answer::Refuse || script.transaction == Answer::Fail)
        report.Now(HartExchange::Refused);
    else if (script.transaction == Answer::Never)
        report.Now(HartExchange::NoAnswer);
    return hr;
}

// Of the script's transaction modes only Refuse and Fail count here. Whether and when an answer
// comes is otherwise up to the device.
HRESULT CFrameCommunication::AnswerFromDevice(SimDevice::CSimulatedHartDevice& device, const CommunicationScript& script,
                                              const std::wstring& invokeId, const std::wstring& request,
                                              VARIANT_BOOL* result) {
    HartExchange exchange = ExchangeOf(request);
    // The device is not asked, so a refused request leaves its state alone.
    if (script.transaction == Answer::Refuse || script.transaction == Answer::Fail) {
        const HRESULT hr = Respond(script.transaction, script.failure, script.laterMs, result,
                                   [](IFdtCommunicationEvents*) { return S_OK; });
        ExchangeReport(ExchangeObserver(), exchange).Now(HartExchange::Refused);
        return hr;
    }
    const std::wstring reference = AttributeIn(request, L"communicationReference");
    // A request without a command number goes to the device as command 0.
    if (exchange.command < 0)
        exchange.command = 0;
    const SimDevice::Answer answer = device.Transact(static_cast<uint8_t>(exchange.command), exchange.request);
    // The device only names its delay and Respond does the waiting. With a delay of 0 the answer
    // comes inside the request, with 250 it comes from a thread that sleeps 250 ms first.
    const Answer mode = answer.delayMs > 0 ? Answer::Later : Answer::Immediately;
    const std::wstring id = invokeId;
    switch (answer.kind) {
    case SimDevice::Answer::None: {
        // The request is accepted with a true result and then stays unanswered, so the DTM has to
        // notice by its own timeout.
        const HRESULT hr = Respond(Answer::Never, S_OK, 0, result, [](IFdtCommunicationEvents*) { return S_OK; });
        ExchangeReport(ExchangeObserver(), exchange).Now(HartExchange::NoAnswer);
        return hr;
    }
    case SimDevice::Answer::Aborted:
        // The connection is gone: the frame says so instead of answering.
        exchange.outcome = HartExchange::ConnectionLost;
        return Respond(mode, S_OK, answer.delayMs, result,
                       ExchangeReport(ExchangeObserver(), exchange).After([reference](IFdtCommunicationEvents* events) {
                           return events->OnAbort(_bstr_t(reference.c_str()));
                       }));
    case SimDevice::Answer::CommunicationError: {
        // The connection lives on in this case: the DTM gets a transaction response that carries
        // an error in place of data.
        const std::wstring response = CommunicationErrorText(L"timeout");
        exchange.outcome = HartExchange::CommunicationError;
        return Respond(mode, S_OK, answer.delayMs, result,
                       ExchangeReport(ExchangeObserver(), exchange).After([id, response](IFdtCommunicationEvents* events) {
                           return events->OnTransactionResponse(_bstr_t(id.c_str()), _bstr_t(response.c_str()));
                       }));
    }
    case SimDevice::Answer::Reply:
    default: {
        HartReply reply;
        reply.data = HexOfBytes(answer.data);
        reply.responseCode = answer.firstStatus;
        reply.deviceStatus = answer.deviceStatus;
        // In HART the top bit of the first status byte tells a communication error from a response
        // code. 0x08 is sent as a command response of 8, 0x88 as a communication status of 136,
        // with the bit left in the value.
        reply.communicationStatus = (answer.firstStatus & 0x80) != 0;
        // Uses the command byte the device answered with, which may differ from the one requested.
        const std::wstring response = DataExchangeResponseText(answer.commandByte, reference, reply);
        exchange.reply = answer.data;
        exchange.firstStatus = answer.firstStatus;
        exchange.deviceStatus = answer.deviceStatus;
        return Respond(mode, S_OK, answer.delayMs, result,
                       ExchangeReport(ExchangeObserver(), exchange).After([id, response](IFdtCommunicationEvents* events) {
                           return events->OnTransactionResponse(_bstr_t(id.c_str()), _bstr_t(response.c_str()));
                       }));
    }
    }
}

STDMETHODIMP CFrameCommunication::GetSupportedProtocols(BSTR* protocols) {
    // The list is empty, yet no connect is turned down for its protocol: ConnectRequest ignores
    // the protocol id.
    if (protocols == nullptr)
        return E_POINTER;
    *protocols = SysAllocString(L"<FDT><Protocols/></FDT>");
    return S_OK;
}

// Sequences are accepted but group nothing: requests sent between begin and end are answered one
// by one as usual.
STDMETHODIMP CFrameCommunication::SequenceBegin(BSTR, VARIANT_BOOL* result) {
    *result = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CFrameCommunication::SequenceStart(BSTR, VARIANT_BOOL* result) {
    *result = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP CFrameCommunication::SequenceEnd(BSTR, VARIANT_BOOL* result) {
    *result = VARIANT_TRUE;
    return S_OK;
}

void CFrameCommunication::FinalRelease() {
    // Joined first, because the waiting threads find the events object by its cookie. Forgetting
    // it earlier would drop their answers.
    JoinLaterAnswers();
    ForgetEvents();
}

// Sends an abort that no request asked for. Like the other Send functions it needs just the
// cookie, so any thread in a COM apartment can use it, and it goes past script, record and
// observer. The channel keeps its events object afterwards.
HRESULT CFrameCommunication::SendAbort(DWORD eventsCookie, const std::wstring& reference) {
    comkit::ComPtr<IFdtCommunicationEvents> events = EventsOf(eventsCookie);
    return events ? events->OnAbort(_bstr_t(reference.c_str())) : E_POINTER;
}

HRESULT CFrameCommunication::SendConnectResponse(DWORD eventsCookie, const std::wstring& invokeId,
                                                 const std::wstring& response) {
    comkit::ComPtr<IFdtCommunicationEvents> events = EventsOf(eventsCookie);
    return events ? events->OnConnectResponse(_bstr_t(invokeId.c_str()), _bstr_t(response.c_str())) : E_POINTER;
}

HRESULT CFrameCommunication::SendConnectResponse2(DWORD eventsCookie, const std::wstring& invokeId,
                                                  const std::wstring& connectResponse, const std::wstring& response) {
    comkit::ComPtr<IFdtCommunicationEvents> events = EventsOf(eventsCookie);
    comkit::ComPtr<IFdtCommunicationEvents2> events2;
    if (events)
        events.QueryInterface(events2.GetAddressOf());
    // E_NOINTERFACE stands for two cases: the cookie leads to no events object, or the DTM lacks
    // the second interface.
    return events2 ? events2->OnConnectResponse2(_bstr_t(invokeId.c_str()), _bstr_t(connectResponse.c_str()),
                                                 _bstr_t(response.c_str()))
                   : E_NOINTERFACE;
}

HRESULT CFrameCommunication::SendTransactionResponse(DWORD eventsCookie, const std::wstring& invokeId,
                                                     const std::wstring& response) {
    comkit::ComPtr<IFdtCommunicationEvents> events = EventsOf(eventsCookie);
    return events ? events->OnTransactionResponse(_bstr_t(invokeId.c_str()), _bstr_t(response.c_str())) : E_POINTER;
}

std::wstring CFrameCommunication::ConnectResponseText(const std::wstring& reference) {
    std::wstring text = std::wstring(kHartRoot) + L"<ConnectResponse fdt:tag='TAG'";
    // An empty reference leaves the attribute out altogether. The text goes in unescaped, so it
    // must not contain an apostrophe or other markup characters.
    if (!reference.empty())
        text += L" communicationReference='" + reference + L"'";
    return text + L"/></FDT>";
}

std::wstring CFrameCommunication::DisconnectResponseText(const std::wstring& reference, bool communicationError) {
    std::wstring text = std::wstring(kHartRoot) + L"<DisconnectResponse communicationReference='" + reference + L"'";
    if (communicationError)
        text += L" communicationError='busy'";
    return text + L"/></FDT>";
}

std::wstring CFrameCommunication::DataExchangeResponseText(int commandNumber, const std::wstring& reference,
                                                           const HartReply& reply) {
    std::wstring text = std::wstring(kHartRoot) + L"<DataExchangeResponse commandNumber='" +
                        std::to_wstring(commandNumber) + L"' communicationReference='" + reference + L"'>";
    // A reply without data has no data element at all, rather than one with an empty byte array.
    if (!reply.data.empty())
        text += L"<fdt:CommunicationData byteArray='" + reply.data + L"'/>";
    text += L"<Status deviceStatus='" + std::to_wstring(reply.deviceStatus) + L"'>";
    text += reply.communicationStatus ? L"<CommunicationStatus value='" : L"<CommandResponse value='";
    text += std::to_wstring(reply.responseCode) + L"'/></Status></DataExchangeResponse></FDT>";
    return text;
}

// Brings its own root, because the error element belongs to the shared data types and not to the
// HART schema.
std::wstring CFrameCommunication::CommunicationErrorText(const std::wstring& kind) {
    return L"<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><fdt:CommunicationError communicationError='" + kind +
           L"' tag='TAG'/></FDT>";
}

std::wstring CFrameCommunication::FdtVersionDocument(int major, int minor, int release, int build) {
    return L"<FDT xmlns='x-schema:FDTConnectResponseSchema.xml' xmlns:dtmInfo='x-schema:DTMInformationSchema.xml'>"
           L"<ParentVersion><dtmInfo:FDTVersion major='" +
           std::to_wstring(major) + L"' minor='" + std::to_wstring(minor) + L"' release='" +
           std::to_wstring(release) + L"' build='" + std::to_wstring(build) + L"'/></ParentVersion></FDT>";
}

// A plain text search, not a parser: it takes the first match in the document, whichever element
// holds it, and leaves entities as they are. A missing and an empty attribute both give an empty
// text.
std::wstring CFrameCommunication::AttributeIn(const std::wstring& document, const std::wstring& name) {
    size_t at = 0;
    while ((at = document.find(name + L"=", at)) != std::wstring::npos) {
        // The character before must end something else. Looking for "tag" finds fdt:tag= through
        // the colon but skips mytag=.
        const bool separate = at == 0 || document[at - 1] == L' ' || document[at - 1] == L'\t' ||
                              document[at - 1] == L'\n' || document[at - 1] == L':';
        const size_t quote = at + name.size() + 1;
        if (separate && quote < document.size() && (document[quote] == L'"' || document[quote] == L'\'')) {
            // The value ends at the same kind of quote that opened it, so it may contain the other
            // kind.
            const size_t end = document.find(document[quote], quote + 1);
            if (end != std::wstring::npos)
                return document.substr(quote + 1, end - quote - 1);
        }
        // Steps past the rejected match, so the search moves on and ends.
        at += name.size();
    }
    return std::wstring();
}

// ------------------------------------------------------------------------------------------------------------

FrameCommunicationHost::FrameCommunicationHost() {
    // A manual-reset event, created before the thread that sets it. Once it is set, the thread id,
    // the channel and its cookie are filled in and the message queue exists.
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] { Run(); });
    // The channel exists once the thread said so; until then there is nothing to hand out.
    WaitForSingleObject(ready_, INFINITE);
}

FrameCommunicationHost::~FrameCommunicationHost() {
    // The thread has to be over before its event handle is closed.
    Stop();
    CloseHandle(ready_);
}

namespace {
const UINT kForgetEventsMessage = WM_APP + 13;
const UINT kAbandonEventsMessage = WM_APP + 14;
}

// Sent to the channel's thread because the held pointer was received in that thread's apartment
// and is to be released there.
void FrameCommunicationHost::ForgetEvents() { OnChannelThread(kForgetEventsMessage); }

void FrameCommunicationHost::AbandonEvents() { OnChannelThread(kAbandonEventsMessage); }

// Waits for the channel's thread, so calling it on that very thread would never return. Once the
// host is stopped it does nothing.
void FrameCommunicationHost::OnChannelThread(UINT message) {
    if (!thread_.joinable())
        return;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Until the channel's thread has done it: it sets the event, which must not be closed before.
    if (PostThreadMessageW(threadId_, message, 0, reinterpret_cast<LPARAM>(done)))
        WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
}

void FrameCommunicationHost::Stop() {
    if (!thread_.joinable())
        return;
    // WM_QUIT makes GetMessageW return 0, which ends the loop in Run. After the join the thread is
    // no longer joinable, so a second Stop returns at once.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
}

void FrameCommunicationHost::Run() {
    // In a single-threaded apartment, calls from other apartments arrive as messages, so the
    // channel answers them only while the loop below runs.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    threadId_ = GetCurrentThreadId();
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before anyone posts
    {
        // The block makes sure that the channel and the table are released before CoUninitialize.
        comkit::ComPtr<comkit::Object<CFrameCommunication>> channel;
        comkit::Object<CFrameCommunication>::Create(channel);
        channel->SetLog(&log_);
        // A borrowed pointer without a reference of its own, valid until Stop has ended the loop.
        channel_ = channel.Get();
        comkit::ComPtr<IGlobalInterfaceTable> git = Git();
        git->RegisterInterfaceInGlobal(static_cast<IFdtCommunication*>(channel.Get()), IID_IFdtCommunication, &cookie_);
        SetEvent(ready_);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // A message posted to a thread has no window, and DispatchMessageW would drop it.
            // These two are therefore handled here.
            if (message.hwnd == nullptr &&
                (message.message == kForgetEventsMessage || message.message == kAbandonEventsMessage)) {
                if (message.message == kForgetEventsMessage)
                    channel->ForgetEvents();
                else
                    channel->AbandonEvents();
                // Set after the work is done, since the waiting caller closes the handle as soon
                // as it wakes.
                SetEvent(reinterpret_cast<HANDLE>(message.lParam));
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        channel->JoinLaterAnswers();
        // Gives up the table's reference, so that the pointer of this block can be the last one
        // and the channel can end here.
        git->RevokeInterfaceFromGlobal(cookie_);
        channel_ = nullptr;
    }
    CoUninitialize();
}

}  // namespace bench
