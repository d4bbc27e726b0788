/*
 * Strips FDT 1.2.1 content from parameter, information and functions documents so that an FDT 1.2
 * frame can read them. Each public filter parses the text, applies its rules to the DOM tree,
 * writes the text back and passes it on to m_next. The rules change the tree through the base
 * class helpers, which log each change and catch their own errors. Device types occur in parameter
 * and information documents, so both rule sets share FilterDeviceType. Errors end up in the log
 * and do not reach the caller.
 */
#include "dtm/documents/XMLTagFilter.h"

#include <string>
#include <vector>

#include "dtm/IDTMStatus.h"
#include "foundation/ExceptionLadder.h"
#include "foundation/Logger.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

// These four names serve only as document names in the log messages.
const wchar_t* const kParameterDocument = L"ParameterDocument";
const wchar_t* const kInformationDocument = L"InformationDocument";
const wchar_t* const kFunctionsDocument = L"FunctionsDocument";
const wchar_t* const kDeviceTypeDocument = L"fdt:DtmDeviceType";

// Classification ids that only FDT 1.2.1 defines.
const wchar_t* const kFdt121ClassificationIds[] = {
    L"universal", L"analyser", L"remoteIO", L"analogCombinedIO", L"digitalCombinedIO", L"recorder",
    L"controller", L"angle", L"limitSwitch", L"converter", L"motor", L"switchboard", L"circuitBreaker",
    L"powerMonitoring", L"distributionPanel", L"contactor", L"protectionStarter", L"softStarter", L"drive",
    L"axisControl", L"motorControlCenter", L"controlValve", L"electrical", L"density", L"quality",
    L"speedOrRotaryFrequency", L"radiation", L"weightMass", L"distanceOrPositionPresence", L"pushButton",
    L"joystick", L"keypad", L"pilotLight", L"stackLight", L"display", L"combinedButtonsAndLights",
    L"operatorStation", L"generalInput", L"generalOutput", L"combinedInputOutput", L"relay", L"timer",
    L"scanner", L"programmableController",
};

// Only elements with one of these application ids are converted by StandardToPlain, and only these
// ids are removed from a function's id list.
const wchar_t* const kStandardApplications[] = {L"fdtIdentify", L"fdtCalibration", L"fdtMainOperation",
                                                L"fdtNetworkManagement"};

// A null _bstr_t becomes an empty string, so the result can be compared without a null check.
std::wstring Text(const _bstr_t& text) {
    const wchar_t* chars = text;
    return chars == nullptr ? std::wstring() : std::wstring(chars, text.length());
}

// Takes the array by reference so that its length is deduced; a list can grow without a count to
// maintain. The comparison is exact and case-sensitive.
template <size_t N>
bool IsOneOf(const std::wstring& value, const wchar_t* const (&list)[N]) {
    for (const wchar_t* entry : list) {
        if (value == entry)
            return true;
    }
    return false;
}

// The first node the query selects below the node; null when none.
IXMLDOMNodePtr First(IXMLDOMNodePtr node, const wchar_t* xpath) {
    // Accepting null lets queries be chained without a check at each step.
    if (node == nullptr)
        return nullptr;
    IXMLDOMNodePtr selected;
    HRESULT hr = node->selectSingleNode(_bstr_t(xpath), &selected);
    if (FAILED(hr))
        _com_issue_error(hr);
    return selected;
}

// Returns the matches as a vector that holds its own references, so callers can remove nodes from
// the tree while looping over it.
std::vector<IXMLDOMNodePtr> All(IXMLDOMNodePtr node, const wchar_t* xpath) {
    if (node == nullptr)
        return {};
    return CXMLUtilities::SelectNodes(node, xpath);
}

_bstr_t NameOf(IXMLDOMNodePtr node) {
    if (node == nullptr)
        return _bstr_t(L"");
    BSTR name = nullptr;
    node->get_nodeName(&name);
    // The _bstr_t takes over the BSTR and frees it.
    return _bstr_t(name, false);
}

