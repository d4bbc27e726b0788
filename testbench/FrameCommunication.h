// The bench's stand-in for the frame's communication channel of one DTM: IFdtCommunication in the frame's own
// apartment. It answers through the events object that came with the connect request, as the script says:
// at once inside the call, later from a bench thread, never, refused or failed; the DTM's abort ends the
// connection, and the channel lets go of the events object as a frame does. Data exchanges are answered
// from a table of HART replies by command number, or by a simulated HART device when one is given. Every
// document is recorded.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <cstdint>
#include <thread>
#include <vector>

#include "comkit/comkit.h"
#include "fdt100.h"
#include "FrameLog.h"

namespace SimDevice {
class CSimulatedHartDevice;
}

namespace bench {

enum class Answer {
    Immediately,  // inside the request call
    Later,        // from a bench thread after `laterMs`
    Never,        // accepted, never answered
    Refuse,       // the call answers VARIANT_FALSE
    Fail,         // the call fails with `failure`
};

// One HART reply of the device behind the channel.
struct HartReply {
    std::wstring data;                 // response bytes as hexadecimal text; empty: no CommunicationData
    int responseCode = 0;              // CommandResponse value
    int deviceStatus = 0;
    bool communicationStatus = false;  // answer with CommunicationStatus instead of CommandResponse
    int commandNumber = -1;            // -1 echoes the request's command number
};

struct CommunicationScript {
    Answer connect = Answer::Immediately;
    Answer disconnect = Answer::Immediately;
    Answer transaction = Answer::Immediately;
    HRESULT failure = E_FAIL;
    DWORD laterMs = 50;
    bool upperCaseInvokeId = false;  // answers carry the invoke id in upper case
    // The connection's reference in the connect response; empty: the response has none.
    std::wstring reference = L"5a0c3c1e-7d42-4f3e-9b8a-2f6c1d0e9a11";
    // Connect answers through IFdtCommunicationEvents2 with this connect-response document when not empty.
    std::wstring connectResponseDocument;
    std::wstring connectResponse;      // replaces the built connect response when not empty
    std::wstring disconnectResponse;   // replaces the built disconnect response when not empty
    std::wstring transactionResponse;  // replaces every built data-exchange response when not empty
    std::map<int, HartReply> replies;  // by command number; a missing command answers an empty success
};

// One data exchange as the frame's channel saw it (the demo prints each as a line, testbench/Transcript.h).
struct HartExchange {
    enum Outcome {
        Reply,               // the device answered
        CommunicationError,  // the channel reported a communication error (no answer in time)
        NoAnswer,            // nothing came back
        ConnectionLost,      // the channel told the DTM that the connection is gone
        Refused,             // the channel refused or failed the request
        Scripted,            // the channel answered with the response its script gives for every exchange
    };
    Outcome outcome = Reply;
    int command = -1;
    std::vector<uint8_t> request;  // the request's data bytes
    int firstStatus = 0;           // the response code, or a communication-status byte when bit 7 is set
    int deviceStatus = 0;
    std::vector<uint8_t> reply;    // the reply's data bytes
    double milliseconds = 0;       // from the request reaching the frame to the answer handed to the DTM
};

struct RecordedDocument {
    std::wstring method;    // "Abort", "ConnectRequest", "DisconnectRequest", "TransactionRequest"
    std::wstring invokeId;  // empty for Abort
    std::wstring document;
};

class CFrameCommunication : public comkit::ObjectRoot<CFrameCommunication>,
                            public comkit::Dispatch<IFdtCommunication, &LIBID_Fdt100, 1, 20100> {
public:
    using Interfaces = comkit::InterfaceMap<IFdtCommunication, comkit::Entry<IDispatch, IFdtCommunication>>;

    void SetLog(FrameLog* log) { log_ = log; }
    // The script, changed by a test while no request is under way.
    void SetScript(const CommunicationScript& script);
    CommunicationScript GetScript() const;
    // The device that answers data exchanges instead of the reply table (null: the table again), set while no
    // request is under way; it must outlive its use. Connect requests connect it, abort requests abort it.
    // Its answers decide how the channel answers: a reply (after the device's delay), a communication error,
    // no answer at all, or the connection's abort instead of an answer. A script that refuses or fails
    // transactions, or replaces their response, still does so.
    void SetDevice(SimDevice::CSimulatedHartDevice* device);
    // Called with every data exchange once it is answered (on the channel's thread, or on a bench thread for a
    // later answer); set while no request is under way.
    void SetExchangeObserver(std::function<void(const HartExchange&)> observer);
    std::vector<RecordedDocument> Documents() const;
    void ClearDocuments();
    // GIT cookie of the events object of the last connect request (0 before the first). The frame keeps it
    // as long as it likes, also after the DTM is gone.
    DWORD EventsCookie() const;
    // The frame lets go of the events object it kept. On the channel's own thread (see
    // FrameCommunicationHost::ForgetEvents for other threads).
    void ForgetEvents();
    // The frame keeps the events object for good and never lets go of it (as a frame that leaks it would):
    // the channel takes it out of the GIT, while its apartment still runs, and never releases its own
    // reference. Tests use it to let the DTM's events thread end while the frame holds on: releasing a proxy
    // into an ended apartment can wait for ever under Wine, so nothing of the bench may release it afterwards.
    // On the channel's own thread (see FrameCommunicationHost::AbandonEvents for other threads).
    void AbandonEvents();
    // Waits for the answers sent from bench threads.
    void JoinLaterAnswers();

    // Calls on the kept events object, from any thread with COM.
    static HRESULT SendAbort(DWORD eventsCookie, const std::wstring& reference);
    static HRESULT SendConnectResponse(DWORD eventsCookie, const std::wstring& invokeId, const std::wstring& response);
    static HRESULT SendConnectResponse2(DWORD eventsCookie, const std::wstring& invokeId,
                                        const std::wstring& connectResponse, const std::wstring& response);
    static HRESULT SendTransactionResponse(DWORD eventsCookie, const std::wstring& invokeId,
                                           const std::wstring& response);

    // The responses the channel builds.
    static std::wstring ConnectResponseText(const std::wstring& reference);
    static std::wstring DisconnectResponseText(const std::wstring& reference, bool communicationError);
    static std::wstring DataExchangeResponseText(int commandNumber, const std::wstring& reference,
                                                 const HartReply& reply);
    static std::wstring CommunicationErrorText(const std::wstring& kind);
    static std::wstring FdtVersionDocument(int major, int minor, int release, int build);
    // The value of an attribute in a document's text (first occurrence), empty when absent.
    static std::wstring AttributeIn(const std::wstring& document, const std::wstring& name);

    // IFdtCommunication
    STDMETHODIMP Abort(BSTR abortRequest) override;
    STDMETHODIMP ConnectRequest(IFdtCommunicationEvents* callback, BSTR invokeId, BSTR protocolId, BSTR request,
                                VARIANT_BOOL* result) override;
    STDMETHODIMP DisconnectRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result) override;
    STDMETHODIMP TransactionRequest(BSTR invokeId, BSTR request, VARIANT_BOOL* result) override;
    STDMETHODIMP GetSupportedProtocols(BSTR* protocols) override;
    STDMETHODIMP SequenceBegin(BSTR sequence, VARIANT_BOOL* result) override;
    STDMETHODIMP SequenceStart(BSTR sequence, VARIANT_BOOL* result) override;
    STDMETHODIMP SequenceEnd(BSTR sequence, VARIANT_BOOL* result) override;

