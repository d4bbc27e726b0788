// The base of every parameter control: a row of up to four child windows of the view (label, 16 x 16 state icon,
// editor, unit), the state that all controls share (identity, tag, flags, geometry, error text), the readers of
// the common ControlData attributes, the data states with their icons and tooltips, and the road from a user's
// edit to the controller.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <initializer_list>

#include "controls/FdtControl.h"
#include "controls/LayoutItem.h"
#include "foundation/XMLTypes.h"

class IApplicationView;
class IUIController;
class ITextResource;
class IValidator;
class CUIEventBase;

// The data states a control's icon shows, with the icon numbers of the icon registry.
enum FdtDataState : int {
    kDataStateNormal = 0,        // icon 34
    kDataStateRefreshing = 1,    // icon 16: read cyclically from the device
    kDataStateInstanceData = 2,  // icon 6: the control shows the instance data set
    kDataStateModified = 3,      // icon 31
    kDataStateInvalid = 4,       // icon 30: invalid input or a semantic error
    kDataStateNotAvailable = 5,  // icon 29
};

// The icon of a data state.
int DataStateIcon(int state);

// Whether a WM_GETDLGCODE asks about the Enter key (its message parameter). A control that commits on Enter adds
// DLGC_WANTMESSAGE for it, so that the dialog manager and the hosts' key translation hand the key to the control
// rather than to a default button of the frame.
bool AsksForEnter(LPARAM getDlgCodeMessage);

// Sets a control's events-blocked flag for its life (also when an exception leaves the scope): changes the
// program makes to the control's windows meanwhile never become events.
class CBlockEvents {
public:
    explicit CBlockEvents(bool& blocked) : blocked_(blocked) { blocked_ = true; }
    ~CBlockEvents() { blocked_ = false; }
    CBlockEvents(const CBlockEvents&) = delete;
    CBlockEvents& operator=(const CBlockEvents&) = delete;

private:
    bool& blocked_;
};

class CFdtControlBase : public IFdtControl, public ILayoutItem {
public:
    CFdtControlBase(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                    bool showInstanceDatasetIcon);
    ~CFdtControlBase() override = default;

    // IFdtControl: what the classes leave as it is.
    int GetControlId() override { return controlId_; }
    _bstr_t GetTag() override { return _bstr_t(tag_.copy(), false); }
    void SetViewId(int viewId) override { viewId_ = viewId; }
    void UpdateFromControlData(IXMLDOMNodePtr) override {}
    int GetDataState() override { return dataState_; }
    bool GetShowInstanceDatasetIcon() override { return showInstanceDatasetIcon_; }
    void SetShowInstanceDatasetIcon(bool show) override { showInstanceDatasetIcon_ = show; }
    void ApplyReadOnly() override {}
    bool HasPendingInput() override { return false; }
    void CommitPendingInput() override {}
    void PrepareCommit(IApplicationView*) override {}
    void SetHostWindow(void*) override {}
    // The editable flag (ControlData ./@enabled) and the controller's permission (true without a controller).
    virtual bool IsEditable();
    // Sends the icon to the window when it exists.
    virtual void SetStateIcon(HWND window, HICON icon);

    // ILayoutItem: the width of the finished layout.
    void SetLayoutWidth(int width) override { layoutWidth_ = width; }
    int GetLayoutWidth() const { return layoutWidth_; }
    // The group of the layout element (./@groupType).
    void SetGroupType(int group) { groupType_ = group; }

    // State.
    void SetTag(const _bstr_t& tag) { tag_ = tag; }
    void SetModified(bool modified) { modified_ = modified; }
    bool IsModifiedFlag() const { return modified_; }
    bool IsAvailable() const { return available_; }
    void SetAvailable(bool available) { available_ = available; }
    bool IsAttached() const { return attached_; }
    void SetAttached(bool attached) { attached_ = attached; }
    bool IsRefreshing() const { return refreshing_; }
    bool IsReadOnlyByLayout() const { return readOnlyByLayout_; }
    void SetReadOnlyByLayout(bool readOnly) { readOnlyByLayout_ = readOnly; }
    bool GetEditableFlag() const { return editable_; }
    void SetEditorWidth(int width) { editorWidth_ = width; }
    void SetEditorHeight(int height) { editorHeight_ = height; }
    int GetEditorWidth() const { return editorWidth_; }
    int GetEditorHeight() const { return editorHeight_; }
    int GetLabelWidth() const { return labelWidth_; }
    int GetLabelHeight() const { return labelHeight_; }
    unsigned int GetLabelLines() const { return labelLines_; }
    void SetHelpContextId(int id) { helpContextId_ = id; }
    int GetHelpContextId() const { return helpContextId_; }
    int GetViewId() const { return viewId_; }
    bool GetEnableIconTooltip() const { return enableIconTooltip_; }

