/*
 * Reaches one child DTM through the container services by its system tag and reads or writes its
 * parameter document. The DTM is fetched at the first parameter access and held until release.
 * Changing bus information is a full round trip: read the document, alter it, write it back, read
 * again and compare addresses.
 */
#include "dtm/channels/DTMProxy.h"

#include <memory>

#include "dtm/documents/BusInformation.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/IContainerServices.h"
#include "fdt100.h"
#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"

namespace {
const wchar_t* const kParameterPath = L"FDT";
}

CDTMProxy::CDTMProxy(IContainerServices* containerServices, const _bstr_t& systemTag)
    : m_systemTag(systemTag), m_containerServices(containerServices)
{
}

CDTMProxy::~CDTMProxy()
{
    // Releasing calls out to the container services; an exception leaving a destructor would end
    // the process.
    try {
        ReleaseDTM();
    } catch (...) {
    }
}

// Hands out an additional reference which the caller must release; the proxy keeps its own, so
// later calls skip the lookup.
IUnknown* CDTMProxy::LoadDTM()
{
    if (!m_dtm && m_containerServices != nullptr) {
        IUnknown* dtm = m_containerServices->GetDTMForSystemTag(m_systemTag);
        m_dtm.Attach(dtm);
    }
    // Reached with no DTM both when the container services are null and when they return null for
    // the tag.
    if (!m_dtm)
        throw CBaseException(KAVOR_LOCATION(L"CDTMProxy::LoadDTM"), ERR_DTM_NOT_IN_TOPOLOGY);
    IUnknown* dtm = m_dtm.Get();
    dtm->AddRef();
    return dtm;
}

void CDTMProxy::ReleaseDTM()
{
    // Makes repeated calls harmless: the container services are told once per successful load.
    if (!m_dtm)
        return;
    if (m_containerServices != nullptr)
        m_containerServices->ReleaseDTMForSystemTag(m_systemTag);
    m_dtm = nullptr;
}

comkit::ComPtr<IDtmParameter> CDTMProxy::ParameterFace()
{
    // Drops the caller's reference at once, since m_dtm keeps the DTM alive for the query.
    LoadDTM()->Release();
    comkit::ComPtr<IDtmParameter> parameter;
    IDtmParameter* face = nullptr;
    if (FAILED(m_dtm->QueryInterface(IID_IDtmParameter, reinterpret_cast<void**>(&face))) || face == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CDTMProxy::ParameterFace"), ERR_INTERFACE_NOT_SUPPORTED,
                             L"IDtmParameter");
    parameter.Attach(face);
    return parameter;
}

_bstr_t CDTMProxy::GetParameterText()
{
    comkit::ComPtr<IDtmParameter> face = ParameterFace();
    BSTR text = nullptr;
    face->GetParameters(_bstr_t(kParameterPath), &text);
    // Passing false takes over the returned BSTR without copying, so it is freed with the result;
    // null becomes empty text.
    return text ? _bstr_t(text, false) : _bstr_t(L"");
}

void CDTMProxy::SetParameterText(const _bstr_t& text)
{
    comkit::ComPtr<IDtmParameter> face = ParameterFace();
    VARIANT_BOOL accepted = VARIANT_FALSE;
    const HRESULT hr = face->SetParameters(_bstr_t(kParameterPath), text, &accepted);
    // A call that succeeds but leaves accepted at VARIANT_FALSE counts as a refusal too.
    if (FAILED(hr) || accepted != VARIANT_TRUE)
        throw CBaseException(KAVOR_LOCATION(L"CDTMProxy::SetParameterText"), ERR_PARAMETER_DOCUMENT_NOT_ACCEPTED);
}

void CDTMProxy::GetBusInformation(CDTMParameterDocumentImpl& document)
{
    document.LoadTemplate(GetParameterText());
}

void CDTMProxy::SetParameterDocument(CDTMParameterDocumentImpl& document)
{
    SetParameterText(document.GetXML());
}

void CDTMProxy::SetBusInformation(CBusInformation& busInformation)
{
    try {
        CDTMParameterDocumentImpl document;
        document.Initialize(nullptr, L"");
        GetBusInformation(document);
        document.SetBusInformation(&busInformation);
        SetParameterDocument(document);
        // Reads the document anew, so the comparison sees what the DTM now reports rather than
        // what was sent.
        GetBusInformation(document);
        // Reading into a clone leaves the caller's object untouched.
        std::unique_ptr<CBusInformation> check(busInformation.Clone());
        document.GetBusInformation(check.get());
        if (!check->IsSameAddress(busInformation))
            throw CBaseException(KAVOR_LOCATION(L"CDTMProxy::SetBusInformation"), ERR_PARAMETER_DOCUMENT_NOT_ACCEPTED);
    } KAVOR_CATCH_RETHROW(L"CDTMProxy::SetBusInformation")
}
