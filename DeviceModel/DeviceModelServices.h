// The faces of the device model's services as the start-up, the getters and the initializers see them. Each
// service class implements its face; the operations of a face that nothing here calls are declared with the
// service itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IOperations;

class CBrandingManager;
class IParameterDescriptionBuilder;

// The user-interface service (the menu builder or the layout-file service): every document the user-interface
// controls get about the device model's parameters, as XML text. Each request names its parameter store by
// memory id (1 the offline data set, 2 the device values); the user information is the FDT user-information
// document as text. A request that cannot be served is answered with the empty document after a log entry; an
// unknown memory id reaches the caller of the control-data, view-data, post-edit and layout requests.
class IUIService {
public:
    virtual ~IUIService() = default;
    // ViewData of a ListOfControls text, with preEditActionFlag.
    virtual std::wstring GetViewData(int32_t memoryId, const std::wstring& listOfControls) = 0;
    // ViewData of the view's controls, the view taken from GetViewLayoutDescription with the same arguments.
    virtual std::wstring GetViewData(const std::wstring& userInfo, const std::wstring& progId, int32_t memoryId,
                                     int32_t viewId) = 0;
    // The layout of the user interface with the ProgID: a NavigationArea of nested Entry elements (label,
    // assignedApplicationViewId) and an ApplicationArea.
    virtual std::wstring GetLayoutDescription(const std::wstring& userInfo, const std::wstring& progId,
                                              int32_t memoryId) = 0;
    // A layout holding the GenericView with the view id under its ApplicationArea; the view's direct children are
    // its controls, whose tag is the parameter id in decimal.
    virtual std::wstring GetViewLayoutDescription(const std::wstring& userInfo, const std::wstring& progId,
                                                  int32_t memoryId, int32_t viewId) = 0;
    // ControlData and its ParameterType code (5 when the parameter cannot be described at all).
    virtual std::wstring GetParameterDescription(int32_t memoryId, int32_t parameterId, int32_t* parameterType) = 0;
    virtual std::wstring GetParameterDescription(int32_t memoryId, int32_t parameterId) = 0;
    // Sets the parameter from the text the user typed: "" on success, else the message for the user.
    virtual std::wstring SetEngineeringValue(int32_t memoryId, int32_t parameterId, const std::wstring& value) = 0;
    // Takes ownership.
    virtual void SetParameterDescriptionBuilder(IParameterDescriptionBuilder* builder) = 0;
    // The pre-edit actions of the parameters of one view of the layout, or of a ListOfControls text.
    virtual void ExecutePreEditActions(int32_t memoryId, const std::wstring& layout, int32_t viewId) = 0;
    virtual void ExecutePreEditActions(int32_t memoryId, const std::wstring& listOfControls) = 0;
    // 1 when the actions ran (or none is bound), 0 when one failed or the parameter is not primitive.
    virtual int32_t ExecutePostEditActions(int32_t memoryId, int32_t parameterId) = 0;
    // Not owned.
    virtual void SetBrandingManager(CBrandingManager* brandingManager) = 0;
    virtual void SetMaxValueAge(int32_t seconds) = 0;
};

class CPrimitiveParameter;
class IMenuItem;
struct CIndexEntry;
struct MenuEntry;

// The menu builder's building face, through which the generated menus are declared and updaters change them.
// Flags are 0 or 1; a help context id or control width of -1 means none. Operations that work on the open item
// (the cursor) are refused with the framework exception before StartMenu and after a tree's root was closed.
class IMenuBuilder {
public:
    virtual ~IMenuBuilder() = default;
    // A new tree for the control with the ProgID; its root (id 999999, mask 63) becomes the open item.
    virtual void StartMenu(const std::wstring& progId, uint8_t hideNavigation) = 0;
    virtual void AddVariable(int32_t parameterId, uint8_t visible, uint8_t readOnly, uint8_t autoSize,
                             int32_t helpContextId, int32_t controlWidth, uint8_t showDatasetIcon) = 0;
    virtual void AddCustomDialog(int32_t id) = 0;
    virtual void AddFloatBar(int32_t parameterId, uint8_t horizontal, uint8_t visible, uint8_t showDatasetIcon) = 0;
    virtual void AddMethod(const std::wstring& methodName, uint8_t visible) = 0;
    virtual void AddCaption(const std::wstring& text, uint8_t visible) = 0;
    virtual void AddCaptionWithId(int32_t id, const std::wstring& text, uint8_t visible) = 0;
    virtual void AddStaticText(const std::wstring& text, uint8_t visible) = 0;
    virtual void AddIndexedVariable(int32_t parameterId, const std::vector<CIndexEntry>& indexPath, uint8_t visible,
                                    uint8_t readOnly, uint8_t showDatasetIcon) = 0;
    // ORs the mask into the open item's user mask.
    virtual void SetItemMask(uint32_t mask) = 0;
    virtual void OpenSubMenu(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                             int32_t helpContextId) = 0;
    virtual void OpenSubMenuAutoId(const std::wstring& label, const std::wstring& name, uint8_t visible) = 0;
    virtual void OpenTabContainer(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                                  int32_t helpContextId) = 0;
    virtual void OpenTabContainerAutoId(const std::wstring& label, const std::wstring& name, uint8_t visible) = 0;
    // Only when the open item is a tab container; otherwise nothing happens.
    virtual void OpenTab(int32_t id, const std::wstring& name, const std::wstring& label, uint8_t visible,
                         int32_t helpContextId) = 0;
    virtual void OpenTabAutoId(const std::wstring& label, const std::wstring& name, uint8_t visible) = 0;
    virtual void CloseTabContainer() = 0;
    // Closing a top-level item gives every item of its subtree that has no mask yet the root's mask.
    virtual void CloseSubMenu() = 0;
    virtual IMenuItem* GetMenuItemById(int32_t id) = 0;
    // The first item (pre-order) registered under the name that the user mask may see; null otherwise.
    virtual IMenuItem* FindMenuItem(uint32_t userMask, const std::wstring& progId, const std::wstring& name) = 0;
    virtual CPrimitiveParameter* GetPrimitiveParameter(int32_t storeId, int32_t parameterId) = 0;
    virtual void AddImage(const std::wstring& imagePath) = 0;
    virtual void AddColumnBreak() = 0;
    virtual void AddRowBreak() = 0;
    virtual void SetDoubleColumnLayout(uint8_t verticalDivider) = 0;
    virtual MenuEntry* GetEntryById(int32_t id) = 0;
    virtual void AddVariablePlaceholder(int32_t parameterId, uint8_t visible, uint8_t readOnly, uint8_t autoSize,
                                        int32_t helpContextId, int32_t controlWidth, uint8_t showDatasetIcon) = 0;
    virtual void AddBitVariable(int32_t parameterId, uint32_t bitMask, uint8_t visible, uint8_t readOnly,
                                uint8_t autoSize, int32_t helpContextId, int32_t controlWidth,
                                uint8_t showDatasetIcon) = 0;
};