    void FinalRelease();

private:
    // A data exchange answered by the device.
    HRESULT AnswerFromDevice(SimDevice::CSimulatedHartDevice& device, const CommunicationScript& script,
                             const std::wstring& invokeId, const std::wstring& request, VARIANT_BOOL* result);
    SimDevice::CSimulatedHartDevice* Device() const;
    std::function<void(const HartExchange&)> ExchangeObserver() const;
    void Record(const wchar_t* method, const std::wstring& invokeId, const std::wstring& document);
    // Runs the answer as the mode says; false for the call's result when refused or failed.
    // The answer is given the events object (in the frame's apartment for an immediate answer, fetched from
    // the GIT on the bench thread for a later one).
    HRESULT Respond(Answer mode, HRESULT failure, DWORD laterMs, VARIANT_BOOL* result,
                    const std::function<HRESULT(IFdtCommunicationEvents* events)>& answer);

    FrameLog* log_ = nullptr;
    mutable std::mutex mutex_;
    CommunicationScript script_;
    SimDevice::CSimulatedHartDevice* device_ = nullptr;
    std::function<void(const HartExchange&)> exchangeObserver_;
    std::vector<RecordedDocument> documents_;
    DWORD eventsCookie_ = 0;
    comkit::ComPtr<IFdtCommunicationEvents> events_;  // the same object, held in the frame's apartment
    std::vector<std::thread> later_;
};

// An STA thread that owns one CFrameCommunication, registered in the GIT, and serves COM calls to it until
// Stop. Neither the DTM's worker nor its events thread.
class FrameCommunicationHost {
public:
    FrameCommunicationHost();
    ~FrameCommunicationHost();
    FrameCommunicationHost(const FrameCommunicationHost&) = delete;
    FrameCommunicationHost& operator=(const FrameCommunicationHost&) = delete;

    // GIT cookie of the channel's IFdtCommunication.
    DWORD Cookie() const { return cookie_; }
    // The channel object itself (for its script and records; its COM methods run on the host's thread).
    CFrameCommunication& Channel() { return *channel_; }
    FrameLog& Log() { return log_; }
    // The channel lets go of the events object it kept, on its own thread; returns when done.
    void ForgetEvents();
    // The channel keeps the events object for good (CFrameCommunication::AbandonEvents), on its own thread;
    // returns when done.
    void AbandonEvents();
    void Stop();

private:
    void Run();
    // Runs one of the channel's events operations on the host's thread and waits for it.
    void OnChannelThread(UINT message);

    FrameLog log_;
    std::thread thread_;
    DWORD threadId_ = 0;
    DWORD cookie_ = 0;
    CFrameCommunication* channel_ = nullptr;
    HANDLE ready_ = nullptr;
};

}  // namespace bench
