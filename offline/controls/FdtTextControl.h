// The text control: one parameter value as a single line of text (label, state icon, edit window, unit). It
// validates as the user types and sends the text to the controller on Enter or when the field loses the focus.
// The packed ASCII control is a text control that takes only the characters of the device's packed ASCII.
#pragma once

#include <memory>

#include "controls/FdtControlBase.h"
#include "controls/parameters/Validators.h"
#include "winkit/Window.h"

class CFdtTextControl : public winkit::ContainedWindow, public CFdtControlBase {
public:
    CFdtTextControl(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                    bool showInstanceDatasetIcon);
    ~CFdtTextControl() override;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtTextControl"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    void ApplyReadOnly() override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    // The window face.
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    // Gives an attached edit window its own procedure back.
    virtual void DetachEditor();
    // Binds the control to existing windows of a dialog (each may be null) instead of making its own.
    virtual void AttachWindows(HWND label, HWND icon, HWND editor, HWND unit);
    virtual bool OnKeyUp(UINT key, UINT repeat, UINT flags);
    virtual void OnKillFocus(HWND window);
    virtual void OnSetFocus(HWND window);
    virtual void OnTextChanged(UINT code, UINT id, HWND window);
    virtual void SetUnitText(const _bstr_t& text);
    // Takes the validator (null allowed) and deletes the previous one.
    virtual void SetValidator(IValidator* validator);
    virtual RECT GetBoundingRect();
    // Negative lengths are ignored; cuts the text to the new length.
    virtual void SetStringLength(int length);
    virtual void Show(bool show);
    virtual bool Validate();
    virtual void UpdateStateIcon();
    // The ControlData modified flag, or a text that differs from the value last loaded.
    virtual bool IsModified();
    virtual _bstr_t GetValidationMessage() { return validationMessage_; }
    // Sends the typed text to the controller when the field reports a change since the last commit.
    virtual void CommitInput();

    // False when it cut the text to the maximum length (the caret then stands at the end).
    bool TruncateToLength();
    // '*' for each character.
    void SetPassword();
    void SetAutoSize(bool autoSize) { autoSize_ = autoSize; }

    HWND LabelWindow() const { return labelWindow_; }
    HWND StateIconWindow() const { return iconWindow_; }
    HWND UnitWindow() const { return unitWindow_; }
    HWND EditWindow() const { return Handle(); }
    IValidator* GetValidator() const { return validator_.get(); }
    int GetMaximumLength() const { return maximumLength_; }
    bool HasFocus() const { return hasFocus_; }

protected:
    // Styles a class adds to the edit window.
    virtual DWORD EditStyle() const { return 0; }

    HWND labelWindow_ = nullptr;
    HWND iconWindow_ = nullptr;
    _bstr_t loadedValue_{L""};
    bool hasValue_ = false;
    bool hasFocus_ = false;
    bool enterCommit_ = false;
    bool eventsBlocked_ = false;
    std::unique_ptr<IValidator> validator_;
    _bstr_t validationMessage_{L""};
    HWND unitWindow_ = nullptr;
    bool autoSize_ = false;
    int maximumLength_ = -1;
};

class CFdtPackedAsciiControl : public CFdtTextControl {
public:
    CFdtPackedAsciiControl(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                           bool showInstanceDatasetIcon);

    _bstr_t GetTypeName() override { return L"FdtPackedAsciiControl"; }
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    void AttachWindows(HWND label, HWND icon, HWND editor, HWND unit) override;

    // A refused character is dropped (true: handled); an allowed one goes on to the edit window.
    virtual bool OnChar(UINT character);
    // The paste goes on only when the clipboard holds Unicode text of allowed characters only.
    virtual bool OnPaste();

    // Whether a character may be typed or pasted.
    bool IsAllowed(unsigned int character) const { return character < 128 && allowed_[character]; }

protected:
    DWORD EditStyle() const override { return ES_UPPERCASE; }

private:
    bool allowed_[128];
    // Set by the filters when a message may go on to the edit window.
    bool pass_ = false;
};