    // The semantic error: a text from ControlData or from a failed write.
    bool HasSemanticError() const { return hasSemanticError_; }
    _bstr_t GetSemanticError() const { return semanticError_; }
    void SetSemanticError(const _bstr_t& text);
    void ClearSemanticError();
    // The text a failed event carries back; empty when it did not fail.
    static _bstr_t GetEventErrorText(CUIEventBase& event);

    // Stores the count and measures the label height for it.
    void SetLabelLines(unsigned int count);
    void UpdateLabelHeight();
    // The tooltip text of a data state (UI texts 29, 36, 30, 35, 28); empty for others and without texts.
    _bstr_t GetStateText(int state);

    // ControlData readers; a null node raises the COM error E_POINTER.
    void ReadModified(IXMLDOMNode* node);
    void ReadAvailable(IXMLDOMNode* node);
    void ReadRefreshing(IXMLDOMNode* node);
    void ReadSemanticError(IXMLDOMNode* node);
    void ReadHelpContextId(IXMLDOMNode* node);
    void ReadLabel(IXMLDOMNode* node, HWND window);
    void ReadUnit(IXMLDOMNode* node, HWND window);
    void ReadTooltip(IXMLDOMNode* node, HWND window);
    // ./@enabled (missing: true) into the editable flag; raises on a text that is no flag.
    void ReadEnabled(IXMLDOMNode* node);

    // Window utilities.
    static _bstr_t GetWindowText(HWND window);
    static void SetWindowTextFrom(HWND window, const _bstr_t& text);
    // Widens the rectangle by the window's screen rectangle; the first window (empty rectangle) sets it.
    static void UnionWindowRect(RECT& rect, HWND window);
    // Moves the window by (dx, dy) from its screen rectangle, size kept.
    static void OffsetWindow(HWND window, int dx, int dy);
    int GetTextWidth(const _bstr_t& text, HFONT font);

protected:
    HWND ViewWindow() const;
    ITextResource* Texts() const;
    // The validator of a ControlData or layout node: the module's factory with the controller's texts and context.
    IValidator* MakeValidator(IXMLDOMNode* node) const;

    // The row's common windows, children of the view window in the default GUI font.
    HWND CreateLabelWindow(DWORD extraStyle = 0);
    HWND CreateStateIconWindow();
    HWND CreateUnitWindow(int x, int width, int height);
    // x of the editor: label, gap, icon, gap.
    int EditorLeft() const { return labelWidth_ + gapAfterLabel_ + 16 + gapAfterIcon_; }

    // The layout face over a row of windows (screen rectangles, the view's client coordinates).
    static RECT BoundingRect(std::initializer_list<HWND> windows);
    SIZE RowSize(std::initializer_list<HWND> windows) const;
    POINT RowPosition(std::initializer_list<HWND> windows) const;
    void MoveRow(std::initializer_list<HWND> windows, int x, int y);
    static void ShowWindows(std::initializer_list<HWND> windows, bool show);

    // The state rule: the first that applies of not available (5), the validation failed (4, its message),
    // a semantic error (4, its text), modified (3), instance data set (2), refreshing (1), else 0. Sets the icon,
    // the icon's tooltip, and tells the view when the state changed.
    void ShowDataState(HWND iconWindow, bool validationFailed, const _bstr_t& validationMessage, bool modified);

    // Hands a user's event to the controller; a failed event becomes the semantic error. An error of the
    // dispatch itself stays here (the caller recomputes its icon). False when nothing was dispatched or it failed.
    // `written` is false for a value the edit model does not write (a text that did not validate).
    bool DispatchUserEvent(CUIEventBase& event, bool written = true);
    // True while the control's own event is handled and its value was not taken: the DTM refused it, or it is not
    // written. The view's refresh that follows every handled event then leaves the value the user gave on show,
    // with its error, instead of putting the stored one back.
    bool OwnValueNotTaken() const;

    IApplicationView* view_;
    IUIController* controller_;
    int controlId_;
    int viewId_ = 0;
    _bstr_t tag_{L""};
    bool hasSemanticError_ = false;
    _bstr_t semanticError_{L""};
    bool modified_ = false;
    bool available_ = true;
    bool attached_ = false;
    bool refreshing_ = false;
    bool showInstanceDatasetIcon_;
    bool editable_ = true;
    bool readOnlyByLayout_ = false;
    int labelWidth_;
    int labelHeight_ = 32;
    int gapAfterLabel_ = 0;
    int gapAfterIcon_ = 10;
    int editorWidth_ = 150;
    int editorHeight_ = 24;
    int gapAfterEditor_ = 10;
    int unitWidth_ = 40;
    int unitHeight_ = 24;
    unsigned int labelLines_ = 1;
    int dataState_ = kDataStateNormal;
    bool enableIconTooltip_;
    int helpContextId_ = 0;
    int layoutWidth_ = 0;
    // The label height of the class, kept for a label line count of 1 again.
    int classLabelHeight_ = 32;

private:
    // The control's own event while the controller handles it, and whether its value is written.
    const CUIEventBase* eventInHand_ = nullptr;
    bool eventInHandWritten_ = false;
};
