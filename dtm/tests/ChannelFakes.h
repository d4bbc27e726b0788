#pragma once
// The ground of the channel tests: an owner over the real state machine, repository and persistence manager,
// with recorded error messages and publish sequences; container services that reach the bench frame's
// IFdtTopology; scriptable channel handlers that record what reaches them.

#include <functional>
#include <list>
#include <string>
#include <vector>

#include <comutil.h>

#include "FakeChildDtm.h"
#include "FrameContainer.h"
#include "PersistenceFakes.h"
#include "dtm/channels/Channel.h"
#include "dtm/channels/ChannelHandlers.h"
#include "dtm/channels/DTMProxy.h"
#include "dtm/documents/DtmDeviceList.h"
#include "dtm/IChannelOwner.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace channelfakes {

// The frame's container services of the owning DTM: the data-set lock of the persistence fakes, the other
// DTMs from the bench frame's topology (called directly: the bench frame lives in the test's apartment).
class BenchContainerServices : public fakes::FakeContainer {
public:
    IFdtTopology* topology = nullptr;

    IUnknown* GetDTMForSystemTag(const _bstr_t& systemTag) override {
        IUnknown* dtm = nullptr;
        if (topology == nullptr || FAILED(topology->GetDtmForSystemTag(systemTag, &dtm)))
            return nullptr;
        return dtm;
    }
    bool ReleaseDTMForSystemTag(const _bstr_t& systemTag) override {
        VARIANT_BOOL released = VARIANT_FALSE;
        return topology != nullptr && SUCCEEDED(topology->ReleaseDtmForSystemTag(systemTag, &released)) &&
               released == VARIANT_TRUE;
    }
    void GetLinkedDTMs(const _bstr_t& first, const _bstr_t& second, std::list<_bstr_t>& systemTags) override {
        BSTR text = nullptr;
        if (topology == nullptr || FAILED(topology->GetChildNodes(first, second, &text)) || text == nullptr)
            return;
        const _bstr_t answer(text, false);
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(answer, false, GetNullNamespaceManager());
        for (IXMLDOMNodePtr attribute : CXMLUtilities::SelectNodes(IXMLDOMNodePtr(document), L"//DtmSystemTag/@systemTag")) {
            _variant_t value;
            attribute->get_nodeValue(&value);
            systemTags.push_back(_bstr_t(value));
        }
    }
};

// The owning DTM: the real state machine (through the persistence fakes' status), the real persistence manager
// with its repository and data-set lock, recorded SignalError and LockPublishUnlockSequence. Every call is
// counted, so a test can show that a detached channel no longer touches it.
class ChannelOwner : public IChannelOwner {
public:
    fakes::FakeStatus status;
    fakes::FakeNotification notification;
    BenchContainerServices container;
    CPersistenceManager persistence;
    std::wstring systemTag = L"SYS1";
    std::vector<std::wstring> errors;
    int publishSequences = 0;
    int calls = 0;
    bool withContainer = true;
    bool refuseLock = false;  // the data-set lock is refused
    int locks = 0;            // granted data-set locks and releases
    int unlocks = 0;

    ChannelOwner() {
        persistence.Initialize(&status, &notification, &container, nullptr, nullptr);
        status.SetState(DtmState::CommunicationSet, true, L"");
    }
    ~ChannelOwner() override { persistence.ReleaseHeldLock(); }

    bool VerifyCondition(DtmCondition condition) override {
        ++calls;
        return status.VerifyCondition(condition);
    }
    _bstr_t GetTag() override {
        ++calls;
        return status.GetTag();
    }
    _bstr_t GetSystemTag() override {
        ++calls;
        return _bstr_t(systemTag.c_str());
    }
    IContainerServices* GetContainerServices() override {
        ++calls;
        return withContainer ? &container : nullptr;
    }
    void SignalError(const _bstr_t& text) override {
        ++calls;
        errors.push_back(W(text));
    }
    IRepository& GetRepository() override {
        ++calls;
        return persistence.GetRepository();
    }
    bool LockDataSet() override {
        ++calls;
        if (refuseLock)
            return false;
        ++locks;
        return persistence.LockDataSet();
    }
    void UnlockDataSet() override {
        ++calls;
        ++unlocks;
        persistence.UnlockDataSet();
    }
    void LockPublishUnlockSequence() override {
        ++calls;
        ++publishSequences;
    }

    // The repository's text under the channel property key, or "<missing>".
    std::wstring Property(const std::wstring& channelId, const std::wstring& name) {
        try {
            return W(_bstr_t(persistence.GetRepository().GetValue((L"ChannelProperty::" + channelId + L"::" + name).c_str())));
        } catch (const std::runtime_error&) {
            return L"<missing>";
        }
    }
};

