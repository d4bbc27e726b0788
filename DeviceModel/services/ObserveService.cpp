/*
 * Keeps the observed parameter ids in the order they were added, tells the controls when the list
 * changes and renders it as XML. Changes to m_observed happen under m_lock, and Notify follows
 * only after the lock is released and only if the list really changed. Rendering works on a copy
 * of the list and reads the parameters from the online store.
 */
#include "DeviceModel/services/ObserveService.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/services/TransferEnvironments.h"

#include "foundation/AutoLock.h"
#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

#include <algorithm>

CObserveService::CObserveService(const CObserveEnvironment& environment)
    : m_parameters(environment.GetParameters()), m_uiManager(environment.GetUIManager())
{
}

void CObserveService::Notify()
{
    if (m_uiManager) m_uiManager->NotifyAllControls(NoticeObservedListChanged, L"");
}

void CObserveService::AddObservedParameter(int32_t parameterId)
{
    {
        // The block ends the lock before Notify, so a control that fetches the list from another
        // thread in response is not held up.
        CAutoLock lock(&m_lock);
        if (std::find(m_observed.begin(), m_observed.end(), parameterId) != m_observed.end()) return;
        m_observed.push_back(parameterId);
    }
    Notify();
}

void CObserveService::RemoveObservedParameter(int32_t parameterId)
{
    {
        CAutoLock lock(&m_lock);
        auto it = std::find(m_observed.begin(), m_observed.end(), parameterId);
        if (it == m_observed.end()) return;
        m_observed.erase(it);
    }
    Notify();
}

std::vector<int32_t> CObserveService::GetObservedParameters()
{
    CAutoLock lock(&m_lock);
    return m_observed;
}

std::wstring CObserveService::GetObserveUIParams()
{
    try {
        IXMLDOMDocument2Ptr document =
            GetXMLLoader()->LoadFromString(_bstr_t(L"<ObserveUIParams/>"), false, GetNullNamespaceManager());
        if (!document) return std::wstring();
        IXMLDOMNodePtr root;
        document->selectSingleNode(_bstr_t(L"//ObserveUIParams"), &root);
        if (!root) return std::wstring();
        IVirtualMemory* online = m_parameters ? m_parameters->GetVirtualMemory(OnlineMemoryId) : nullptr;
        for (int32_t id : GetObservedParameters()) {
            // Ids unknown to the store are left out; without an online store the result is the
            // bare root element.
            CParameterBase* parameter = online ? online->GetParameter(id) : nullptr;
            if (!parameter) continue;
            IXMLDOMElementPtr element;
            if (FAILED(document->createElement(_bstr_t(L"Parameter"), &element)) || !element) return std::wstring();
            IXMLDOMNodePtr node = element;
            // The id is written unsigned, so -1 would appear as 4294967295.
            CXMLUtilities::SetAttributeValue(node, _bstr_t(L"."), _bstr_t(L"parameterID"),
                                             _bstr_t(DmFormatUnsigned(static_cast<uint32_t>(id)).c_str()));
            CXMLUtilities::SetAttributeValue(node, _bstr_t(L"."), _bstr_t(L"name"), _bstr_t(parameter->GetName().c_str()));
            CXMLUtilities::SetAttributeValue(node, _bstr_t(L"."), _bstr_t(L"label"),
                                             _bstr_t(DmLanguageText(parameter->GetLabel()).c_str()));
            CXMLUtilities::SetAttributeValue(node, _bstr_t(L"."), _bstr_t(L"unit"), _bstr_t(parameter->GetUnit().c_str()));
            CXMLUtilities::AddChildNode(root, node, false, false);
        }
        BSTR xml = nullptr;
        if (FAILED(document->get_xml(&xml))) return std::wstring();
        return ToWString(_bstr_t(xml, false));
    } catch (...) {
        // An empty string therefore means failure, not an empty list, which still gives the root
        // element.
        return std::wstring();
    }
}
