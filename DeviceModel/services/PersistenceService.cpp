/*
 * Turns both parameter stores and the registered additional objects into one XML text and back.
 * WriteToXML fills a template with the hexadecimal images of the main buffers, then adds an
 * element per additional object. ReadFromXML goes the other way in stages: check the version,
 * decode both images, copy the present buffers, assign, let the additional objects read, and put
 * the copies back if a later stage throws. The parameter lock guards the store buffers in both
 * directions. The modified state is kept by the offline store's buffer administration, not here.
 */
#include "DeviceModel/services/PersistenceService.h"

#include "DeviceModel/parameters/BinaryBuffer.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "dtm/IDTMNotification.h"
#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <stdexcept>

namespace {

// The skeleton WriteToXML fills in. Its version 0 is replaced by DataVersion before anything else
// is written; ReadFromXML would refuse a text that still carried 0.
const wchar_t kTemplate[] = L"<?xml version='1.0'?>\t\t\t <DeviceModel version='0'>\t\t\t <OnlineData/>\t\t\t "
                            L"<OfflineData/>\t\t\t <TestData/>\t\t\t <AdditionalData/>\t\t\t </DeviceModel>";

// A failed query and a missing element both throw with the XPath in the error, so callers may
// dereference the result without a check.
IXMLDOMNodePtr MustSelect(IXMLDOMDocument2Ptr document, const wchar_t* xpath)
{
    IXMLDOMNodePtr node;
    if (FAILED(document->selectSingleNode(_bstr_t(xpath), &node)) || node == nullptr)
        throw CBaseException(KAVOR_LOCATION(L"CPersistenceService::SelectNode"), L"Element not found", xpath);
    return node;
}

std::wstring ElementText(IXMLDOMDocument2Ptr document, const wchar_t* xpath)
{
    BSTR raw = nullptr;
    if (FAILED(MustSelect(document, xpath)->get_text(&raw))) _com_issue_error(E_FAIL);
    // The false makes _bstr_t take over the BSTR from get_text instead of copying it, so it is
    // freed here.
    return ToWString(_bstr_t(raw, false));
}

// A stored image, decoded and checked against the layout of the store it belongs to.
CBinaryBuffer DecodeImage(const std::wstring& hex, IVirtualMemory* store, const wchar_t* what)
{
    const std::string bytes = DmHexToBytes(hex);
    const uint32_t layout = store->GetBuffer(false)->GetLength();
    // The image later replaces a whole buffer, so its length must match exactly: a layout of 4
    // bytes needs 8 hexadecimal digits, and neither a shorter nor a longer image is accepted.
    if (bytes.size() != layout)
        throw std::length_error(DmNarrow(std::wstring(what) + L": the stored image has " +
                                         std::to_wstring(bytes.size()) + L" bytes, the store's layout " +
                                         std::to_wstring(layout)));
    CBinaryBuffer image;
    image.SetData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    return image;
}

} // namespace

CPersistenceService::CPersistenceService(ICommonServices* commonServices, IParameters* parameters,
                                         IDTMNotification* notification)
    : m_commonServices(commonServices), m_parameters(parameters), m_notification(notification)
{
}

CPersistenceService::~CPersistenceService() = default;

// The name serves as element name, attribute name and XPath step, so it must be a valid XML name
// and differ from the template's own element names. The map holds a plain pointer: the object
// stays the caller's and must live as long as this service may read or write.
void CPersistenceService::RegisterAdditionalData(IPersistence* object, const std::wstring& name)
{
    m_additionalData.emplace(name, object); // a name registered already keeps its object
}

IPersistence* CPersistenceService::GetAdditionalData(const std::wstring& name)
{
    auto found = m_additionalData.find(name);
    return found == m_additionalData.end() ? nullptr : found->second;
}

// Called from catch blocks that still have to rethrow the original error, so nothing thrown in
// here may get out.
void CPersistenceService::Report(const std::wstring& textKey, const std::wstring& logMessage)
{
    try {
        if (m_notification) m_notification->SignalError(_bstr_t(DmLanguageText(textKey).c_str()));
        LogToDeviceModel(m_commonServices, ModelLogError, logMessage, L"");
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CPersistenceService::Report");
    }
}

