// The interfaces between the parts of the control: the shell, the UI controller, the edit model, the areas and
// the views reach each other only through these. The operations keep their order: each face is a table of
// virtual slots that the parts built later fill in.
#pragma once

#include <windows.h>
#include <comdef.h>
#include <commctrl.h>

#include <map>

// Lets the parts of the control call one another without including each other's classes; forward
// declarations are enough because the signatures pass these types only by pointer or reference.
// The controller is the hub: it hands out the areas and finds views and dialogs by id. A UI event
// goes through DispatchEvent towards the edit model's HandleEvent, and a notice of the DTM comes
// back as a code and a text through the update calls. Views and the identification area receive
// the controller through a setter.
class ITextResource;
class IUIController;
class CUIEventBase;
class CActionEvent;
class CViewActivatedEvent;
class CViewRequestEvent;
class CBitEnumSetEvent;
class CComboBoxSetEvent;
class CTextDataSetEvent;
class CGenericSetEvent;
class COptionSetEvent;
class CStatusAreaEvent;
class CViewChangingEvent;
class IApplicationView;
class IFdtControl;
// The keyword must match the definition below: Visual C++ encodes struct and class differently in
// decorated names, so a mismatch can end in unresolved symbols.
struct TreeItemInfo;
struct IXMLDOMNode;

// A notification of the DTM (code, text), fanned out by the controller.
class IInternalUpdateUI {
public:
    virtual ~IInternalUpdateUI() = default;
    // A receiver picks the codes it reads: the status bar takes its DTMInfo from code 1 and
    // ignores code 2. A text that does not parse makes it throw _com_error, so a caller looping
    // over receivers must expect the exception.
    virtual void UpdateUI(long code, const _bstr_t& text) = 0;
};

// Whether an area takes part in the layout.
class IWindowVisibility {
public:
    virtual ~IWindowVisibility() = default;
    virtual void Show(bool visible) = 0;
    virtual bool IsVisible() = 0;
};

// The handlers of the UI events; each answers whether it handled the event.
class IUIEventCallback {
public:
    virtual ~IUIEventCallback() = default;
    // The events come by non-const reference, so a handler can leave an answer in the event for
    // its sender.
    virtual bool OnActionEvent(CActionEvent& event) = 0;
    virtual bool OnViewActivatedEvent(CViewActivatedEvent& event) = 0;
    virtual bool OnViewRequestEvent(CViewRequestEvent& event) = 0;
    virtual bool OnBitEnumSetEvent(CBitEnumSetEvent& event) = 0;
    virtual bool OnComboBoxSetEvent(CComboBoxSetEvent& event) = 0;
    virtual bool OnTextDataSetEvent(CTextDataSetEvent& event) = 0;
    virtual bool OnGenericSetEvent(CGenericSetEvent& event) = 0;
    virtual bool OnOptionSetEvent(COptionSetEvent& event) = 0;
    virtual bool OnStatusAreaEvent(CStatusAreaEvent& event) = 0;
    virtual bool OnViewChangingEvent(CViewChangingEvent& event) = 0;
};

// The edit model: the control's session with the DTM.
class IUIEditModel : public IInternalUpdateUI {
public:
    virtual void Initialize(IUIController* controller, ITextResource* texts, IUnknown* dtm, const _bstr_t& invokeId,
                            const _bstr_t& progId) = 0;
    virtual void StartSession() = 0;
    virtual void EndSession() = 0;
    // Takes the base class; the receiver asks GetKind and casts to the matching class, such as
    // kActionEvent to CActionEvent. A cast that does not fit the kind is undefined behaviour.
    virtual bool HandleEvent(CUIEventBase& event) = 0;
    virtual void ShowHelp(long viewId, long helpContextId) = 0;
    virtual void SetFunctionCall(const _bstr_t& text) = 0;
    virtual void SetUserLevel(const _bstr_t& level) = 0;
    virtual bool IsEditingAllowed() = 0;
    // Whether the user interface may close now.
    virtual bool QueryClose() = 0;
    virtual void UpdateStatusIndicators(long viewId) = 0;
};

// --- The faces the controller holds ------------------------------------------------------------------------------

// The summary of a view's data states: the highest state and the tag of the control that has it.
struct ViewSummarizedInfo {
    // GetSummarizedInfo returns this by value, so a derived object would be cut down to the
    // members below.
    virtual ~ViewSummarizedInfo() = default;
    int state = 0;
    int viewId = 0;
    _bstr_t tag;
};