// Records every call with its arguments and the cookie; answers with `answer` through the frame's pointer.
class RecordingHandler : public IChannelHandler {
public:
    std::vector<std::wstring> calls;
    VARIANT_BOOL answer = VARIANT_TRUE;

    static std::wstring T(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : L"(null)"; }
    HRESULT Record(const std::wstring& call, VARIANT_BOOL* result, std::uint32_t cookie) {
        calls.push_back(call + L"#" + std::to_wstring(cookie));
        if (result)
            *result = answer;
        return S_OK;
    }
    HRESULT ConnectRequest(IFdtCommunicationEvents*, BSTR a, BSTR b, BSTR c, VARIANT_BOOL* r, std::uint32_t k) override {
        return Record(L"ConnectRequest(" + T(a) + L"," + T(b) + L"," + T(c) + L")", r, k);
    }
    HRESULT DisconnectRequest(BSTR a, BSTR b, VARIANT_BOOL* r, std::uint32_t k) override {
        return Record(L"DisconnectRequest(" + T(a) + L"," + T(b) + L")", r, k);
    }
    HRESULT TransactionRequest(BSTR a, BSTR b, VARIANT_BOOL* r, std::uint32_t k) override {
        return Record(L"TransactionRequest(" + T(a) + L"," + T(b) + L")", r, k);
    }
    HRESULT ScanRequest(BSTR a, VARIANT_BOOL* r, std::uint32_t k) override {
        return Record(L"ScanRequest(" + T(a) + L")", r, k);
    }
    HRESULT ChannelScanRequest(BSTR a, BSTR b, VARIANT_BOOL* r, std::uint32_t k) override {
        return Record(L"ChannelScanRequest(" + T(a) + L"," + T(b) + L")", r, k);
    }
    HRESULT CancelAction(BSTR a, VARIANT_BOOL* r, std::uint32_t k) override {
        return Record(L"CancelAction(" + T(a) + L")", r, k);
    }
    HRESULT Abort(BSTR a, std::uint32_t k) override { return Record(L"Abort(" + T(a) + L")", nullptr, k); }
    HRESULT SequenceBegin(BSTR a, VARIANT_BOOL* r, std::uint32_t k) override {
        return Record(L"SequenceBegin(" + T(a) + L")", r, k);
    }
    HRESULT SequenceEnd(BSTR a, VARIANT_BOOL* r, std::uint32_t k) override {
        return Record(L"SequenceEnd(" + T(a) + L")", r, k);
    }
    HRESULT SequenceStart(BSTR a, VARIANT_BOOL* r, std::uint32_t k) override {
        return Record(L"SequenceStart(" + T(a) + L")", r, k);
    }
};

class RecordingParameterHandler : public IChannelParameterHandler {
public:
    std::vector<std::wstring> calls;
    std::wstring parametersAnswer;  // GetChannelParameters
    bool acceptParameters = true;
    bool acceptChild = true;
    // Run on each device of SetChildrenAddresses (index, node).
    std::function<void(size_t, IXMLDOMNodePtr)> address;
    std::function<void()> inside;  // run inside every call (e.g. the DTM terminates meanwhile)

    void Inside() {
        if (inside)
            inside();
    }
    _bstr_t GetChannelParameters(const _bstr_t& id, const _bstr_t& protocol) override {
        calls.push_back(L"GetChannelParameters(" + W(id) + L"," + W(protocol) + L")");
        Inside();
        return _bstr_t(parametersAnswer.c_str());
    }
    bool SetChannelParameters(const _bstr_t& id, const _bstr_t& protocol, const _bstr_t&) override {
        calls.push_back(L"SetChannelParameters(" + W(id) + L"," + W(protocol) + L")");
        Inside();
        return acceptParameters;
    }
    void OnChildChanged(const _bstr_t& id, CDTMProxy& child, bool added) override {
        calls.push_back(L"OnChildChanged(" + W(id) + L"," + W(child.GetSystemTag()) + L"," + (added ? L"1" : L"0") + L")");
        Inside();
    }
    bool ValidateChild(const _bstr_t& id, CDTMProxy& child, bool adding) override {
        calls.push_back(L"ValidateChild(" + W(id) + L"," + W(child.GetSystemTag()) + L"," + (adding ? L"1" : L"0") + L")");
        Inside();
        return acceptChild;
    }
    void SetChildrenAddresses(const _bstr_t& id, CDtmDeviceList& list) override {
        calls.push_back(L"SetChildrenAddresses(" + W(id) + L"," + std::to_wstring(list.GetCount()) + L")");
        Inside();
        for (size_t i = 0; i < list.GetCount(); ++i)
            if (address)
                address(i, list.GetAt(i).GetNode());
    }
};

}  // namespace channelfakes
