/*
 * Answers user-interface requests for view data, parameter descriptions, value changes and edit
 * actions, each for the store that a memory id names. View and description calls take the service
 * lock, point a shared builder at the store and then ask it; both steps must stay under one lock,
 * or another call could switch the store in between. SetEngineeringValue holds the lock of the
 * parameters instead, and the edit actions take neither lock here. The service owns the
 * description builders and hands the view builder plain pointers to them, so replacing one must
 * update both. SetEngineeringValue and the list forms of the pre-edit actions turn exceptions into
 * texts or log entries, while the other requests let a failing store lookup reach the caller.
 */
#include "DeviceModel/ui/UIServiceBase.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/ui/ParameterDescriptionBuilder.h"
#include "DeviceModel/ui/UIDocuments.h"
#include "DeviceModel/ui/ViewBuilder.h"

#include "foundation/AutoLock.h"
#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/XMLUtilities.h"

#include <stdexcept>

namespace {
const wchar_t kNoViewBuilder[] = L"Error in CUIServiceBase::GetViewData - there is no view builder available";
const wchar_t kNoBuilder[] =
    L"Error in CUIServiceBase::GetParameterDescription - there is no parameter description builder available";
const wchar_t kNoCustomBuilder[] =
    L"Error in CUIServiceBase::GetParameterDescription - there is no custom parameter description builder available";
const wchar_t kNullType[] = L"Error in CUIServiceBase::GetParameterDescription - the pointer for ParameterType is NULL";
const wchar_t kPreEditContext[] = L"Error in ExecutePreEditActions()";

std::wstring Description(const std::exception& error)
{
    const char* what = error.what();
    std::wstring text;
    // Each byte becomes the character with the same number, without a code page: 0xE9 gives
    // U+00E9. Without the cast to unsigned char, a signed char would be sign-extended and give
    // 0xFFE9.
    for (const char* c = what; c && *c; ++c) text += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return text;
}

CPrimitiveParameter* Primitive(CParameterBase* parameter)
{
    // Null stands for a missing parameter as well as for one of another kind, so callers need a
    // single test.
    return parameter && parameter->GetKind() == KindPrimitive ? dynamic_cast<CPrimitiveParameter*>(parameter)
                                                              : nullptr;
}
} // namespace

CUIServiceBase::CUIServiceBase(IParameters* parameters, ICommunication* communication, ICommonServices* commonServices,
                               IDocumentationService* documentationService, void* spare, IDTMBaseAccess* dtmBase,
                               IOperations* operations)
    : m_parameters(parameters), m_communication(communication), m_commonServices(commonServices),
      m_documentationService(documentationService), m_dtmBase(dtmBase), m_operations(operations)
{
    (void)spare;
    // Without parameters there is no store to build on. The builders stay null, and the view and
    // description calls that find no builder log this and answer an empty document.
    if (!m_parameters) return;
    m_standardBuilder = std::make_unique<CParameterDescriptionBuilder>(m_parameters->GetSelectedVirtualMemory());
    m_dataSetBuilder = std::make_unique<CParameterDescriptionBuilder>(m_parameters->GetVirtualMemory(OfflineMemoryId));
    // The view builder comes last because it is given the pointers of the two builders above. The
    // standard one starts on the selected store, the other on the offline store.
    m_viewBuilder = std::make_unique<CViewBuilder>(m_parameters->GetSelectedVirtualMemory(), m_standardBuilder.get(),
                                                   m_dataSetBuilder.get(), m_operations);
}

CUIServiceBase::~CUIServiceBase() { DeleteBuilders(); }

void CUIServiceBase::DeleteBuilders()
{
    // The lock lets a request that is using a builder finish first. Later requests find null and
    // answer their empty documents.
    CAutoLock lock(&m_serviceLock);
    m_standardBuilder.reset();
    m_dataSetBuilder.reset();
    m_viewBuilder.reset();
}

void CUIServiceBase::LogError(const std::wstring& message, const std::wstring& details)
{
    // Without common services or a logger the message is dropped, so reporting an error cannot
    // fail for lack of either.
    if (!m_commonServices) return;
    if (IDeviceModelLogger* logger = m_commonServices->GetDeviceModelLogger())
        logger->Log(ModelLogError, message, details);
}

IVirtualMemory* CUIServiceBase::Store(int32_t memoryId)
{
    if (!m_parameters) throw std::runtime_error(DmErrorText(L"UNKNOWN_VIRTUAL_MEMORY"));
    // The cast keeps the bits, so a memory id of -1 is looked up as 4294967295.
    return m_parameters->GetVirtualMemory(static_cast<uint32_t>(memoryId));
}