// Tells a missing attribute from an empty one: an attribute with an empty value counts as present.
// A null node, or one that is not an element, has none.
bool HasAttribute(IXMLDOMNodePtr element, const wchar_t* name) {
    IXMLDOMElementPtr asElement;
    if (element != nullptr)
        asElement = element;
    if (asElement == nullptr)
        return false;
    IXMLDOMAttributePtr attribute;
    return SUCCEEDED(asElement->getAttributeNode(_bstr_t(name), &attribute)) && attribute != nullptr;
}

_bstr_t Quoted(const _bstr_t& name) { return _bstr_t(L"\"") + name + L"\""; }

}  // namespace

// ---- CXMLTagFilterBase ----

CLogger* CXMLTagFilterBase::Logger() const { return m_logger != nullptr ? m_logger : GetLogger(); }

_bstr_t CXMLTagFilterBase::Tag() const { return TagOf(m_owner); }

// Like the two helpers below, catches everything and only logs it, so one failed change does not
// stop the rules that follow.
void CXMLTagFilterBase::RemoveXMLAttribute(IXMLDOMNodePtr element, const _bstr_t& attributeName,
                                           const _bstr_t& documentName, long level) {
    try {
        CXMLUtilities::RemoveXMLAttribute(element, attributeName);
        Logger()->Log(level, Tag(), KAVOR_LOCATION(L"CXMLTagFilterBase::RemoveXMLAttribute"),
                      _bstr_t(L"Removed attribute ") + Quoted(attributeName) + L" from node " +
                          Quoted(NameOf(element)) + L" in " + documentName,
                      _bstr_t(L""));
    } catch (...) {
        LogCaughtException(Logger(), Tag(), KAVOR_LOCATION(L"CXMLTagFilterBase::RemoveXMLAttribute"));
    }
}

void CXMLTagFilterBase::RemoveXMLElement(IXMLDOMNodePtr node, const _bstr_t& documentName, long level) {
    try {
        CXMLUtilities::RemoveXMLElement(node);
        // The name is read after the removal; the caller's reference keeps the detached node
        // alive.
        Logger()->Log(level, Tag(), KAVOR_LOCATION(L"CXMLTagFilterBase::RemoveXMLElement"),
                      _bstr_t(L"Removed element ") + Quoted(NameOf(node)) + L" from " + documentName, _bstr_t(L""));
    } catch (...) {
        LogCaughtException(Logger(), Tag(), KAVOR_LOCATION(L"CXMLTagFilterBase::RemoveXMLElement"));
    }
}

// The new node takes the old one's place, and both names go into the log. The old node stays
// readable through the caller's reference.
void CXMLTagFilterBase::ReplaceXMLElement(IXMLDOMNodePtr oldNode, IXMLDOMNodePtr newNode,
                                          const _bstr_t& documentName, long level) {
    try {
        CXMLUtilities::ReplaceXMLElement(oldNode, newNode);
        Logger()->Log(level, Tag(), KAVOR_LOCATION(L"CXMLTagFilterBase::ReplaceXMLElement"),
                      _bstr_t(L"Replaced element ") + Quoted(NameOf(oldNode)) + L" with " + Quoted(NameOf(newNode)) +
                          L" from " + documentName,
                      _bstr_t(L""));
    } catch (...) {
        LogCaughtException(Logger(), Tag(), KAVOR_LOCATION(L"CXMLTagFilterBase::ReplaceXMLElement"));
    }
}

// ---- CXMLTagFilter_1_2 ----

void CXMLTagFilter_1_2::FilterParameterDocument(_bstr_t& document) {
    try {
        // Loaded without validation, unlike the loads that pass true.
        IXMLDOMDocument2Ptr loaded = GetXMLLoader()->LoadFromString(document, false, GetNullNamespaceManager());
        ParameterRules(loaded);
        // The caller's text is replaced only once all rules have run. If loading or a rule throws,
        // the text stays exactly as it was passed in.
        document = CXMLUtilities::GetXML(loaded);
        m_next.FilterParameterDocument(document);
    } catch (...) {
        LogCaughtException(Logger(), Tag(), KAVOR_LOCATION(L"CXMLTagFilter_1_2::FilterParameterDocument"));
    }
}