_bstr_t CPersistenceService::WriteToXML()
{
    try {
        IXMLDOMDocument2Ptr document =
            GetXMLLoader()->LoadFromString(_bstr_t(kTemplate), false, GetNullNamespaceManager());
        {
            // One lock around both images makes them show the same moment. It is released before
            // the additional objects write their texts.
            CAutoLock lock(m_parameters->GetLock());
            CXMLUtilities::SetAttributeValue(document, L"/DeviceModel", L"version",
                                             _bstr_t(std::to_wstring(DataVersion).c_str()));
            const struct {
                uint32_t id;
                const wchar_t* node;
            } images[] = {{OnlineMemoryId, L"//OnlineData"}, {OfflineMemoryId, L"//OfflineData"}};
            for (const auto& image : images) {
                CBinaryBuffer* buffer = m_parameters->GetVirtualMemory(image.id)->GetBuffer(false);
                // A store without a buffer, or with one of length 0, leaves its element empty.
                if (buffer && buffer->GetLength() > 0)
                    MustSelect(document, image.node)->put_text(_bstr_t(buffer->ToHexString().c_str()));
            }
        }
        try {
            IXMLDOMNodePtr additional;
            document->selectSingleNode(_bstr_t(L"//AdditionalData"), &additional);
            for (const auto& entry : m_additionalData) {
                if (!entry.second) continue;
                IXMLDOMElementPtr element;
                if (FAILED(document->createElement(_bstr_t(entry.first.c_str()), &element)) || !element)
                    _com_issue_error(E_FAIL);
                // The object's text goes into an attribute with the same name as its element: an
                // object registered as X gives an element X with an attribute X. ReadFromXML looks
                // for exactly this pair with //X and //@X.
                CXMLUtilities::SetAttributeValue(element, L"", _bstr_t(entry.first.c_str()),
                                                 entry.second->WriteToXML());
                if (additional) CXMLUtilities::AddChildNode(additional, element, false, false);
            }
        }
        KAVOR_CATCH_RETHROW(L"CPersistenceService::SaveAdditionalData")
        return CXMLUtilities::GetXML(document);
    } catch (...) {
        CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CPersistenceService::WriteToXML"));
        Report(L"PERSISTENCE_SERVICE_ERROR_SAVING_DATA", L"Error during saving Device Model data.");
        // An empty text would be published and saved, and could never be read again: the persistence manager
        // keeps its previous image instead.
        error.Rethrow(KAVOR_LOCATION(L"CPersistenceService::WriteToXML"));
    }
}