// One built view in the splitter's right pane.
class IApplicationView {
public:
    virtual ~IApplicationView() = default;
    virtual long GetViewId() = 0;
    virtual HWND GetWindowHandle() = 0;
    virtual bool IsActive() = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual void SetControlData(const _bstr_t& viewData) = 0;
    virtual void SetUIController(IUIController* controller) = 0;
    virtual bool GetScrollOffset(POINT* offset) = 0;
    virtual void SetScrollOffset(POINT offset) = 0;
    virtual void AddTooltip(HWND control, const _bstr_t& text) = 0;
    virtual void RemoveTooltip(HWND control) = 0;
    virtual void OnControlStateChanged(long unused) = 0;
    virtual int GetSummarizedState() = 0;
    virtual void OnUpdateUI(long code, const _bstr_t& data) = 0;
    virtual _bstr_t BuildListOfControlsRequest() = 0;
    virtual void ApplyReadOnly() = 0;
    virtual void ReleaseHostedDialogs() = 0;
    virtual ViewSummarizedInfo GetSummarizedInfo() = 0;
};

// The navigation tree.
class INavigationArea {
public:
    virtual ~INavigationArea() = default;
    virtual void ExpandAll() = 0;
    virtual void CollapseAll() = 0;
    virtual void SetStateIconMode(int mode) = 0;
    virtual void RefreshViewState(long viewId) = 0;
    virtual void DeleteAllItems() = 0;
    virtual bool DeleteItem(HTREEITEM item) = 0;
    // The record's item member is the handle to pass as parent for entries below this one. A
    // handle is good only until its item is deleted, so keep none across the delete calls.
    virtual TreeItemInfo* InsertItem(long viewId, const _bstr_t& label, HTREEITEM parent, HTREEITEM insertAfter) = 0;
    virtual void DeleteChildItems(HTREEITEM item) = 0;
    virtual TreeItemInfo* FindItemByTag(const _bstr_t& tag) = 0;
    // Answers the bare handle, unlike FindItemByTag; GetItemInfo leads from the handle to the
    // record.
    virtual HTREEITEM FindItem(long viewId) = 0;
    virtual TreeItemInfo* GetItemInfo(HTREEITEM item) = 0;
    virtual bool SelectView(long viewId) = 0;
    virtual unsigned long GetOverallState() = 0;
    virtual void ApplyViewStates(const _bstr_t& text) = 0;
    virtual void ResetStateIcons() = 0;
    virtual void SetStateIcon(unsigned long state, int icon) = 0;
    virtual void SetContextMenu(void* menu) = 0;
    virtual void Enable(bool enable) = 0;
};

// One entry of the navigation tree.
struct TreeItemInfo {
    virtual ~TreeItemInfo() = default;
    long viewId = 0;
    HTREEITEM item = nullptr;
    unsigned long state = 0;
    _bstr_t tag;
};

// The status bar of ten panes: 0 online state, 1 communication, 2 edit target, 3 data set, 4 value
// quality, 5 direct mode, 6 diagnosis, 7 user level, 8 progress, 9 free text.
class IStatusArea {
public:
    virtual ~IStatusArea() = default;
    virtual void SetStatusText(const _bstr_t& text) = 0;
    virtual void SetOnlineState(long state) = 0;
    virtual void SetDataSetState(long state) = 0;
    // A target without an entry empties the pane: 3 shows an icon and a text, 9 shows neither.
    virtual void SetEditTarget(long target) = 0;
    // An unknown status counts as 6, no status: 7 clears the icon and is kept as 6.
    virtual void SetDiagnosticStatus(long status) = 0;
    // A click raises an event only when this flag is set and there is a status: status 1 with the
    // flag does, status 6 does not.
    virtual void EnableDiagnosticClick(bool enable) = 0;
    virtual void SetCommunicating(bool communicating) = 0;
    // Holds slot 8, counting the destructor as 0; removing it would shift every later operation.
    virtual void Unused8() = 0;
    virtual void SetDirectMode(bool direct) = 0;
    virtual void SetValueQuality(long quality) = 0;
    // A number here, while the controller and the edit model take the level as text.
    virtual void SetUserLevel(long level) = 0;
    virtual void ShowProgress(bool show) = 0;
    // Lasting: data-set states in later notices stay hidden, and no call here shows them again.
    virtual void HideDataSetState() = 0;
    virtual void SetProgressRange(short minimum, short maximum) = 0;
    // Answers the previous position, not the new one: 30 and then 40 on a fresh bar answer 0 and
    // 30. Before the bar exists the answer is 0.
    virtual int SetProgressPos(int position) = 0;
    virtual int DeltaProgressPos(int delta) = 0;
    // Answers the previous step; the first call gives 10, the progress control's default.
    virtual int SetProgressStep(int step) = 0;
};

