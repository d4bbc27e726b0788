#include "dtm/core/OnlineStateObserver.h"

#include "comkit/ComPtr.h"
#include "dtm/core/DTMStateMachine.h"
#include "dtm/IContainerServices.h"
#include "dtm/IDTMStatus.h"
#include "dtm/functions/UIManager.h"
#include "fdt100.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

const wchar_t kTransitionTemplate[] =
    L"<FDT xmlns='x-schema:DTMStateSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml' >\t<DtmStateTransition>"
    L"\t\t<PreviousState fdt:dtmStateMachine='' />\t\t<CurrentState fdt:dtmStateMachine='' />"
    L"</DtmStateTransition></FDT>";

const DtmState kObservedStates[5] = {DtmState::Online, DtmState::CommunicationSet, DtmState::GoingOffline,
                                     DtmState::GoingOnline, DtmState::Configured};

}  // namespace

COnlineStateObserver::COnlineStateObserver()
    : m_containerServices(nullptr), m_tracker(nullptr), m_status(nullptr), m_uiManager(nullptr), m_triggerIds{}
{
}

COnlineStateObserver::~COnlineStateObserver() {}

void COnlineStateObserver::Initialize(CStateTracker* tracker, IContainerServices* containerServices,
                                      IDTMStatus* status, CUIManager* uiManager)
{
    m_tracker = tracker;
    m_containerServices = containerServices;
    m_status = status;
    m_uiManager = uiManager;
    if (m_tracker == nullptr)
        return;
    for (int i = 0; i < 5; ++i)
        m_triggerIds[i] = m_tracker->RegisterStateTrigger(kObservedStates[i], this);
}

void COnlineStateObserver::Terminate()
{
    if (m_tracker == nullptr)
        return;
    for (int i = 0; i < 5; ++i) {
        if (m_triggerIds[i] != 0)
            m_tracker->UnregisterTrigger(m_triggerIds[i]);
        m_triggerIds[i] = 0;
    }
}

_bstr_t COnlineStateObserver::StateName(DtmState state)
{
    switch (state) {
    case DtmState::GoingOffline:
        return _bstr_t(L"goingOffline");
    case DtmState::Online:
        return _bstr_t(L"online");
    case DtmState::GoingOnline:
        return _bstr_t(L"goingOnline");
    case DtmState::CommunicationSet:
        return _bstr_t(L"communicationSet");
    default:
        return _bstr_t(L"");
    }
}

void COnlineStateObserver::OnStateChanged(DtmState oldState, DtmState newState, const _bstr_t& text)
{
    if (oldState != DtmState::Configured && newState != DtmState::Configured && m_status != nullptr) {
        if (m_status->IsFdt121Frame())
            UseIDtmEvents2(oldState, newState, text);
        else
            UseIDtmEvents(oldState, newState);
    }
    _bstr_t notice;
    if (newState == DtmState::CommunicationSet && text.length() > 0)
        notice = L"<DTMInfo state='Aborted' />";
    else
        notice = _bstr_t(L"<DTMInfo state='") + CDTMStateMachine::StateToString(newState) + L"' />";
    if (m_uiManager != nullptr)
        m_uiManager->NotifyAllControls(1, notice);
}

void COnlineStateObserver::UseIDtmEvents(DtmState oldState, DtmState newState)
{
    VARIANT_BOOL online;
    if (oldState == DtmState::GoingOnline && newState == DtmState::Online)
        online = VARIANT_TRUE;
    else if ((oldState == DtmState::GoingOffline || oldState == DtmState::Online) &&
             newState == DtmState::CommunicationSet)
        online = VARIANT_FALSE;
    else
        return;
    try {
        HRESULT hr = E_FAIL;
        comkit::ComPtr<IFdtContainer> container;
        if (m_containerServices != nullptr)
            container.Attach(m_containerServices->GetContainer());
        comkit::ComPtr<IDtmEvents> events;
        if (container)
            container->QueryInterface(__uuidof(IDtmEvents), reinterpret_cast<void**>(events.GetAddressOf()));
        if (events) {
            _bstr_t systemTag = m_status->GetSystemTag();
            hr = events->OnOnlineStateChanged(systemTag, online);
        }
        if (FAILED(hr))
            GetLogger()->Log(LOG_LEVEL_ERROR, TagOf(m_status), KAVOR_LOCATION(L"COnlineStateObserver::UseIDtmEvents"),
                             L"Failed!", CConversions::long_to_string(hr));
    }
    KAVOR_CATCH_LOG(TagOf(m_status), L"COnlineStateObserver::UseIDtmEvents")
}

