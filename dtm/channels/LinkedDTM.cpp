/*
 * Reads the DTMs that the frame links to a query and keeps one entry for each that can be read. A
 * refresh asks the container services for the system tags, and each entry then loads its tag,
 * device type name and bus information through a proxy that lives for that one call. Writing an
 * address takes the same way back and ends with a new load. The container services must be set
 * before a refresh. The list owns its entries, so a pointer from GetAt ends with Clear or the next
 * Refresh.
 */
#include "dtm/channels/LinkedDTM.h"

#include <list>

#include "dtm/documents/BusInformation.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/channels/DTMProxy.h"
#include "dtm/IContainerServices.h"
#include "foundation/BaseException.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/XMLUtilities.h"

// CLinkedDTMImpl ------------------------------------------------------------------------------------------------------

CLinkedDTMImpl::CLinkedDTMImpl() : m_containerServices(nullptr), m_systemTag(L""), m_tag(L""), m_deviceTypeName(L"") {}

CLinkedDTMImpl::~CLinkedDTMImpl() {}

// The entry owns the bus information before anything can fail, so it is freed with the entry even
// when Load answers false. Load reads all three members set here.
bool CLinkedDTMImpl::Initialize(const _bstr_t& systemTag, CBusInformation* busInformation,
                                IContainerServices* containerServices)
{
    m_busInformation.reset(busInformation);
    m_systemTag = systemTag;
    m_containerServices = containerServices;
    return Load();
}

CBusInformation& CLinkedDTMImpl::Held()
{
    if (!m_busInformation)
        throw CBaseException(KAVOR_LOCATION(L"CLinkedDTMImpl::Held"), ERR_NOT_INITIALIZED);
    return *m_busInformation;
}

bool CLinkedDTMImpl::Load()
{
    try {
        CDTMProxy proxy(m_containerServices, m_systemTag);
        CDTMParameterDocumentImpl document;
        proxy.GetBusInformation(document);
        m_tag = document.GetTag();
        m_deviceTypeName = CXMLUtilities::GetNodeValue(IXMLDOMNodePtr(document.GetDocument()),
                                                       L"//fdt:DtmDeviceType/fdt:VersionInformation/@name", false);
        document.GetBusInformation(&Held());
        return true;
    } KAVOR_CATCH_LOG(L"", L"CLinkedDTMImpl::Load")
    return false;
}

void CLinkedDTMImpl::SetBusInformation(const _bstr_t& text)
{
    CDTMProxy proxy(m_containerServices, m_systemTag);
    // The text is parsed into a clone: when the parsing or the write throws, the held bus
    // information stays as last read.
    std::unique_ptr<CBusInformation> changed(Held().Clone());
    changed->Parse(text);
    proxy.SetBusInformation(*changed);
    Load();
}

_bstr_t CLinkedDTMImpl::GetBusInformation() { return Held().BuildNode(); }

// CLinkedDTMListImpl --------------------------------------------------------------------------------------------------

CLinkedDTMListImpl::CLinkedDTMListImpl() : m_containerServices(nullptr) {}

CLinkedDTMListImpl::~CLinkedDTMListImpl() { Clear(); }

std::int32_t CLinkedDTMListImpl::GetCount() { return static_cast<std::int32_t>(m_entries.size()); }

CLinkedDTM* CLinkedDTMListImpl::GetAt(std::int32_t index)
{
    if (index >= GetCount())
        throw CBaseException(KAVOR_LOCATION(L"CLinkedDTMListImpl::GetAt"), ERR_INVALID_INDEX);
    // A negative index passes the check above and ends in at(): -1 becomes the largest size_t and
    // throws.
    return m_entries.at(static_cast<size_t>(index)).get();
}

void CLinkedDTMListImpl::Clear() { m_entries.clear(); }

void CLinkedDTMListImpl::SetContainerServices(IContainerServices* containerServices)
{
    m_containerServices = containerServices;
}

void CLinkedDTMListImpl::Refresh(const _bstr_t& first, const _bstr_t& second, const _bstr_t& busCategory)
{
    // Checked before Clear, so a refresh without container services leaves the old entries in
    // place.
    if (m_containerServices == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CLinkedDTMListImpl::Refresh"), ERR_NOT_INITIALIZED);
    Clear();
    std::list<_bstr_t> systemTags;
    m_containerServices->GetLinkedDTMs(first, second, systemTags);
    for (const _bstr_t& systemTag : systemTags) {
        std::unique_ptr<CLinkedDTMImpl> entry(new CLinkedDTMImpl());
        CBusInformation* busInformation = CreateBusInformation(busCategory);
        if (busInformation == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CLinkedDTMListImpl::Refresh"), ERR_PROTOCOL_NOT_SUPPORTED,
                                 busCategory);
        // An unreadable DTM is logged by Load and left out, and the loop goes on with the next
        // system tag.
        if (entry->Initialize(systemTag, busInformation, m_containerServices))
            m_entries.push_back(std::move(entry));
    }
}