// A row of buttons known by action id. Alignment 0 groups them at the right end, 1 lines them up
// after the logo. In an area 600 wide, three right-hand buttons of 100 stand at 270, 380 and 490:
// 10 pixels apart and 10 from the edge.
class IActionArea {
public:
    virtual ~IActionArea() = default;
    virtual void EnableAction(long actionId, bool enable) = 0;
    virtual void EnableAllActions(bool enable) = 0;
    // False if the id is already taken; no second window is made. The area chooses the place
    // itself, and hides a left-aligned button that would come within 20 pixels of the right-hand
    // group.
    virtual bool AddAction(long actionId, const _bstr_t& label, int alignment, const RECT& rect) = 0;
    virtual bool AddActionAutoSize(long actionId, const _bstr_t& label, int alignment, bool autoWidth) = 0;
    virtual bool RemoveAction(long actionId) = 0;
    // False if the file does not load, and the present logo stays. A bitmap that is too high is
    // scaled in proportion: at twice the height, a width of 60 becomes 30.
    virtual bool SetLogoBitmap(const _bstr_t& path) = 0;
    virtual bool SetLogoText(const _bstr_t& text, const _bstr_t& font, COLORREF colour) = 0;
    virtual void RemoveAllActions() = 0;
    // The text comes before the id, the reverse of AddAction. An unknown id answers false.
    virtual bool SetActionLabel(const _bstr_t& text, long actionId) = 0;
    // The icon takes the right end, so the right-hand group moves left by the icon's width and 10
    // pixels.
    virtual void ShowHelpButton(bool show) = 0;
};

class IIdentificationArea {
public:
    virtual ~IIdentificationArea() = default;
    // A line too long for the band hides the attached window to gain its room; a shorter one
    // brings it back.
    virtual void SetFirstLine(const _bstr_t& text) = 0;
    virtual void SetSecondLine(const _bstr_t& text) = 0;
    virtual void SetThirdLine(const _bstr_t& text) = 0;
    // A null handle keeps the present picture.
    virtual void SetDevicePictureBitmap(HBITMAP bitmap) = 0;
    virtual void SetDevicePictureResource(UINT resourceId) = 0;
    virtual void SetDevicePictureFile(const _bstr_t& path) = 0;
    virtual void SetCompanyLogoBitmap(HBITMAP bitmap) = 0;
    virtual void SetCompanyLogoResource(UINT resourceId) = 0;
    virtual void SetCompanyLogoFile(const _bstr_t& path) = 0;
    // Has the same signature as SetCompanyLogoTarget but a slot of its own, so the two cannot be
    // merged without moving the slots after them.
    virtual void SetCompanyLogoTargetAgain(const _bstr_t& target) = 0;
    virtual void SetCompanyLogoTarget(const _bstr_t& target) = 0;
    virtual void SetDevicePictureTarget(const _bstr_t& target) = 0;
    virtual void SetController(IUIController* controller) = 0;
    // The pointer loses its type here, so the compiler cannot adjust it to a base class; pass
    // exactly the pointer type that the area casts back to.
    virtual void AttachWindow(void* window) = 0;
    virtual void ShowAttachedWindow(bool show) = 0;
    virtual HWND GetWindow() = 0;
};

// Buttons report clicks as action events with a state: 2 from a plain button, 0 from a check
// button that becomes checked, 1 when it becomes unchecked.
class IToolbarArea {
public:
    virtual ~IToolbarArea() = default;
    virtual void AddButtonIcon(long commandId, HICON icon, int type, const _bstr_t& tooltip) = 0;
    // A picture that does not load adds no button, and the void result does not tell the caller.
    virtual void AddButtonResource(long commandId, UINT resourceId, int type, const _bstr_t& tooltip) = 0;
    virtual void AddButtonFile(long commandId, const _bstr_t& path, int type, const _bstr_t& tooltip) = 0;
    virtual void DeleteButton(long commandId) = 0;
    virtual void EnableButton(long commandId, bool enable) = 0;
    virtual void AddSeparator() = 0;
    // The request must be the header of a whole NMTTDISPINFOW, since the text is written behind
    // it. Text beyond 255 characters is cut and ends in "..."; a disabled button gives a fixed
    // text instead of its own.
    virtual bool GetTooltipText(long commandId, NMHDR* request) = 0;
};