std::wstring CUIServiceBase::GetViewData(int32_t memoryId, const std::wstring& listOfControls)
{
    CAutoLock lock(&m_serviceLock);
    if (!m_viewBuilder) {
        LogError(kNoViewBuilder);
        return L"<ViewData />";
    }
    // The builder keeps the store of the previous request, so it has to be set again before each
    // use.
    m_viewBuilder->SetVirtualMemory(Store(memoryId));
    return m_viewBuilder->GetViewDataForControls(listOfControls);
}

std::wstring CUIServiceBase::GetViewData(const std::wstring& userInfo, const std::wstring& progId, int32_t memoryId,
                                         int32_t viewId)
{
    CAutoLock lock(&m_serviceLock);
    if (!m_viewBuilder) {
        LogError(kNoViewBuilder);
        return L"<ViewData />";
    }
    // The layout is fetched with the service lock held, so an implementation of this call must not
    // wait for another thread that needs the same lock.
    const std::wstring layout = GetViewLayoutDescription(userInfo, progId, memoryId, viewId);
    m_viewBuilder->SetVirtualMemory(Store(memoryId));
    return m_viewBuilder->GetViewData(layout, viewId);
}

std::wstring CUIServiceBase::GetParameterDescription(int32_t memoryId, int32_t parameterId)
{
    CAutoLock lock(&m_serviceLock);
    if (!m_standardBuilder) {
        LogError(kNoBuilder);
        return L"<ControlData />";
    }
    m_standardBuilder->SetVirtualMemory(Store(memoryId));
    return m_standardBuilder->GetParameterDescription(parameterId, true);
}

std::wstring CUIServiceBase::GetParameterDescription(int32_t memoryId, int32_t parameterId, int32_t* parameterType)
{
    // This is tested before anything else because the later exits write through the pointer.
    if (!parameterType) {
        LogError(kNullType);
        return L"<ControlData />";
    }
    CAutoLock lock(&m_serviceLock);
    if (!m_standardBuilder) LogError(kNoBuilder);
    // A replaced builder may implement only the basic interface, which cannot answer a type. A
    // null builder also gives null here, so that case logs both messages and answers type 5.
    auto* custom = dynamic_cast<ICustomParameterDescriptionBuilder*>(m_standardBuilder.get());
    if (!custom) {
        LogError(kNoCustomBuilder);
        *parameterType = UIParameterNotSingleValue;
        return L"<ControlData />";
    }
    custom->SetVirtualMemory(Store(memoryId));
    // The type goes into a local first, so the caller's variable stays unchanged if the
    // description throws.
    int32_t type = UIParameterNotSingleValue;
    std::wstring text = custom->GetParameterDescription(parameterId, type);
    *parameterType = type;
    return text;
}

void CUIServiceBase::SetParameterDescriptionBuilder(IParameterDescriptionBuilder* builder)
{
    if (!builder) {
        LogError(L"Error in CUIServiceBase::SetParameterDescriptionBuilder - the builder is NULL; the current one "
                 L"stays");
        return;
    }
    CAutoLock lock(&m_serviceLock);
    if (builder == m_standardBuilder.get()) return; // the service's own already: nothing to replace
    // From here the service owns the builder, and each way out either keeps or destroys it. The
    // caller must not delete it after passing it in.
    std::unique_ptr<IParameterDescriptionBuilder> owned(builder);
    if (!m_viewBuilder) return; // cannot be used: destroyed with owned
    // The view builder is switched first, because the move below destroys the old builder. In the
    // other order it would briefly hold a pointer to a destroyed object.
    m_viewBuilder->SetParameterDescriptionBuilder(owned.get());
    m_standardBuilder = std::move(owned);
}

void CUIServiceBase::SetMaxValueAge(int32_t seconds)
{
    CAutoLock lock(&m_serviceLock);
    // This reaches the standard builder alone. The data-set builder is not changed, and a builder
    // set later starts with its own age until this is called again.
    if (m_standardBuilder) m_standardBuilder->SetMaxValueAge(static_cast<uint32_t>(seconds));
}

