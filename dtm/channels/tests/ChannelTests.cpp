// The channel object as the frame uses it: its faces by kind, the call pattern of every forwarding operation,
// identity and path, protocols, communication and fail-safe data, and the channel's detach.

#include "ChannelFixture.h"

#include "foundation/ErrorCodes.h"

using testlog::Has;

namespace {

// The order must match the five flags of the expected column in the next test, which is read by
// the same index.
const IID* const kConditionalFaces[] = {&IID_IFdtCommunication, &IID_IFdtFunctionBlockData, &IID_IFdtChannelSubTopology,
                                        &IID_IFdtChannelSubTopology2, &IID_IFdtChannelScan};

// The kind works as a set of bits. Bit 1 brings all five conditional faces, bit 2 alone only
// communication and function block, and bit 4 adds none: kind 5 is 4 + 1 and offers what kind 1
// does, while kind 4 offers what kind 0 does.
TEST_F(ChannelFixture, OffersItsFacesByKindThroughQueryInterface) {
    struct Case {
        std::uint32_t kind;
        bool expected[5];  // communication, function block, sub-topology, sub-topology 2, scan
    } cases[] = {
        {0, {false, false, false, false, false}}, {1, {true, true, true, true, true}},
        {2, {true, true, false, false, false}},   {3, {true, true, true, true, true}},
        {4, {false, false, false, false, false}}, {5, {true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        channel->Initialize(c.kind, &owner, &handler, &parameterHandler, 77);
        // The answers are collected during the call and checked after it, where the messages can
        // name the kind and the face.
        HRESULT results[5] = {};
        HRESULT always[4] = {};
        ASSERT_EQ(S_OK, AsFrame<IFdtChannel>([&](IFdtChannel* face) {
            const IID* fixed[] = {&IID_IUnknown, &IID_IDispatch, &IID_IChannelConfiguration, &IID_IFdtChannel};
            for (int i = 0; i < 4; ++i) {
                IUnknown* p = nullptr;
                always[i] = face->QueryInterface(*fixed[i], reinterpret_cast<void**>(&p));
                // A successful QueryInterface hands over a reference, which has to be given back
                // at once or the channel would outlive the test.
                if (p) p->Release();
            }
            for (int i = 0; i < 5; ++i) {
                IUnknown* p = nullptr;
                results[i] = face->QueryInterface(*kConditionalFaces[i], reinterpret_cast<void**>(&p));
                if (p) p->Release();
            }
            return S_OK;
        }));
        // These four faces do not depend on the kind; even kind 0 has them.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(S_OK, always[i]) << "kind " << c.kind << " fixed face " << i;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(c.expected[i] ? S_OK : E_NOINTERFACE, results[i]) << "kind " << c.kind << " face " << i;
    }
}

// Looks at a channel that was created but never initialised, then at the null checks of the
// fixture's initialised channel. The calls are made directly on the object, not through AsFrame.
TEST_F(ChannelFixture, FreshChannelIdentityAndItsDirectRefusals) {
    comkit::ComPtr<comkit::Object<CChannel>> fresh;
    ASSERT_EQ(S_OK, comkit::Object<CChannel>::Create(fresh));
    long kind = 0;
    EXPECT_EQ(S_OK, fresh->GetChannelKind(&kind));
    EXPECT_EQ(1, kind);
    BSTR id = nullptr;
    EXPECT_EQ(S_OK, fresh->GetChannelId(&id));
    EXPECT_EQ(L"", Take(id));
    EXPECT_EQ(E_POINTER, fresh->GetChannelKind(nullptr));
    EXPECT_EQ(E_POINTER, fresh->GetChannelId(nullptr));
    _variant_t any(42L);
    EXPECT_EQ(E_NOTIMPL, fresh->ReservedOperation1(any));
    EXPECT_EQ(E_NOTIMPL, fresh->ReservedOperation2(_variant_t(L"text")));
    // Every result argument is checked before anything else.
    EXPECT_EQ(E_POINTER, channel->GetChannelPath(nullptr));
    // The other arguments are null as well. E_POINTER for the missing result shows that neither
    // the protocol nor the handler was looked at first.
    EXPECT_EQ(E_POINTER, channel->ConnectRequest(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, channel->GetSupportedProtocols(nullptr));
    EXPECT_EQ(E_POINTER, channel->SetChildrenAddresses(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, channel->ValidateAddChild(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, channel->GetFailSafeData(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, channel->GetChannelParameters(nullptr, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, channel->SetChannelParameters(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, channel->IsChannelProtected(nullptr));
    EXPECT_EQ(E_POINTER, channel->GetSupportedProtocolsXML(nullptr));
    // Holds for all the null calls above: none of them was forwarded.
    EXPECT_TRUE(handler.calls.empty());
}

// One forwarding operation, called by the frame: its result and the handler call it makes.
struct Forward {
    const char* name;
    const char* location;
    DtmState refusedIn;  // a state in which the state machine refuses the operation
    // The condition as the state machine logs it, in front of the state: "IFdtCommunication::Abort
    // [State:Configured]" for Abort.
    const char* condition;
    // Takes any face of the channel and queries the one it needs. The second argument receives the
    // operation's result and stays untouched by Abort, which has none.
    std::function<HRESULT(IUnknown*, VARIANT_BOOL*)> call;
    // The recorded call ends in "#" and the cookie, so 77 from Initialize must come back unchanged
    // for the entry to match.
    const wchar_t* handlerCall;  // with the cookie
};

// Queries the face, makes the call and releases the face again. When the channel does not offer
// it, the error of QueryInterface is the result, so a missing face fails the caller's S_OK check
// and does not crash.
template <class I, class F>
HRESULT With(IUnknown* unknown, F call) {
    I* face = nullptr;
    HRESULT hr = unknown->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&face));
    if (FAILED(hr)) return hr;
    hr = call(face);
    face->Release();
    return hr;
}

// One row for each operation that the channel passes to its handler, shared by the call-pattern
// test and the detach test. The two ScanRequest operations log the same location but have
// different conditions and handler calls, so they are told apart by those. A new forwarding
// operation gets both tests by a row here.
std::vector<Forward> ForwardingOperations() {
    return {
        {"ScanRequest", "CChannel::ScanRequest", DtmState::Configured, "IFdtChannelSubTopology::ScanRequest",
         [](IUnknown* u, VARIANT_BOOL* r) {
             return With<IFdtChannelSubTopology>(u, [&](IFdtChannelSubTopology* f) { return f->ScanRequest(_bstr_t(L"i1"), r); });
         },
         L"ScanRequest(i1)#77"},
        {"ChannelScan", "CChannel::ScanRequest", DtmState::Running, "IFdtChannelScan::ScanRequest",
         [](IUnknown* u, VARIANT_BOOL* r) {
             // The scan face takes a document besides the invoke id, and the handler entry must
             // show both. This is the one row whose refusing state is Running; the others use
             // Configured.
             return With<IFdtChannelScan>(u, [&](IFdtChannelScan* f) { return f->ScanRequest(_bstr_t(L"i2"), _bstr_t(L"<scan/>"), r); });
         },
         L"ChannelScanRequest(i2,<scan/>)#77"},
        {"CancelAction", "CChannel::CancelAction", DtmState::Configured, "IFdtChannelScan::CancelAction",
         [](IUnknown* u, VARIANT_BOOL* r) {
             return With<IFdtChannelScan>(u, [&](IFdtChannelScan* f) { return f->CancelAction(_bstr_t(L"i3"), r); });
         },
         L"CancelAction(i3)#77"},
        {"Abort", "CChannel::Abort", DtmState::Configured, "IFdtCommunication::Abort",
         [](IUnknown* u, VARIANT_BOOL*) {
             return With<IFdtCommunication>(u, [&](IFdtCommunication* f) { return f->Abort(_bstr_t(L"<abort/>")); });
         },
         L"Abort(<abort/>)#77"},
        {"ConnectRequest", "CChannel::ConnectRequest", DtmState::Configured, "IFdtCommunication::ConnectRequest",
         [](IUnknown* u, VARIANT_BOOL* r) {
             // This is the only row that names a protocol, so the channel must list {hart} before
             // the call can reach the handler.
             return With<IFdtCommunication>(u, [&](IFdtCommunication* f) { return f->ConnectRequest(nullptr, _bstr_t(L"i4"), _bstr_t(L"{hart}"), _bstr_t(L"<connect/>"), r); });
         },
         L"ConnectRequest(i4,{hart},<connect/>)#77"},
        {"DisconnectRequest", "CChannel::DisconnectRequest", DtmState::Configured, "IFdtCommunication::DisconnectRequest",
         [](IUnknown* u, VARIANT_BOOL* r) {
             return With<IFdtCommunication>(u, [&](IFdtCommunication* f) { return f->DisconnectRequest(_bstr_t(L"i5"), _bstr_t(L"<disconnect/>"), r); });
         },
         L"DisconnectRequest(i5,<disconnect/>)#77"},
        {"TransactionRequest", "CChannel::TransactionRequest", DtmState::Configured,
         "IFdtCommunication::TransactionRequest",
         [](IUnknown* u, VARIANT_BOOL* r) {
             return With<IFdtCommunication>(u, [&](IFdtCommunication* f) { return f->TransactionRequest(_bstr_t(L"i6"), _bstr_t(L"<transaction/>"), r); });
         },
         L"TransactionRequest(i6,<transaction/>)#77"},
        {"SequenceBegin", "CChannel::SequenceBegin", DtmState::Configured, "IFdtCommunication::SequenceBegin",
         [](IUnknown* u, VARIANT_BOOL* r) {
             return With<IFdtCommunication>(u, [&](IFdtCommunication* f) { return f->SequenceBegin(_bstr_t(L"s1"), r); });
         },
         L"SequenceBegin(s1)#77"},
        {"SequenceStart", "CChannel::SequenceStart", DtmState::Configured, "IFdtCommunication::SequenceStart",
         [](IUnknown* u, VARIANT_BOOL* r) {
             return With<IFdtCommunication>(u, [&](IFdtCommunication* f) { return f->SequenceStart(_bstr_t(L"s2"), r); });
         },
         L"SequenceStart(s2)#77"},
        {"SequenceEnd", "CChannel::SequenceEnd", DtmState::Configured, "IFdtCommunication::SequenceEnd",
         [](IUnknown* u, VARIANT_BOOL* r) {
             return With<IFdtCommunication>(u, [&](IFdtCommunication* f) { return f->SequenceEnd(_bstr_t(L"s3"), r); });
         },
         L"SequenceEnd(s3)#77"},
    };
}

// Takes each operation through three stages: refused by the state, accepted by the state but
// without a handler, and forwarded. In all three the frame sees S_OK; a refusal shows only in the
// result value and the log.
TEST_F(ChannelFixture, EveryForwardingOperationFollowsTheCallPattern) {
    // Needed by the ConnectRequest row alone. The row asks for {hart}, so the stage with the
    // handler also relies on the comparison ignoring case.
    channel->AddSupportedProtocol(_bstr_t(L"{HART}"), _bstr_t(L"HART"));
    for (const Forward& op : ForwardingOperations()) {
        SCOPED_TRACE(op.name);
        // Enters through IChannelConfiguration, which the channel offers for any kind, and lets
        // the row query its own face from there.
        auto call = [&](VARIANT_BOOL& result) {
            result = VARIANT_TRUE;  // the channel presets it
            return AsFrame<IChannelConfiguration>([&](IChannelConfiguration* c) { return op.call(c, &result); });
        };
        VARIANT_BOOL result;

        // Refused by the state machine: S_OK with FALSE, 525 naming condition and state.
        SetState(op.refusedIn);
        handler.calls.clear();
        // Abort has no result argument, so the variable would keep its preset VARIANT_TRUE and the
        // FALSE checks would fail for it.
        const bool hasResult = std::string(op.name) != "Abort";
        EXPECT_EQ(S_OK, call(result));
        if (hasResult) {
            EXPECT_EQ(VARIANT_FALSE, result);
        }
        std::string log = Log();
        EXPECT_TRUE(Has(log, "Operation rejected by the state machine")) << log;
        // The state name is turned into narrow characters one by one, which is enough for the
        // plain letters of a state name.
        const std::wstring state = W(CDTMStateMachine::StateToString(op.refusedIn));
        const std::string named = std::string(op.condition) + " [State:" + std::string(state.begin(), state.end()) + "]";
        EXPECT_TRUE(Has(log, named.c_str())) << log;
        EXPECT_TRUE(handler.calls.empty());

        // No handler: 528 at the operation's location.
        SetState(DtmState::CommunicationSet);
        // The state now allows the operation, so the missing handler is the only reason left to
        // refuse it.
        channel->Initialize(CHANNEL_KIND_SUBTOPOLOGY, &owner, nullptr, &parameterHandler, 77);
        EXPECT_EQ(S_OK, call(result));
        if (hasResult) {
            EXPECT_EQ(VARIANT_FALSE, result);
        }
        log = Log();
        EXPECT_TRUE(Has(log, "Class is not initialized")) << log;
        EXPECT_TRUE(Has(log, op.location)) << log;

        // With the handler: the frame's arguments and the cookie, the handler's answer through the frame's pointer.
        channel->Initialize(CHANNEL_KIND_SUBTOPOLOGY, &owner, &handler, &parameterHandler, 77);
        EXPECT_EQ(S_OK, call(result));
        // The list was cleared in the first stage and the stage without a handler could add
        // nothing, so this demands exactly one call with exactly these arguments.
        EXPECT_EQ(std::vector<std::wstring>{op.handlerCall}, handler.calls);
        if (hasResult) {
            EXPECT_EQ(VARIANT_TRUE, result);
        }
        EXPECT_TRUE(NoError(Log()));
    }
}

// The path is system tag, slash, channel id. A slash that already ends the system tag is not
// doubled, so "A" and "A/" both give "A/B" with the id "B", and an empty id leaves the slash at
// the end: "A/".
TEST_F(ChannelFixture, ChannelPathJoinsSystemTagAndChannelId) {
    struct Case {
        const wchar_t* systemTag;
        const wchar_t* channelId;
        const wchar_t* path;
    } cases[] = {{L"A", L"B", L"A/B"}, {L"A/", L"B", L"A/B"}, {L"A", L"", L"A/"}};
    for (const auto& c : cases) {
        // Each case has its own channel because an id, once set, cannot be replaced.
        comkit::ComPtr<comkit::Object<CChannel>> fresh;
        ASSERT_EQ(S_OK, comkit::Object<CChannel>::Create(fresh));
        fresh->Initialize(1, &owner, &handler, &parameterHandler, 0);
        fresh->SetChannelId(_bstr_t(c.channelId));
        owner.systemTag = c.systemTag;
        std::wstring path;
        IFdtChannel* face = fresh.Get();
        // AsFrame works on the fixture's channel, so the fresh one is handed to the other
        // apartment directly.
        ASSERT_EQ(S_OK, bench::OnOtherApartment(face, IID_IFdtChannel, [&](IUnknown* p) {
            BSTR text = nullptr;
            HRESULT hr = static_cast<IFdtChannel*>(p)->GetChannelPath(&text);
            path = Take(text);
            return hr;
        }));
        EXPECT_EQ(c.path, path);
        // Cuts the link to the owner before the last reference to this channel goes.
        fresh->Detach();
    }
    // In a state that refuses the call, the path is the empty text with S_OK; the reason goes to
    // the log.
    SetState(DtmState::NewCreated);
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, channel->GetChannelPath(&text));
    EXPECT_EQ(L"", Take(text));
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "IFdtChannel [State:NewCreated]")) << log;
}

// The list of protocols behaves as a plain sequence: entries keep the order in which they were
// added, and the same identifier may be in it twice.
TEST_F(ChannelFixture, SupportedProtocolsKeepOrderAndCompareIgnoringCase) {
    BSTR text = nullptr;
    // Before the first AddSupportedProtocol there is no document to give out: the call fails with
    // 528 (0x210), the text stays null, and no protocol counts as supported.
    EXPECT_EQ(static_cast<HRESULT>(0x80040210), channel->GetSupportedProtocolsXML(&text));
    EXPECT_EQ(nullptr, text);
    EXPECT_FALSE(channel->IsProtocolSupported(L"{anything}"));

    channel->AddSupportedProtocol(_bstr_t(L"{036d1498-387b-11d4-86e1-00e0987270b9}"), _bstr_t(L"HART"));
    channel->AddSupportedProtocol(_bstr_t(L"{other}"), _bstr_t(L"Other"));
    channel->AddSupportedProtocol(_bstr_t(L"{036d1498-387b-11d4-86e1-00e0987270b9}"), _bstr_t(L"HART again"));
    // Letter case does not matter, but the whole identifier has to match: its first part alone, as
    // in the next line, is not found.
    EXPECT_TRUE(channel->IsProtocolSupported(L"{036D1498-387B-11D4-86E1-00E0987270B9}"));
    EXPECT_FALSE(channel->IsProtocolSupported(L"{036D1498}"));

    ASSERT_EQ(S_OK, channel->GetSupportedProtocolsXML(&text));
    // The false makes the _bstr_t take the text over without copying it, so it is freed with the
    // temporary object and must not be used or freed afterwards.
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(_bstr_t(text, false), false, GetNullNamespaceManager());
    auto categories = CXMLUtilities::SelectNodes(IXMLDOMNodePtr(document), L"//fdt:BusCategory");
    ASSERT_EQ(3u, categories.size());
    const wchar_t* names[] = {L"HART", L"Other", L"HART again"};
    // The third entry repeats the identifier of the first under another name. Finding "HART again"
    // in third place proves that it was neither merged with the first nor put in its place.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i], W(CXMLUtilities::GetAttributeValue(categories[i], L"", L"busCategoryName", true)));
        IXMLDOMNodePtr first;
        categories[i]->get_firstChild(&first);
        ASSERT_TRUE(first != nullptr);
        BSTR name = nullptr;
        first->get_nodeName(&name);
        EXPECT_EQ(L"fdt:CommunicationTypeEntry", Take(name));
        EXPECT_EQ(L"supported", W(CXMLUtilities::GetAttributeValue(first, L"", L"communicationType", true)));
    }
}

// Pairs a listed and an unlisted protocol with and without a handler. Without one both end in
// "Class is not initialized", even the unlisted {profibus}, so the handler's presence is tested
// first, then the protocol, and only then is the handler called.
TEST_F(ChannelFixture, ConnectRequestChecksTheProtocolBeforeTheHandler) {
    channel->AddSupportedProtocol(_bstr_t(L"{hart}"), _bstr_t(L"HART"));
    struct Case {
        const wchar_t* protocol;
        bool withHandler;
        VARIANT_BOOL result;
        const char* logged;
        size_t handlerCalls;
    } cases[] = {
        {L"{profibus}", true, VARIANT_FALSE, "Protocol is not supported", 0},
        {L"{HART}", true, VARIANT_TRUE, nullptr, 1},
        {L"{hart}", false, VARIANT_FALSE, "Class is not initialized", 0},
        {L"{profibus}", false, VARIANT_FALSE, "Class is not initialized", 0},
    };
    for (const auto& c : cases) {
        handler.calls.clear();
        channel->Initialize(1, &owner, c.withHandler ? &handler : nullptr, &parameterHandler, 77);
        VARIANT_BOOL result = VARIANT_TRUE;
        ASSERT_EQ(S_OK, AsFrame<IFdtCommunication>([&](IFdtCommunication* com) {
            return com->ConnectRequest(nullptr, _bstr_t(L"id"), _bstr_t(c.protocol), _bstr_t(L"<c/>"), &result);
        }));
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.handlerCalls, handler.calls.size());
        const std::string log = Log();
        if (c.logged) {
            EXPECT_TRUE(Has(log, c.logged)) << log;
            // The log must also name the refused protocol, so that a wrong identifier can be found
            // from it.
            if (std::string(c.logged) == "Protocol is not supported") {
                EXPECT_TRUE(Has(log, "{profibus}")) << log;
            }
        } else {
            EXPECT_TRUE(NoError(log)) << log;
        }
    }
}

// The frame gets a real string in each case: the document when protocols were added, otherwise the
// empty text. Having no protocol is not an error and logs nothing, whereas the refusal in Running
// is logged.
TEST_F(ChannelFixture, GetSupportedProtocolsNeverAnswersNull) {
    struct Case {
        DtmState state;
        bool withProtocol;
        bool document;
        const char* logged;
    } cases[] = {
        {DtmState::Configured, true, true, nullptr},
        {DtmState::Configured, false, false, nullptr},
        {DtmState::Running, true, false, "IFdtCommunication::GetSupportedProtocols [State:Running]"},
    };
    for (const auto& c : cases) {
        comkit::ComPtr<comkit::Object<CChannel>> fresh;
        ASSERT_EQ(S_OK, comkit::Object<CChannel>::Create(fresh));
        fresh->Initialize(2, &owner, &handler, nullptr, 0);
        if (c.withProtocol) fresh->AddSupportedProtocol(_bstr_t(L"{hart}"), _bstr_t(L"HART"));
        SetState(c.state);
        std::wstring answer;
        // Starts as true, so the check below also fails if the call never came as far as looking
        // at the text.
        bool wasNull = true;
        IFdtCommunication* face = fresh.Get();
        ASSERT_EQ(S_OK, bench::OnOtherApartment(face, IID_IFdtCommunication, [&](IUnknown* p) {
            BSTR text = nullptr;
            HRESULT hr = static_cast<IFdtCommunication*>(p)->GetSupportedProtocols(&text);
            // Looked at before Take, whose result is a std::wstring and cannot tell a null text
            // from an empty one.
            wasNull = text == nullptr;
            answer = Take(text);
            return hr;
        }));
        EXPECT_FALSE(wasNull);
        EXPECT_EQ(c.document, answer.find(L"{hart}") != std::wstring::npos) << W(_bstr_t(answer.c_str()));
        if (!c.document) {
            EXPECT_EQ(L"", answer);
        }
        const std::string log = Log();
        if (c.logged) {
            EXPECT_TRUE(Has(log, c.logged)) << log;
        } else {
            EXPECT_TRUE(NoError(log)) << log;
        }
        fresh->Detach();
    }
}

// The read side answers a document with nothing but its root, whatever path is asked for, and the
// write side answers VARIANT_FALSE while the call itself succeeds.
TEST_F(ChannelFixture, FailSafeDataIsAnEmptyDocumentAndSetAnswersFalse) {
    SetState(DtmState::Configured);
    std::wstring document;
    VARIANT_BOOL set = VARIANT_TRUE;
    ASSERT_EQ(S_OK, AsFrame<IFdtFunctionBlockData>([&](IFdtFunctionBlockData* data) {
        BSTR text = nullptr;
        data->GetFailSafeData(_bstr_t(L"anything"), &text);
        document = Take(text);
        return data->SetFailSafeData(_bstr_t(L"<x/>"), &set);
    }));
    EXPECT_EQ(VARIANT_FALSE, set);
    IXMLDOMDocument2Ptr parsed = GetXMLLoader()->LoadFromString(document.c_str(), false, GetNullNamespaceManager());
    IXMLDOMElementPtr root;
    parsed->get_documentElement(&root);
    ASSERT_TRUE(root != nullptr);
    BSTR value = nullptr;
    root->get_nodeName(&value);
    EXPECT_EQ(L"FDT", Take(value));
    root->get_namespaceURI(&value);
    // The root alone carries the schema, and the test below that it has no child is what makes the
    // document empty.
    EXPECT_EQ(L"x-schema:FDTFailSafeDataSchema.xml", Take(value));
    IXMLDOMNodePtr child;
    root->get_firstChild(&child);
    EXPECT_TRUE(child == nullptr);

    // Refused in Running: the null text.
    SetState(DtmState::Running);
    // A pointer that is neither null nor a real string: only a channel that writes the argument
    // can turn it into null. It must never be freed or read.
    BSTR refused = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(S_OK, channel->GetFailSafeData(nullptr, &refused));
    EXPECT_EQ(nullptr, refused);
}

// The frame may hold a channel after its DTM terminated: once detached, the channel answers like a refused one
// and never reaches the old owner or handlers again.
TEST_F(ChannelFixture, DetachedChannelTouchesNeitherOwnerNorHandlers) {
    // The protocol and the id have to be set before Detach, since both calls are refused
    // afterwards. With them in place, the refusals below can only come from the detach.
    channel->AddSupportedProtocol(_bstr_t(L"{hart}"), _bstr_t(L"HART"));
    channel->SetChannelId(_bstr_t(L"CH1"));
    channel->Detach();
    // The set-up has already called the owner, so the number is kept and compared at the end; it
    // need not be 0.
    const int ownerCalls = owner.calls;
    Log();

    for (const Forward& op : ForwardingOperations()) {
        VARIANT_BOOL result = VARIANT_TRUE;
        // The faces can still be queried after Detach. Otherwise With would return the error of
        // QueryInterface and not S_OK.
        EXPECT_EQ(S_OK, AsFrame<IChannelConfiguration>([&](IChannelConfiguration* c) { return op.call(c, &result); }))
            << op.name;
        if (std::string(op.name) != "Abort") {
            EXPECT_EQ(VARIANT_FALSE, result) << op.name;
        }
    }
    BSTR text = nullptr;
    VARIANT_BOOL result = VARIANT_TRUE;
    // The calls that the frame makes still answer S_OK and report the refusal through an empty
    // text or VARIANT_FALSE, just as in a refusing state.
    EXPECT_EQ(S_OK, channel->GetChannelPath(&text));
    EXPECT_EQ(L"", Take(text));
    EXPECT_EQ(S_OK, channel->SetChannelParameters(nullptr, _bstr_t(L"{hart}"), _bstr_t(L"<FDT/>"), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(S_OK, channel->ValidateAddChild(_bstr_t(L"Child"), &result));
    EXPECT_EQ(S_OK, channel->OnAddChild(_bstr_t(L"Child")));
    EXPECT_EQ(S_OK, channel->SetChildrenAddresses(_bstr_t(L"<FDT/>"), &text));
    EXPECT_EQ(L"", Take(text));
    EXPECT_EQ(S_OK, channel->GetSupportedProtocols(&text));
    EXPECT_EQ(L"", Take(text));
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Class is not initialized")) << log;
    EXPECT_TRUE(Has(log, "TAG1")) << log;  // the tag kept from the owner

    // The calls of the channel's own configuration face do not hide the refusal but return 528 as
    // an HRESULT (0x210 is 528), even those that need nothing from the owner's data, such as
    // AddSupportedProtocol.
    const HRESULT notInitialized = static_cast<HRESULT>(0x80040210);
    EXPECT_EQ(notInitialized, channel->SetParameterXML(_bstr_t(L"<FDT/>")));
    EXPECT_EQ(notInitialized, channel->GetParameterXML(&text));
    EXPECT_EQ(notInitialized, channel->IsChannelProtected(&result));
    EXPECT_EQ(notInitialized, channel->SetChannelId(_bstr_t(L"CH2")));
    EXPECT_EQ(notInitialized, channel->GetChannelTag(&text));
    EXPECT_EQ(notInitialized, channel->SetChannelTag(_bstr_t(L"T")));
    EXPECT_EQ(notInitialized, channel->GetSupportedProtocolsXML(&text));
    EXPECT_EQ(notInitialized, channel->AddSupportedProtocol(_bstr_t(L"{x}"), _bstr_t(L"X")));

    // Covers the whole sequence above: one call to the owner from any of these operations would
    // change the count.
    EXPECT_EQ(ownerCalls, owner.calls);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_TRUE(parameterHandler.calls.empty());
}

}  // namespace

namespace {

// A protocols document that the frame's schema refuses is still handed out (and logged); the channel's own
// protocol test then refuses every protocol, since it loads the document with validation.
TEST_F(ChannelFixture, ProtocolsRefusedByTheSchemaAreHandedOutButSupportNothing) {
    channel->AddSupportedProtocol(_bstr_t(L"{hart}"), _bstr_t(L"HART"));
    CTempFolder folder(L"protocols");
    // The schema allows an FDT element without any content, so a protocols document with a bus
    // category in it cannot pass.
    folder.Write(L"DTMProtocolsSchema.xml", "<Schema name='DTMProtocolsSchema' xmlns='urn:schemas-microsoft-com:xml-data'>"
                                            "<ElementType name='FDT' content='empty' model='closed'/></Schema>");
    ASSERT_TRUE(GetXMLLoader()->AddSchemas(folder.Path().c_str(), {L"DTMProtocolsSchema.xml"}));
    BSTR text = nullptr;
    EXPECT_EQ(S_OK, channel->GetSupportedProtocolsXML(&text));
    // The refusal costs only a log entry here: the caller still gets the full text with the
    // protocol in it.
    EXPECT_NE(std::wstring::npos, Take(text).find(L"{hart}"));
    EXPECT_TRUE(Has(Log(), "Invalid XML format"));

    VARIANT_BOOL result = VARIANT_TRUE;
    // The same {hart} that was just handed out is not accepted, because the protocol test cannot
    // load the document it would search.
    EXPECT_EQ(S_OK, channel->ConnectRequest(nullptr, _bstr_t(L"id"), _bstr_t(L"{hart}"), _bstr_t(L"<c/>"), &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_TRUE(Has(Log(), "Invalid XML format"));
    // The loader is shared with the other tests, so a schema left in its cache would go on
    // refusing their protocol documents. The checks since AddSchemas are all EXPECT, which do not
    // leave the test early, so this line is reached even when one fails.
    GetXMLLoader()->ReleaseSchemaCache();
}

}  // namespace