// Same steps and same failure behaviour as for the parameter document, with the information rules.
void CXMLTagFilter_1_2::FilterInformationDocument(_bstr_t& document) {
    try {
        IXMLDOMDocument2Ptr loaded = GetXMLLoader()->LoadFromString(document, false, GetNullNamespaceManager());
        InformationRules(loaded);
        document = CXMLUtilities::GetXML(loaded);
        m_next.FilterInformationDocument(document);
    } catch (...) {
        LogCaughtException(Logger(), Tag(), KAVOR_LOCATION(L"CXMLTagFilter_1_2::FilterInformationDocument"));
    }
}

// Same steps again, with the functions rules.
void CXMLTagFilter_1_2::FilterFunctionsDocument(_bstr_t& document) {
    try {
        IXMLDOMDocument2Ptr loaded = GetXMLLoader()->LoadFromString(document, false, GetNullNamespaceManager());
        FunctionsRules(loaded);
        document = CXMLUtilities::GetXML(loaded);
        m_next.FilterFunctionsDocument(document);
    } catch (...) {
        LogCaughtException(Logger(), Tag(), KAVOR_LOCATION(L"CXMLTagFilter_1_2::FilterFunctionsDocument"));
    }
}

// Rules for the parameter document. They run in sequence on one tree, so a later query no longer
// sees what an earlier step removed.
void CXMLTagFilter_1_2::ParameterRules(IXMLDOMDocument2Ptr document) {
    RemoveXMLAttribute(First(document, L"//FDT"), L"fdt:modifiedInDevice", kParameterDocument, LOG_LEVEL_INFO);
    FilterDeviceType(First(document, L"//FDT/fdt:DtmDeviceType"));
    for (const IXMLDOMNodePtr& node : All(document, L"//fdt:ChannelInformation"))
        RemoveXMLElement(node, kParameterDocument, LOG_LEVEL_INFO);

    // One bus information per device, one address kind per bus information.
    std::vector<IXMLDOMNodePtr> busInformation = All(document, L"//DtmDevice/BusInformation");
    // Starts at index 1, so the first match in document order stays.
    for (size_t i = 1; i < busInformation.size(); ++i)
        RemoveXMLElement(busInformation[i], kParameterDocument, LOG_LEVEL_WARNING);
    // Queried again after the removals above, so no work is spent on elements already taken out.
    for (const IXMLDOMNodePtr& bus : All(document, L"//BusInformation")) {
        RemoveXMLAttribute(bus, L"fdt:busCategory", kParameterDocument, LOG_LEVEL_INFO);
        IXMLDOMNodePtr redundancy = First(bus, L"fdt:BusRedundancy");
        if (redundancy != nullptr)
            RemoveXMLElement(redundancy, kParameterDocument, LOG_LEVEL_INFO);
        // The three kinds are selected together and come in document order. With a SlaveAddress
        // followed by a UserDefinedBus, the SlaveAddress stays and the other goes; the kind plays
        // no part.
        std::vector<IXMLDOMNodePtr> addresses = All(bus, L"(SlaveAddress|MasterSlaveBus|UserDefinedBus)");
        for (size_t i = 1; i < addresses.size(); ++i)
            RemoveXMLElement(addresses[i], kParameterDocument, LOG_LEVEL_WARNING);
    }

    for (const IXMLDOMNodePtr& node : All(document, L"//fdt:SemanticInformation"))
        RemoveXMLElement(node, kParameterDocument, LOG_LEVEL_INFO);
    for (const IXMLDOMNodePtr& node : All(document, L"(//fdt:LowerRawValue|//fdt:UpperRawValue)"))
        RemoveXMLElement(node, kParameterDocument, LOG_LEVEL_INFO);
    // Removes only the text and time forms of a bound. The LowerRange and UpperRange elements
    // stay, together with other children such as NumberData.
    for (const IXMLDOMNodePtr& node :
         All(document, L"(//fdt:LowerRange/fdt:StringData|//fdt:LowerRange/fdt:TimeData|"
                       L"//fdt:UpperRange/fdt:StringData|//fdt:UpperRange/fdt:TimeData)"))
        RemoveXMLElement(node, kParameterDocument, LOG_LEVEL_INFO);
}

