// The interfaces between the parts of the control: the shell, the UI controller, the edit model and the areas
// reach each other only through these.
#pragma once

#include <windows.h>
#include <comdef.h>

class ITextResource;
class IUIController;

// A notification of the DTM (code, text), fanned out by the controller.
class IInternalUpdateUI {
public:
    virtual ~IInternalUpdateUI() = default;
    virtual void UpdateUI(long code, const _bstr_t& text) = 0;
};

// Whether an area takes part in the layout.
class IWindowVisibility {
public:
    virtual ~IWindowVisibility() = default;
    virtual void Show(bool visible) = 0;
    virtual bool IsVisible() = 0;
};

// The edit model: the control's session with the DTM.
class IUIEditModel : public IInternalUpdateUI {
public:
    virtual void Initialize(IUIController* controller, ITextResource* texts, IUnknown* dtm, const _bstr_t& invokeId,
                            const _bstr_t& progId) = 0;
    virtual void StartSession() = 0;
    virtual void EndSession() = 0;
    virtual void SetFunctionCall(const _bstr_t& text) = 0;
    virtual void SetUserLevel(const _bstr_t& level) = 0;
    virtual bool IsEditingAllowed() = 0;
    // Whether the user interface may close now.
    virtual bool QueryClose() = 0;
};

// The UI controller as the shell and the parts see it.
class IUIController {
public:
    virtual ~IUIController() = default;
    virtual void SetRegistered(bool registered) = 0;
    virtual bool IsRegistered() = 0;
    virtual void SetTextProvider(ITextResource* texts) = 0;
    virtual ITextResource* GetTextProvider() = 0;
    virtual void SetProgId(const _bstr_t& progId) = 0;
    virtual void SetUserLevel(const _bstr_t& level) = 0;
    virtual void SetDtmState(long state) = 0;
    virtual void SetPrivateDialogEnabled(bool enabled) = 0;
    // True while a UI event is being dispatched.
    virtual bool IsBusy() = 0;
    // Hands a notification to the areas, the edit model and the views.
    virtual void UpdateUI(long code, const _bstr_t& text) = 0;
    // The splitter's share of the width for the tree; 0 means: use the pixel position (-1: the middle).
    virtual double GetSplitterProportion() = 0;
    virtual int GetSplitterPosition() = 0;
};
