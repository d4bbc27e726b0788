/*
 * Loads the XML document with the user-interface layouts and answers requests for the layout of a
 * given progId with translated XML text. CUIService owns a CLayoutBuilder, loads it once in its
 * constructor and passes requests to it under the service lock. If loading fails, the service
 * stays usable without a builder and answers with an empty layout. View layouts are always empty
 * here.
 */
#include "DeviceModel/ui/LayoutBuilder.h"

#include "DeviceModel/BaseLibraryInterfaces.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/ui/UIDocuments.h"

#include "dtm/IDTMNotification.h"
#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <stdexcept>

namespace {
// Returned wherever no layout can be given, so the caller still gets a well-formed document.
const wchar_t kEmptyLayout[] = L"<UILayoutDescription />";
const wchar_t kLoadError[] = L"Error Loading UI Description! DTM's User Interfaces won't work!";
} // namespace

void CLayoutBuilder::Load(const std::wstring& path)
{
    try {
        m_document = GetXMLLoader()->LoadFromFile(_bstr_t(path.c_str()), true, GetNullNamespaceManager());
        // This exception is caught by the handler below like one from the loader, so both kinds of
        // failure leave through the same rethrow.
        if (m_document == nullptr)
            throw CBaseException(FormatLocation(L"CDeviceModel::Initialize", L"LayoutBuilder", __LINE__),
                                 _bstr_t((DmLanguageText(L"ID_ERROR_NOPUILAYOUTFILE") + L" (" + path + L")").c_str()),
                                 _bstr_t(L""));
    } catch (...) {
        RethrowCaughtException(FormatLocation(L"CDTMCoreImpl::InitializeDeviceModel", L"LayoutBuilder", __LINE__));
    }
}

std::wstring CLayoutBuilder::GetLayoutDescription(const std::wstring& progId)
{
    if (m_document == nullptr) return kEmptyLayout;
    IXMLDOMNodePtr chosen;
    const std::vector<IXMLDOMNodePtr> layouts = CXMLUtilities::SelectNodes(m_document, L"//UILayoutDescription");
    // An exact progId match wins wherever it stands in the document; only then does the first
    // layout without the attribute serve as the default. With one layout for "A" and one without
    // progId, a request for "A" gets the first and a request for "B" the second. If every layout
    // names another progId, the answer is empty.
    for (const IXMLDOMNodePtr& layout : layouts)
        if (HasUIAttribute(layout, L"progId") && UIAttribute(layout, L"progId") == progId) {
            chosen = layout;
            break;
        }
    if (chosen == nullptr)
        for (const IXMLDOMNodePtr& layout : layouts)
            if (!HasUIAttribute(layout, L"progId")) {
                chosen = layout;
                break;
            }
    if (chosen == nullptr) return kEmptyLayout;
    m_selectedLayout = ToWString(CXMLUtilities::GetXML(chosen));
    // The translation works on a copy parsed from the text, so m_document keeps its untranslated
    // attributes and the next request starts from them again.
    IXMLDOMDocument2Ptr copy = LoadUIText(m_selectedLayout, false);
    TranslateUIAttributes(copy);
    m_translatedLayout = ToWString(CXMLUtilities::GetXML(copy));
    return m_translatedLayout.empty() ? kEmptyLayout : m_translatedLayout;
}

CUIService::CUIService(IParameters* parameters, ICommunication* communication, ICommonServices* commonServices,
                       IDocumentationService* documentationService, void* spare, const std::wstring& layoutFilePath,
                       IDTMBaseAccess* dtmBase, IOperations* operations)
    : CUIServiceBase(parameters, communication, commonServices, documentationService, spare, dtmBase, operations)
{
    std::wstring failure;
    // No failure leaves this constructor. Success returns from inside the try block; otherwise the
    // text is logged and the frame is told, if there is a notification.
    try {
        m_layoutBuilder = std::make_unique<CLayoutBuilder>();
        m_layoutBuilder->Load(layoutFilePath);
        return;
    } catch (const CBaseException& error) {
        failure = ToWString(error.GetMessage());
    } catch (const std::exception& error) {
        failure = ToWString(_bstr_t(error.what()));
    } catch (...) {
        failure = L"Unknown error in UI Service Constructor";
    }
    LogError(failure);
    if (m_dtmBase) {
        if (IDTMNotification* notification = m_dtmBase->GetNotification()) {
            try {
                // Guarded separately, so that a failing notification cannot skip the cleanup
                // below.
                notification->SignalError(_bstr_t(kLoadError));
            } catch (...) {
                DM_LOG_CURRENT_EXCEPTION(L"CUIService::CUIService");
            }
        }
    }
    // The builder was created before its load failed. Removing it sends later requests into the
    // branch for a missing builder.
    DeleteAllBuilders();
}

CUIService::~CUIService() { DeleteAllBuilders(); }

void CUIService::DeleteAllBuilders()
{
    // The same lock as in GetLayoutDescription, so a builder is not destroyed while a request is
    // using it.
    CAutoLock lock(GetServiceLock());
    DeleteBuilders();
    m_layoutBuilder.reset();
}

std::wstring CUIService::GetLayoutDescription(const std::wstring& userInfo, const std::wstring& progId,
                                              int32_t memoryId)
{
    (void)userInfo;
    // Held for the whole request because the builder keeps the store and the layout texts in its
    // members, and two requests at once would overwrite each other's.
    CAutoLock lock(GetServiceLock());
    if (!m_layoutBuilder) {
        LogError(L"Error in CUIService::GetLayoutDescription - there is no layout builder available");
        return kEmptyLayout;
    }
    m_layoutBuilder->SetVirtualMemory(Store(memoryId));
    return m_layoutBuilder->GetLayoutDescription(progId);
}

std::wstring CUIService::GetViewLayoutDescription(const std::wstring&, const std::wstring&, int32_t, int32_t)
{
    return kEmptyLayout;
}