// Rules for the information document: schema paths go, the FDT version loses its release and
// build, and each listed device type is filtered.
void CXMLTagFilter_1_2::InformationRules(IXMLDOMDocument2Ptr document) {
    IXMLDOMNodePtr schemaPaths = First(document, L"//DtmSchemaPaths");
    if (schemaPaths != nullptr)
        RemoveXMLElement(schemaPaths, kInformationDocument, LOG_LEVEL_INFO);
    IXMLDOMNodePtr version = First(document, L"//FDTVersion");
    RemoveXMLAttribute(version, L"release", kInformationDocument, LOG_LEVEL_INFO);
    RemoveXMLAttribute(version, L"build", kInformationDocument, LOG_LEVEL_INFO);
    for (const IXMLDOMNodePtr& deviceType : All(document, L"//DtmDeviceTypes/fdt:DtmDeviceType"))
        FilterDeviceType(deviceType);
}

// Turns a standard function, or a group of them, into a plain one. For example, a StandardFunction
// with application id fdtIdentify and printableStandardFunction "1" becomes a Function with label
// "fdtIdentify" and printable "1".
void CXMLTagFilter_1_2::StandardToPlain(IXMLDOMNodePtr element, const wchar_t* newName, bool renameFlags) {
    const std::wstring application =
        Text(CXMLUtilities::GetAttributeValue(element, L"./appId:ApplicationId", L"applicationId", false));
    // An element with another application id, or with none, is left as it is.
    if (!IsOneOf(application, kStandardApplications))
        return;
    // All changes are made on the copy; the original stays in the tree until the final
    // replacement.
    IXMLDOMNodePtr copy = CXMLUtilities::CloneNode(element, newName);
    // The application id is about to be removed, so its text is kept as the label.
    CXMLUtilities::SetAttributeValue(copy, L"", L"label", application.c_str());
    RemoveXMLElement(First(copy, L"./appId:ApplicationId"), kFunctionsDocument, LOG_LEVEL_WARNING);
    if (renameFlags) {
        const struct {
            const wchar_t* from;
            const wchar_t* to;
        } flags[] = {{L"printableStandardFunction", L"printable"}, {L"resizableStandardFunction", L"resizable"}};
        for (const auto& flag : flags) {
            // Skipping absent flags keeps the copy from getting a printable or resizable attribute
            // that the source never had.
            if (!HasAttribute(copy, flag.from))
                continue;
            const _bstr_t value = CXMLUtilities::GetAttributeValue(copy, L"", flag.from, false);
            // The value moves over unchanged; only the attribute name differs.
            CXMLUtilities::SetAttributeValue(copy, L"", flag.to, value);
            RemoveXMLAttribute(copy, flag.from, kFunctionsDocument, LOG_LEVEL_WARNING);
        }
    }
    ReplaceXMLElement(element, copy, kFunctionsDocument, LOG_LEVEL_WARNING);
}

// The order matters: module ids go first so that the copies made afterwards do not carry them,
// then groups are converted, then single functions, then id lists.
void CXMLTagFilter_1_2::FunctionsRules(IXMLDOMDocument2Ptr document) {
    RemoveXMLAttribute(First(document, L"//FDT"), L"defaultFunctionId", kFunctionsDocument, LOG_LEVEL_INFO);
    for (const IXMLDOMNodePtr& node : All(document, L"(//Functions|//StandardFunctions)"))
        RemoveXMLAttribute(node, L"moduleId", kFunctionsDocument, LOG_LEVEL_INFO);
    for (const IXMLDOMNodePtr& node : All(document, L"//StandardFunctions"))
        StandardToPlain(node, L"Functions", false);
    // Has to be queried after the groups were replaced. Functions inside a converted group are now
    // part of its copy, and nodes selected earlier would belong to the detached original.
    for (const IXMLDOMNodePtr& node : All(document, L"//StandardFunction"))
        StandardToPlain(node, L"Function", true);
    // Also reaches the Function elements created just above. Ids of other applications stay in the
    // list.
    for (const IXMLDOMNodePtr& node : All(document, L"//Function/appId:FDTApplicationIds/appId:ApplicationId")) {
        const std::wstring application = Text(CXMLUtilities::GetAttributeValue(node, L"", L"applicationId", false));
        if (IsOneOf(application, kStandardApplications))
            RemoveXMLElement(node, kFunctionsDocument, LOG_LEVEL_WARNING);
    }
}