void COnlineStateObserver::UseIDtmEvents2(DtmState oldState, DtmState newState, const _bstr_t& text)
{
    try {
        HRESULT hr = E_FAIL;
        comkit::ComPtr<IFdtContainer> container;
        if (m_containerServices != nullptr)
            container.Attach(m_containerServices->GetContainer());
        comkit::ComPtr<IDtmEvents2> events;
        if (container)
            container->QueryInterface(__uuidof(IDtmEvents2), reinterpret_cast<void**>(events.GetAddressOf()));
        if (events) {
            _bstr_t document = MakeTransitionDocument(oldState, newState, text);
            _bstr_t systemTag = m_status->GetSystemTag();
            hr = events->OnStateChanged(systemTag, document);
        }
        if (FAILED(hr))
            GetLogger()->Log(LOG_LEVEL_ERROR, TagOf(m_status),
                             KAVOR_LOCATION(L"COnlineStateObserver::UseIDtmEvents2"), L"Failed!",
                             CConversions::long_to_string(hr));
    }
    KAVOR_CATCH_LOG(TagOf(m_status), L"COnlineStateObserver::UseIDtmEvents2")
}

_bstr_t COnlineStateObserver::MakeTransitionDocument(DtmState oldState, DtmState newState, const _bstr_t& text)
{
    IXMLDOMNodePtr communicationError;
    if (text.length() > 0) {
        try {
            IXMLDOMDocument2Ptr errorDocument = GetXMLLoader()->LoadFromString(text, false, GetNullNamespaceManager());
            // The query names the prefix that FDT documents bind to the data-types namespace.
            CNamespaceManager namespaces;
            namespaces.AddNamespace(L"fdt", FDT_DATATYPES_NAMESPACE);
            namespaces.ApplyTo(errorDocument);
            HRESULT hr = errorDocument->selectSingleNode(_bstr_t(L"//fdt:CommunicationError"), &communicationError);
            if (FAILED(hr))
                _com_issue_error(hr);
        }
        KAVOR_CATCH_LOG(TagOf(m_status), L"COnlineStateObserver::MakeTransitionDocument")
    }
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(kTransitionTemplate, false, GetNullNamespaceManager());
    // The attribute queries name the prefix that the template declares; MSXML under Wine resolves a prefix in
    // a query only through the selection namespaces.
    CNamespaceManager templateNamespaces;
    templateNamespaces.AddNamespace(L"fdt", FDT_DATATYPES_NAMESPACE);
    templateNamespaces.ApplyTo(document);
    if (communicationError != nullptr)
        CXMLUtilities::AddChildNodeAt(document, L"//DtmStateTransition", communicationError, true, false);
    CXMLUtilities::SetNodeValue(document, L"//PreviousState/@fdt:dtmStateMachine", StateName(oldState));
    CXMLUtilities::SetNodeValue(document, L"//CurrentState/@fdt:dtmStateMachine", StateName(newState));
    const _bstr_t result = CXMLUtilities::GetXML(document);
    GetLogger()->Log(LOG_LEVEL_LIBRARY_TRACE, TagOf(m_status),
                     KAVOR_LOCATION(L"COnlineStateObserver::MakeTransitionDocument"), result, L"");
    return result;
}