void CPersistenceService::ReadFromXML(const _bstr_t& text)
{
    // Carries the reason out of the try block, so the handler can choose the message for a version
    // mismatch.
    bool versionMismatch = false;
    try {
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(text, false, GetNullNamespaceManager());
        const unsigned long version =
            DmToULong(ToWString(CXMLUtilities::GetAttributeValue(document, L"/DeviceModel", L"version", false)));
        // Versions must be equal; older and newer ones are refused alike. With DataVersion 1, both
        // 0 and 2 end here, before a store is touched.
        if (version != DataVersion) {
            versionMismatch = true;
            throw CBaseException(KAVOR_LOCATION(L"CPersistenceService::ReadFromXML"),
                                 L"Device Model data version mismatch", std::to_wstring(version).c_str());
        }

        // Held until the outer try block is left, so other users of this lock see neither
        // half-loaded stores nor a rollback in progress. The error reports in the outer handler
        // run after it is released.
        CAutoLock lock(m_parameters->GetLock());
        IVirtualMemory* online = m_parameters->GetVirtualMemory(OnlineMemoryId);
        IVirtualMemory* offline = m_parameters->GetVirtualMemory(OfflineMemoryId);
        // Everything is decoded and checked first: a store is changed only by a text that fits both.
        const CBinaryBuffer onlineImage = DecodeImage(ElementText(document, L"//OnlineData"), online, L"OnlineData");
        const CBinaryBuffer offlineImage =
            DecodeImage(ElementText(document, L"//OfflineData"), offline, L"OfflineData");

        // These are copies, not references, because the assignments below overwrite the buffers.
        // The offline store needs two: its image enters through the working buffer, and applying
        // that changes the main buffer too.
        const CBinaryBuffer onlineBefore = *online->GetBuffer(false);
        const CBinaryBuffer offlineMainBefore = *offline->GetBuffer(false);
        const CBinaryBuffer offlineWorkingBefore = *offline->GetBuffer(true);
        const bool modifiedBefore = offline->GetBufferAdministration()->IsModified();
        try {
            *online->GetBuffer(false) = onlineImage;
            online->RunUpdaters(true);
            *offline->GetBuffer(true) = offlineImage;
            offline->RunUpdaters(true);
            offline->GetBufferAdministration()->ApplyWorkingBuffer();
            // The additional objects take the document all or none: a refused read gives those that took theirs
            // back what they had, unsaved changes included.
            CPersistenceRollback read;
            // The inner try adds the location to the error and passes it on; the outer one then
            // rolls the additional objects back and throws again, which leads to the restoring of
            // the stores below.
            try {
                try {
                    for (const auto& entry : m_additionalData) {
                        if (!entry.second) continue;
                        IXMLDOMNodePtr node;
                        document->selectSingleNode(_bstr_t((L"//" + entry.first).c_str()), &node);
                        // An object without an element in the text is skipped and keeps its
                        // values, so a data set stored before that object was registered can still
                        // be loaded.
                        if (!node) continue;
                        read.Read(*entry.second, CXMLUtilities::GetNodeValue(
                                                     document, _bstr_t((L"//@" + entry.first).c_str()), false));
                    }
                }
                KAVOR_CATCH_RETHROW(L"CPersistenceService::ReadAdditionalData")
            } catch (...) {
                read.RollBack([] { DM_LOG_CURRENT_EXCEPTION(L"CPersistenceService::ReadAdditionalData"); });
                throw;
            }
        } catch (...) {
            // A failing additional object leaves the stores as they were before the read.
            *online->GetBuffer(false) = onlineBefore;
            *offline->GetBuffer(false) = offlineMainBefore;
            *offline->GetBuffer(true) = offlineWorkingBefore;
            // Loading may have marked the store as modified. The mark is removed only if the store
            // was unmodified before; otherwise unsaved changes would be taken for saved ones.
            if (!modifiedBefore) offline->GetBufferAdministration()->ResetModified();
            // Runs after all buffers are back, so the updaters work on the restored values and not
            // on the refused ones.
            online->RunUpdaters(true);
            offline->RunUpdaters(true);
            throw;
        }
        // Reached only after a complete load: the offline store now equals the stored data set, so
        // there is nothing to save.
        ResetModified();
    } catch (...) {
        CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CPersistenceService::ReadFromXML"));
        if (versionMismatch) {
            LogToDeviceModel(m_commonServices, ModelLogError,
                             L"Error during loading Device Model data: data version mismatch or invalid data!", L"");
            try {
                if (m_notification)
                    m_notification->SignalError(
                        _bstr_t(DmLanguageText(L"PERSISTENCE_SERVICE_ERROR_DATA_VERSION_MISMATCH").c_str()));
            } catch (...) {
                DM_LOG_CURRENT_EXCEPTION(L"CPersistenceService::ReadFromXML");
            }
        } else {
            Report(L"PERSISTENCE_SERVICE_ERROR_LOADING_DATA", L"Error during loading Device Model data.");
        }
        // The persistence manager refuses the whole load and applies nothing when an entry throws.
        error.Rethrow(KAVOR_LOCATION(L"CPersistenceService::ReadFromXML"));
    }
}

// Only the offline store counts: changes in the online store or in an additional object do not
// show here. ResetModified and SetModified act on the same state.
bool CPersistenceService::IsModified()
{
    return m_parameters->GetVirtualMemory(OfflineMemoryId)->GetBufferAdministration()->IsModified();
}

void CPersistenceService::ResetModified()
{
    m_parameters->GetVirtualMemory(OfflineMemoryId)->GetBufferAdministration()->ResetModified();
}

void CPersistenceService::SetModified()
{
    m_parameters->GetVirtualMemory(OfflineMemoryId)->GetBufferAdministration()->SetModified();
}