std::wstring CUIServiceBase::SetEngineeringValue(int32_t memoryId, int32_t parameterId, const std::wstring& value)
{
    std::wstring message;
    std::wstring failure;
    std::wstring description;
    try {
        if (!m_parameters) throw std::runtime_error(DmErrorText(L"UNKNOWN_VIRTUAL_MEMORY"));
        // The lock covers lookup, check and write as one step. It is released when the try block
        // is left, so the handlers and the final logging run without it.
        CAutoLock lock(m_parameters->GetLock());
        IVirtualMemory* store = m_parameters->GetVirtualMemory(static_cast<uint32_t>(memoryId));
        CParameterBase* parameter = store->GetParameter(parameterId);
        CPrimitiveParameter* primitive = Primitive(parameter);
        if (!parameter) {
            message = DmLanguageText(L"UISERVICE_NONEXISTENT_PARAM");
            LogError(message, L"ParameterID: " + std::to_wstring(parameterId));
        } else if (primitive && primitive->GetHandling() == HandlingRead) {
            // A read-only value (shown disabled) is never written from a control.
            message = DmLanguageText(L"UISERVICE_PARAM_READ_ONLY");
            LogError(message, L"ParameterID: " + std::to_wstring(parameterId));
        } else if (!parameter->SetFromEngineeringValue(value, message) && message.empty()) {
            message = DmLanguageText(L"UISERVICE_UNKNOWN_FAIL");
        }
        return message;
    } catch (const std::invalid_argument& error) {
        // invalid_argument derives from std::exception, so its handler has to stand first or the
        // general one would take it.
        failure = L"UISERVICE_NONEXISTENT_VIEW";
        description = Description(error);
    } catch (const std::exception& error) {
        failure = L"UISERVICE_UNKNOWN_ERROR";
        description = Description(error);
    } catch (const CBaseException& error) {
        failure = L"UISERVICE_UNKNOWN_ERROR";
        description = ToWString(error.GetMessage());
    } catch (...) {
        failure = L"UISERVICE_UNKNOWN_ERROR";
        description = L"Unhandled Exception";
    }
    // Any text the parameter had already set is replaced. The caller gets the general language
    // text, and the technical description goes only to the log.
    message = DmLanguageText(failure);
    LogError(L"Error in CUIServiceBase::SetEngineeringValue: " + description, message);
    return message;
}

int32_t CUIServiceBase::ExecutePreEditAction(int32_t memoryId, int32_t parameterId)
{
    CPrimitiveParameter* primitive = Primitive(Store(memoryId)->GetParameter(parameterId));
    // An unknown id, a parameter that is not primitive and an action that answers false all give
    // 0.
    return primitive && primitive->ExecutePreEditAction() ? 1 : 0;
}

int32_t CUIServiceBase::ExecutePostEditActions(int32_t memoryId, int32_t parameterId)
{
    CPrimitiveParameter* primitive = Primitive(Store(memoryId)->GetParameter(parameterId));
    return primitive && primitive->ExecutePostEditAction() ? 1 : 0;
}

namespace {
// Runs the pre-edit action of each tag that is a parameter id; tags that are no number and failing actions are
// passed over.
template <class Run> void RunForTags(const std::vector<std::wstring>& tags, Run run)
{
    for (const std::wstring& tag : tags) {
        // The try stands inside the loop so that a failure costs one tag only: with "12", "abc"
        // and "15", the actions of 12 and 15 still run.
        try {
            run(static_cast<int32_t>(DmToLong(tag)));
        } catch (...) {
        }
    }
}

CPrimitiveParameter* PrimitiveIn(IVirtualMemory* store, int32_t id) { return Primitive(store->GetParameter(id)); }
} // namespace

void CUIServiceBase::ExecutePreEditActions(int32_t memoryId, const std::wstring& listOfControls)
{
    try {
        IVirtualMemory* store = Store(memoryId);
        IXMLDOMDocument2Ptr list = LoadUIText(listOfControls, true);
        // All tags are collected before the first action runs, so a list that fails to load or to
        // be read runs none.
        std::vector<std::wstring> tags;
        for (const IXMLDOMNodePtr& control : CXMLUtilities::SelectNodes(list, L"/ListOfControls/Control"))
            tags.push_back(UIAttribute(control, L"tag"));
        RunForTags(tags, [store](int32_t id) {
            if (CPrimitiveParameter* primitive = PrimitiveIn(store, id)) primitive->ExecutePreEditAction();
        });
    } catch (...) {
        DmLogCurrentExceptionIn(kPreEditContext, L"CUIServiceBase::ExecutePreEditActions", __FILE__, __LINE__);
    }
}

void CUIServiceBase::ExecutePreEditActions(int32_t memoryId, const std::wstring& layout, int32_t viewId)
{
    try {
        IVirtualMemory* store = Store(memoryId);
        IXMLDOMDocument2Ptr document = LoadUIText(layout, false);
        IXMLDOMNodePtr view = FindApplicationView(document, viewId);
        // A layout without the view is no error here: nothing runs and nothing is logged.
        if (view == nullptr) return;
        // The view's own controls only: the tags of choices are values, not parameter ids.
        std::vector<std::wstring> tags;
        for (const IXMLDOMNodePtr& control : TaggedControls(view)) {
            const std::wstring tag = UIAttribute(control, L"tag");
            // TaggedControls also returns controls whose tag is present but empty, as
            // AddButtonControl can write them. They name no parameter and are left out.
            if (!tag.empty()) tags.push_back(tag);
        }
        RunForTags(tags, [store](int32_t id) {
            if (CPrimitiveParameter* primitive = PrimitiveIn(store, id)) primitive->ExecutePreEditAction();
        });
    } catch (...) {
        DmLogCurrentExceptionIn(kPreEditContext, L"CUIServiceBase::ExecutePreEditActions", __FILE__, __LINE__);
    }
}