// What an upload and a download share: the list of parameters to transfer and the frame's requests.
class ITransferService {
public:
    virtual ~ITransferService() = default;
    virtual void AddParameter(int32_t parameterId) = 0;
    virtual void RemoveParameter(int32_t parameterId) = 0;
    virtual void ClearParameters() = 0;
    virtual void Cancel(const std::wstring& invokeId) = 0;
    virtual void SetInvokeId(const std::wstring& invokeId) = 0;
    // Takes back the latest queued request with the invoke id (the DTM did not queue it, or removed it unrun).
    virtual void WithdrawRequest(const std::wstring& invokeId) { (void)invokeId; }
    // The latest queued request with the invoke id runs next.
    virtual void SelectRequest(const std::wstring& invokeId) { (void)invokeId; }
    virtual bool HandleUnappliedData() = 0;
    virtual bool ContainsParameter(int32_t parameterId) = 0;
    // The last run refused the connected device (not the expected one, or it could not be identified): nothing
    // was transferred.
    virtual bool LastRunRefusedDevice() const { return false; }
};

class IUploadService : public ITransferService {
public:
    virtual bool PerformUploadFromDevice(bool& cancelled) = 0;
};

class IDownloadService : public ITransferService {
public:
    virtual bool PerformDownloadToDevice(bool& cancelled) = 0;
};

class IIdentificationService {
public:
    virtual ~IIdentificationService() = default;
    virtual bool IsExpectedDeviceTypeConnected() = 0;
    virtual std::wstring GetErrorText() = 0;
};

// The identity that the device description expects of the connected device: the bytes that the device's
// answer to command 0 carries at positions 1, 2 and 5. The HART identification service takes it.
class IExpectedDeviceIdentity {
public:
    virtual ~IExpectedDeviceIdentity() = default;
    virtual void SetExpectedDeviceIdentity(uint8_t manufacturerId, uint8_t deviceType, uint8_t deviceRevision) = 0;
};

class IDocumentationService {
public:
    virtual ~IDocumentationService() = default;
    virtual void RequestPrinting(int32_t functionId) = 0;
    virtual bool RegisterDocumentationText(int32_t functionId, const std::wstring& text) = 0;
    virtual bool RegisterFunctionDocumentation(int32_t functionId, const std::wstring& title,
                                               const std::wstring& defaultSectionName) = 0;
    virtual bool AddSection(int32_t sectionId, const std::wstring& sectionName, int32_t functionId) = 0;
    virtual bool RemoveSection(int32_t sectionId, int32_t functionId) = 0;
    virtual bool AddSectionEntry(int32_t parameterId, int32_t functionId, int32_t sectionId) = 0;
    virtual bool RemoveSectionEntry(int32_t parameterId, int32_t functionId, int32_t sectionId) = 0;
    virtual std::wstring GetDocumentation(int32_t functionId, bool onlinePrinting) = 0;
    virtual std::wstring GetDocumentationForFunctionCall(const std::wstring& functionCall, bool onlinePrinting) = 0;
    virtual bool SetDefaultSectionName(const std::wstring& name, int32_t functionId) = 0;
    virtual bool UnregisterDocumentationText(int32_t functionId) = 0;
};

struct IXMLDOMDocument2;

// The export of DTM variables into the parameter document (its DOM document, changed in place).
class IExportService {
public:
    virtual ~IExportService() = default;
    virtual bool AddExportedParameter(int32_t parameterId) = 0;
    // Writes the section; failures are logged.
    virtual void WriteExportedVariables(IXMLDOMDocument2* document) = 0;
    // Applies the writable exported variables; a failure is thrown and leaves store 1 as it was.
    virtual void ReadExportedParameters(IXMLDOMDocument2* document) = 0;
};

class IAuditTrailSink {
public:
    virtual ~IAuditTrailSink() = default;
};

class IOnlineConsistencyService {
public:
    virtual ~IOnlineConsistencyService() = default;
    virtual bool CreateConsistentOnlineDataSet() = 0;
    virtual bool IsConsistent() = 0;
    virtual void SetInconsistent() = 0;
    virtual void SetConsistent() = 0;
    virtual void Abort() = 0;
    virtual int32_t GetMode() = 0;
    virtual void SetMode(int32_t mode) = 0;
};

// The environment in which device methods run; it learns the operations and the UI service once they exist.
class IMethodEnvironment {
public:
    virtual ~IMethodEnvironment() = default;
    virtual void SetOperations(IOperations* operations) = 0;
    virtual void SetUIService(IUIService* uiService) = 0;
};
