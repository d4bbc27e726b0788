// The channel's parameter document and its properties in the data set: ids, tags, protection, the frame's
// channel-parameter calls and what stays unchanged when a call fails.

#include "ChannelFixture.h"

using testlog::Has;

namespace {

// Failure HRESULTs of FACILITY_ITF with the error number in the low word: 0x210 is 528, 0x241 is
// 577 and 0x20E is 526.
const HRESULT kNotInitialized = static_cast<HRESULT>(0x80040210);
const HRESULT kProtected = static_cast<HRESULT>(0x80040241);
const HRESULT kInvalidXml = static_cast<HRESULT>(0x8004020E);

// The id and tag are pasted in unescaped, so they must not hold quotes or markup. The extra
// attributes follow the closing quote of the id directly and therefore have to begin with a blank,
// as in " extra='kept'".
std::wstring ChannelDocument(const std::wstring& id, const std::wstring& tag, const std::wstring& more = L"") {
    return L"<FDT xmlns='x-schema:FDTBasicChannelParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
           L"<FDTChannelType><fdt:VersionInformation name=''/></FDTChannelType>"
           L"<FDTBasicChannel fdt:tag='" + tag + L"' fdt:id='" + id + L"'" + more + L"/></FDT>";
}

std::wstring Attribute(const std::wstring& document, const wchar_t* xpath) {
    IXMLDOMDocument2Ptr parsed = GetXMLLoader()->LoadFromString(document.c_str(), false, GetFdtCommonNamespaceManager());
    IXMLDOMNodePtr node;
    parsed->selectSingleNode(_bstr_t(xpath), &node);
    if (node == nullptr) return L"<none>";
    _variant_t value;
    node->get_nodeValue(&value);
    return W(_bstr_t(value));
}

class ChannelParameters : public ChannelFixture {
protected:
    // Adds the channel-assignment flag, under which the protection and the frame application tag
    // count, and then fixes the id. A channel takes its id once, so a second call with another id
    // would not rename it.
    void Assigned(const wchar_t* id = L"CH1") {
        channel->Initialize(CHANNEL_KIND_SUBTOPOLOGY | CHANNEL_KIND_CHANNEL_ASSIGNMENT, &owner, &handler,
                            &parameterHandler, 77);
        channel->SetChannelId(_bstr_t(id));
    }
    std::wstring ParameterXML() {
        BSTR text = nullptr;
        // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
        // returns void.
        EXPECT_EQ(S_OK, channel->GetParameterXML(&text));
        return Take(text);
    }
    // SetChannelParameters as the frame calls it.
    VARIANT_BOOL SetChannelParameters(const std::wstring& protocol, const std::wstring& parameters) {
        // Preset to the opposite of a refusal, so that a VARIANT_FALSE in the answer must have
        // been written by the call.
        VARIANT_BOOL result = VARIANT_TRUE;
        EXPECT_EQ(S_OK, AsFrame<IFdtChannel>([&](IFdtChannel* face) {
            return face->SetChannelParameters(_bstr_t(L"FDT"), _bstr_t(protocol.c_str()), _bstr_t(parameters.c_str()),
                                              &result);
        }));
        return result;
    }
    std::wstring GetChannelParameters(const std::wstring& protocol) {
        std::wstring answer;
        EXPECT_EQ(S_OK, AsFrame<IFdtChannel>([&](IFdtChannel* face) {
            BSTR text = nullptr;
            HRESULT hr = face->GetChannelParameters(_bstr_t(L"FDT"), _bstr_t(protocol.c_str()), &text);
            answer = Take(text);
            return hr;
        }));
        return answer;
    }
};

// Goes through the life of the id: without one the parameter document can be neither read nor
// written, the first one is taken for good, and the stored properties are looked up under it.
TEST_F(ChannelParameters, ChannelIdIsSetOnceAndKeysTheProperties) {
    BSTR text = nullptr;
    EXPECT_EQ(kNotInitialized, channel->GetParameterXML(&text));
    EXPECT_EQ(kNotInitialized, channel->SetParameterXML(_bstr_t(ChannelDocument(L"X", L"T").c_str())));

    // A tag set before the id is stored under the empty id and not seen afterwards.
    EXPECT_EQ(S_OK, channel->SetChannelTag(_bstr_t(L"Early")));
    EXPECT_EQ(L"Early", owner.Property(L"", L"tag"));

    EXPECT_EQ(S_OK, channel->SetChannelId(_bstr_t(L"CH1")));
    // Setting the id gives CH1 the default tag. The property name holds the id, so "Early" under
    // the empty id and "CHANNEL_TAG" under CH1 are two separate entries.
    EXPECT_EQ(L"CHANNEL_TAG", owner.Property(L"CH1", L"tag"));
    EXPECT_EQ(S_OK, channel->GetChannelTag(&text));
    EXPECT_EQ(L"CHANNEL_TAG", Take(text));

    // Repeating the same id is silent. A different one also answers S_OK but is only logged with
    // its text, and the id stays CH1.
    EXPECT_EQ(S_OK, channel->SetChannelId(_bstr_t(L"CH1")));
    EXPECT_TRUE(NoError(Log()));
    EXPECT_EQ(S_OK, channel->SetChannelId(_bstr_t(L"CH2")));
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Channel ID ignored. Already set!")) << log;
    EXPECT_TRUE(Has(log, "CH2")) << log;
    channel->GetChannelId(&text);
    EXPECT_EQ(L"CH1", Take(text));

    const std::wstring document = ParameterXML();
    EXPECT_EQ(L"CH1", Attribute(document, L"/FDT/*/@fdt:id"));
    EXPECT_EQ(L"CHANNEL_TAG", Attribute(document, L"/FDT/*/@fdt:tag"));
    // Without the channel-assignment flag neither protection nor frame application tag appear.
    EXPECT_EQ(L"<none>", Attribute(document, L"//@protectedByChannelAssignment"));
    VARIANT_BOOL isProtected = VARIANT_TRUE;
    EXPECT_EQ(S_OK, channel->IsChannelProtected(&isProtected));
    EXPECT_EQ(VARIANT_FALSE, isProtected);
}

// The document's tag, protection and frame application tag go into the data set under the
// channel's own id. A foreign id is no reason to refuse here, whereas SetChannelParameters turns
// down a document with another id.
TEST_F(ChannelParameters, SetParameterXmlStoresTheDocumentsProperties) {
    Assigned();
    EXPECT_EQ(S_OK, channel->SetParameterXML(_bstr_t(
                        ChannelDocument(L"other-id", L"Pump 7", L" protectedByChannelAssignment='false'"
                                                                 L" frameApplicationTag='FA 1'").c_str())));
    EXPECT_EQ(L"Pump 7", owner.Property(L"CH1", L"tag"));
    // The protection is stored in one normal form: the document's 'false' becomes "0", and 'true'
    // or '1' would become "1".
    EXPECT_EQ(L"0", owner.Property(L"CH1", L"protectedByChannelAssignment"));
    EXPECT_EQ(L"FA 1", owner.Property(L"CH1", L"frameApplicationTag"));
    const std::wstring document = ParameterXML();
    EXPECT_EQ(L"CH1", Attribute(document, L"/FDT/*/@fdt:id"));  // the channel's own id wins
    EXPECT_EQ(L"FA 1", Attribute(document, L"//@frameApplicationTag"));

    // A protected channel refuses without reading the text.
    owner.persistence.GetRepository().SetValue(L"ChannelProperty::CH1::protectedByChannelAssignment", _variant_t(L"1"));
    // Text that is not XML would give kInvalidXml if it were parsed, so kProtected shows that the
    // protection is tested first.
    EXPECT_EQ(kProtected, channel->SetParameterXML(_bstr_t(L"not even XML")));
    EXPECT_EQ(L"Pump 7", owner.Property(L"CH1", L"tag"));
}

// Runs the spellings of the protection attribute: 'true' and '1' are stored as "1", 'false' and a
// missing attribute as "0", and a value such as 'yes' fails the whole call.
TEST_F(ChannelParameters, ProtectionValuesAndTheirFailures) {
    struct Case {
        const wchar_t* attribute;  // extra attribute text of the document
        const wchar_t* stored;     // stored protection, or nullptr when the call fails
    } cases[] = {
        {L" protectedByChannelAssignment='true'", L"1"},
        {L" protectedByChannelAssignment='1'", L"1"},
        {L" protectedByChannelAssignment='false'", L"0"},
        {L"", L"0"},
        {L" protectedByChannelAssignment='yes' marker='refused'", nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(W(_bstr_t(c.attribute)));
        // A fresh channel with an id of its own, so each case has its own repository entries.
        channel->Detach();
        // The old channel was detached first, so it has let go of the owner and handlers before
        // its pointer is reused. The new one is needed because an id cannot be changed: the cases
        // run as P1 to P5.
        ASSERT_EQ(S_OK, comkit::Object<CChannel>::Create(channel));
        const std::wstring id = L"P" + std::to_wstring(++index);
        Assigned(id.c_str());
        channel->SetChannelTag(_bstr_t(L"Before"));
        // Taken after the tag is set, so it is the full document to compare with once a call has
        // been refused.
        const std::wstring before = ParameterXML();
        // The id matches the channel's and the tag is valid, which leaves the protection value as
        // the only reason for a refusal. The tag "After" would betray a write made before that
        // value was checked.
        const HRESULT hr = channel->SetParameterXML(_bstr_t(ChannelDocument(id, L"After", c.attribute).c_str()));
        if (c.stored) {
            EXPECT_EQ(S_OK, hr);
            EXPECT_EQ(c.stored, owner.Property(id, L"protectedByChannelAssignment"));
            EXPECT_EQ(L"After", owner.Property(id, L"tag"));
        } else {
            // Nothing changes: neither the repository (no half-written tag) nor the document.
            EXPECT_EQ(kInvalidXml, hr);
            EXPECT_EQ(L"Before", owner.Property(id, L"tag"));
            EXPECT_EQ(L"0", owner.Property(id, L"protectedByChannelAssignment"));
            // The refused document's own value is nowhere in the document the channel gives out.
            const std::wstring after = ParameterXML();
            // The marker attribute occurs in the refused document alone, so finding it here would
            // mean that the channel had kept that document.
            EXPECT_EQ(L"<none>", Attribute(after, L"//@marker")) << after;
            EXPECT_EQ(L"<none>", Attribute(after, L"//@protectedByChannelAssignment")) << after;
            EXPECT_EQ(before, after);
        }
        // Reading the log also empties it, so the messages of one case cannot reach the checks of
        // the next.
        Log();
    }
}

// A document is accepted first, and then two bad ones are refused: one for the slash in its tag,
// one because it does not parse. Both must leave the accepted document and the stored tag as they
// were.
TEST_F(ChannelParameters, SetParameterXmlWithSlashInTagKeepsTheOldDocument) {
    channel->SetChannelId(_bstr_t(L"CH1"));
    ASSERT_EQ(S_OK, channel->SetParameterXML(_bstr_t(ChannelDocument(L"CH1", L"Good", L" extra='kept'").c_str())));
    EXPECT_EQ(kInvalidXml, channel->SetParameterXML(_bstr_t(ChannelDocument(L"CH1", L"A/B").c_str())));
    EXPECT_EQ(kInvalidXml, channel->SetParameterXML(_bstr_t(L"<FDT><broken")));
    const std::wstring document = ParameterXML();
    // The extra attribute is not a stored property, so it can only come from the accepted document
    // itself. This shows that the document is kept whole and not rebuilt from the data set.
    EXPECT_EQ(L"kept", Attribute(document, L"//@extra"));
    EXPECT_EQ(L"Good", owner.Property(L"CH1", L"tag"));
    const std::string log = Log();
    EXPECT_TRUE(Has(log, "Tag contains an invalid character")) << log;
    EXPECT_TRUE(Has(log, "A/B")) << log;
}

// Follows the sources of the answer: without a parameter handler the channel answers from its own
// document or a template, with one the handler's text decides. Initialize is called again to swap
// the handler, and the id, tag and protocols set before it stay valid.
TEST_F(ChannelParameters, GetChannelParametersAnswersHandlerDocumentOrTemplate) {
    channel->SetChannelId(_bstr_t(L"CH1"));
    channel->SetChannelTag(_bstr_t(L"Stored"));
    channel->AddSupportedProtocol(_bstr_t(L"{hart}"), _bstr_t(L"HART"));
    Log();

    // Without handler, a protocol the channel does not list: the template with the stored tag, and a warning.
    channel->Initialize(1, &owner, &handler, nullptr, 77);
    std::wstring answer = GetChannelParameters(L"{profibus}");
    EXPECT_EQ(L"Stored", Attribute(answer, L"/FDT/*/@fdt:tag"));
    EXPECT_EQ(L"CH1", Attribute(answer, L"/FDT/*/@fdt:id"));
    std::string log = Log();
    EXPECT_TRUE(Has(log, "Protocol is not supported. Did you forget to call AddSupportedProtocol()?")) << log;
    EXPECT_TRUE(Has(log, "{profibus}")) << log;

    // A listed protocol: the channel's own document.
    answer = GetChannelParameters(L"{HART}");
    // The protocol was added as {hart} and is asked for as {HART}: the comparison ignores case.
    EXPECT_EQ(L"Stored", Attribute(answer, L"/FDT/*/@fdt:tag"));

    // The handler's marker in any letter case: the empty text; its own text is passed on.
    channel->Initialize(1, &owner, &handler, &parameterHandler, 77);
    parameterHandler.parametersAnswer = L"UnSupported";
    EXPECT_EQ(L"", GetChannelParameters(L"{hart}"));
    parameterHandler.parametersAnswer = L"<own/>";
    EXPECT_EQ(L"<own/>", GetChannelParameters(L"{hart}"));
    // Both questions reached the handler, so the empty answer to the first came from its marker
    // and not from a check before it.
    EXPECT_EQ((std::vector<std::wstring>{L"GetChannelParameters(CH1,{hart})", L"GetChannelParameters(CH1,{hart})"}),
              parameterHandler.calls);

    // Refused in NewCreated: the empty text.
    SetState(DtmState::NewCreated);
    EXPECT_EQ(L"", GetChannelParameters(L"{hart}"));
    log = Log();
    EXPECT_TRUE(Has(log, "IFdtChannel [State:NewCreated]")) << log;
}

// Every check comes before the owner's handler: a handler that answers true may already have applied the
// parameters, so nothing may refuse them after it.
TEST_F(ChannelParameters, SetChannelParametersChecksEverythingBeforeTheHandler) {
    Assigned();
    channel->AddSupportedProtocol(_bstr_t(L"{hart}"), _bstr_t(L"HART"));
    // One row for each way through the call. The field grantLock is what the owner answers to the
    // lock request, handlerAsked tells whether the parameter handler may be reached at all, and
    // logged is the text a refusal must leave behind. Only "accepted" and "handler refuses" get as
    // far as the handler.
    struct Case {
        const char* name;
        std::wstring protocol;
        std::wstring parameters;
        bool grantLock;
        bool handlerAccepts;
        VARIANT_BOOL result;
        bool handlerAsked;
        const char* logged;
    } cases[] = {
        {"accepted", L"{HART}", ChannelDocument(L"CH1", L"New", L" frameApplicationTag='F'"), true, true, VARIANT_TRUE,
         true, nullptr},
        {"other id", L"{hart}", ChannelDocument(L"CH9", L"New"), true, true, VARIANT_FALSE, false, "Invalid XML format"},
        {"protocol", L"{profibus}", ChannelDocument(L"CH1", L"New"), true, true, VARIANT_FALSE, false,
         "Protocol is not supported"},
        {"bad protection", L"{hart}", ChannelDocument(L"CH1", L"New", L" protectedByChannelAssignment='yes'"), true,
         true, VARIANT_FALSE, false, "C++ Exception"},
        {"slash", L"{hart}", ChannelDocument(L"CH1", L"A/B"), true, true, VARIANT_FALSE, false,
         "Tag contains an invalid character"},
        {"lock refused", L"{hart}", ChannelDocument(L"CH1", L"New"), false, true, VARIANT_FALSE, false,
         "DataSet cannot be locked"},
        {"handler refuses", L"{hart}", ChannelDocument(L"CH1", L"New"), true, false, VARIANT_FALSE, true,
         "Channel parameters not accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight into the repository, past the channel, so that each case starts from
        // "Old" whatever the accepted case has stored. The counters and lists below are reset for
        // the same reason.
        owner.persistence.GetRepository().SetValue(L"ChannelProperty::CH1::tag", _variant_t(L"Old"));
        owner.refuseLock = !c.grantLock;
        owner.locks = owner.unlocks = 0;
        owner.errors.clear();
        owner.publishSequences = 0;
        parameterHandler.calls.clear();
        parameterHandler.acceptParameters = c.handlerAccepts;

        EXPECT_EQ(c.result, SetChannelParameters(c.protocol, c.parameters));
        EXPECT_EQ(c.handlerAsked, !parameterHandler.calls.empty());
        // The lock is taken once even in the cases refused for their id, protocol, protection or
        // tag, so those refusals have to give it back too. Only a refused lock leaves both counts
        // at 0.
        EXPECT_EQ(c.grantLock ? 1 : 0, owner.locks);
        EXPECT_EQ(owner.locks, owner.unlocks);  // always unlocked again
        const std::string log = Log();
        if (c.result == VARIANT_TRUE) {
            EXPECT_EQ(L"New", owner.Property(L"CH1", L"tag"));
            EXPECT_EQ(L"F", owner.Property(L"CH1", L"frameApplicationTag"));
            EXPECT_EQ(1, owner.publishSequences);
            EXPECT_TRUE(owner.errors.empty());
            EXPECT_TRUE(NoError(log)) << log;
        } else {
            EXPECT_EQ(L"Old", owner.Property(L"CH1", L"tag"));
            EXPECT_EQ(0, owner.publishSequences);
            // Whatever the reason for the refusal, the owner gets exactly one error event with the
            // same general text. The particular reason stands only in the log.
            EXPECT_EQ(std::vector<std::wstring>{L"Channel parameters not accepted"}, owner.errors);
            EXPECT_TRUE(Has(log, c.logged)) << log;
        }
    }
}

// With no parameter handler nobody can object after the checks, so the parameters are stored at
// once. The second half shows that a refusal by the state machine comes before the lock.
TEST_F(ChannelParameters, SetChannelParametersWithoutHandlerStoresAfterTheChecks) {
    channel->Initialize(1, &owner, &handler, nullptr, 77);
    channel->SetChannelId(_bstr_t(L"CH1"));
    channel->AddSupportedProtocol(_bstr_t(L"{hart}"), _bstr_t(L"HART"));
    EXPECT_EQ(VARIANT_TRUE, SetChannelParameters(L"{hart}", ChannelDocument(L"CH1", L"Direct")));
    EXPECT_EQ(L"Direct", owner.Property(L"CH1", L"tag"));
    // The channel's own document takes the stored tag at its next refresh.
    EXPECT_EQ(L"Direct", Attribute(ParameterXML(), L"/FDT/*/@fdt:tag"));
    // In a refused state nothing is locked, and the error event still goes out.
    SetState(DtmState::NewCreated);
    // The accepted call above has locked once, so the count starts again here.
    owner.locks = 0;
    EXPECT_EQ(VARIANT_FALSE, SetChannelParameters(L"{hart}", ChannelDocument(L"CH1", L"Late")));
    EXPECT_EQ(0, owner.locks);
    // The list was not cleared in between: a single entry also proves that the accepted call
    // raised no error event.
    EXPECT_EQ(std::vector<std::wstring>{L"Channel parameters not accepted"}, owner.errors);
    Log();
}

}  // namespace