// A dialog hosted by a control and registered with the controller under an id.
class ICustomDialog {
public:
    virtual ~ICustomDialog() = default;
    virtual HWND GetWindow() = 0;
    virtual bool IsActive() = 0;
    virtual LRESULT Show() = 0;
    virtual void Hide() = 0;
    // Holds slot 5, counting the destructor as 0, so that UpdateUI and the operations after it
    // keep theirs.
    virtual void Unused5() = 0;
    virtual void UpdateUI(long code, const _bstr_t& text) = 0;
    virtual void AttachToView(IApplicationView* view) = 0;
    virtual void SetHostWindow(void* host) = 0;
};

// The device family's further control types.
class ICustomFdtControlFactory {
public:
    virtual ~ICustomFdtControlFactory() = default;
    virtual IFdtControl* CreateControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller) = 0;
};

// --- The UI controller ---------------------------------------------------------------------------------------------

using ViewMap = std::map<long, IApplicationView*>;

class IUIController {
public:
    virtual ~IUIController() = default;
    virtual bool DispatchEvent(CUIEventBase& event) = 0;
    virtual void ActivateView(long viewId) = 0;
    virtual void DistributeControlData(long viewId, const _bstr_t& viewData) = 0;
    virtual void SetViewControlData(long viewId, const _bstr_t& viewData) = 0;
    virtual void LoadLayoutDescription(const _bstr_t& text) = 0;
    virtual bool AddView(long viewId, IApplicationView* view) = 0;
    virtual bool AddCustomDialog(long id, ICustomDialog* dialog) = 0;
    virtual HWND GetApplicationWindow() = 0;
    virtual void DestroyAllViews() = 0;
    virtual void DestroyView(IApplicationView* view) = 0;
    virtual void RemoveView(long viewId) = 0;
    virtual long GetActiveViewId() = 0;
    virtual IIdentificationArea* GetIdentificationArea() = 0;
    virtual IActionArea* GetActionArea() = 0;
    virtual IStatusArea* GetStatusArea() = 0;
    virtual IToolbarArea* GetToolbarArea() = 0;
    virtual INavigationArea* GetNavigationArea() = 0;
    virtual IApplicationView* FindView(long viewId) = 0;
    virtual ICustomDialog* FindCustomDialog(long id) = 0;
    // True hides, the opposite sense of IWindowVisibility::Show; the same holds for the three
    // calls below and SetNavigationAreaHidden.
    virtual void HideActionArea(bool hide) = 0;
    virtual void HideToolbarArea(bool hide) = 0;
    virtual void HideStatusArea(bool hide) = 0;
    virtual void HideIdentificationArea(bool hide) = 0;
    virtual void SetNavigationAreaHidden(bool hidden) = 0;
    virtual bool IsNavigationAreaHidden() = 0;
    virtual bool IsRegistered() = 0;
    virtual void SetRegistered(bool registered) = 0;
    virtual bool IsPrivateDialogEnabled() = 0;
    // Also governs the logo's link: while this is off, a click on a valid web address opens
    // nothing.
    virtual void SetPrivateDialogEnabled(bool enabled) = 0;
    virtual void SetSplitterPosition(int position) = 0;
    virtual void SetSplitterProportion(double proportion) = 0;
    virtual void ShowHelp(long viewId, long helpContextId) = 0;
    virtual void SetUserLevel(const _bstr_t& level) = 0;
    virtual _bstr_t GetUserLevel() = 0;
    virtual bool IsEditingAllowed() = 0;
    virtual void RefreshViews() = 0;
    virtual void SetProgId(const _bstr_t& progId) = 0;
    virtual _bstr_t GetProgId() = 0;
    virtual void ForwardNavigationRequest(long viewId) = 0;
    virtual void SetTextProvider(ITextResource* texts) = 0;
    virtual ITextResource* GetTextProvider() = 0;
    virtual void SetUpdateAllViews(bool all) = 0;
    virtual bool IsBusy() = 0;
    virtual void DestroyCustomDialog(ICustomDialog* dialog) = 0;
    virtual int GetValidatorContext() = 0;
    virtual void SetValidatorContext(int context) = 0;
    virtual ICustomFdtControlFactory* GetCustomControlFactory() = 0;
    virtual void SetCustomControlFactory(ICustomFdtControlFactory* factory) = 0;
    // The map itself, not a copy: changes reach the controller at once, and erasing an entry drops
    // the raw pointer without destroying the view.
    virtual ViewMap& GetViews() = 0;
    virtual void SetConfirmViewChanges(bool confirm) = 0;
    virtual bool ConfirmsViewChanges() = 0;
    virtual int GetDtmState() = 0;
};