// Reduces one device type to what FDT 1.2 knows. Null is accepted because the parameter rules pass
// on their query result unchecked.
void CXMLTagFilter_1_2::FilterDeviceType(IXMLDOMNodePtr deviceType) {
    if (deviceType == nullptr)
        return;
    const long level = LOG_LEVEL_INFO;
    RemoveXMLAttribute(deviceType, L"deviceTypeInformationPath", kDeviceTypeDocument, level);
    // The attribute goes only when its value is in the 1.2.1 list: "drive" is removed, while an id
    // that is not listed stays.
    if (HasAttribute(deviceType, L"classificationId") &&
        IsOneOf(Text(CXMLUtilities::GetAttributeValue(deviceType, L"", L"classificationId", false)),
                kFdt121ClassificationIds))
        RemoveXMLAttribute(deviceType, L"classificationId", kDeviceTypeDocument, level);
    RemoveXMLAttribute(deviceType, L"dtmDevTypeID", kDeviceTypeDocument, level);
    RemoveXMLAttribute(deviceType, L"dtmDevTypeIDVersion", kDeviceTypeDocument, level);
    // The leading dot limits this query, and those below, to the given device type. Without it,
    // filtering one device type of an information document would also change the others.
    for (const IXMLDOMNodePtr& node : All(deviceType, L".//fdt:BusCategories/fdt:BusCategory/fdt:PhysicalLayer"))
        RemoveXMLElement(node, kDeviceTypeDocument, level);

    // One device icon stays: the first without a graphic state, else the first one without its state.
    std::vector<IXMLDOMNodePtr> icons = All(deviceType, L".//fdt:DeviceIcon");
    IXMLDOMNodePtr plain;
    for (const IXMLDOMNodePtr& icon : icons) {
        // Stops at the first icon without a state, so later stateless icons are removed as well.
        if (!HasAttribute(icon, L"deviceGraphicState")) {
            plain = icon;
            break;
        }
    }
    if (plain != nullptr) {
        for (const IXMLDOMNodePtr& icon : icons) {
            // Comparing raw pointers is enough, because plain was copied from an entry of this
            // same vector.
            if (icon.GetInterfacePtr() != plain.GetInterfacePtr())
                RemoveXMLElement(icon, kDeviceTypeDocument, level);
        }
    } else if (!icons.empty()) {
        // With two icons that both have a state, the first loses the attribute and stays, and the
        // second is removed.
        RemoveXMLAttribute(icons[0], L"deviceGraphicState", kDeviceTypeDocument, level);
        for (size_t i = 1; i < icons.size(); ++i)
            RemoveXMLElement(icons[i], kDeviceTypeDocument, level);
    }

    IXMLDOMNodePtr documents = First(deviceType, L".//fdt:DtmDocuments");
    if (documents != nullptr)
        RemoveXMLElement(documents, kDeviceTypeDocument, level);
    for (const IXMLDOMNodePtr& node : All(deviceType, L".//fdt:DeviceBitmap"))
        RemoveXMLElement(node, kDeviceTypeDocument, level);
    // Each query removes at most one node, its first match in document order. In the last one, a
    // DeviceTypeVariants element comes before the variants inside it, so removing it takes them
    // along.
    for (const wchar_t* query : {L".//fdt:ClassificationIds", L".//fdt:DataSetFormats",
                                 L"(.//fdt:DeviceTypeVariants|.//fdt:DeviceTypeVariant)"}) {
        IXMLDOMNodePtr node = First(deviceType, query);
        if (node != nullptr)
            RemoveXMLElement(node, kDeviceTypeDocument, level);
    }
}
