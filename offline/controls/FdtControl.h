// What a view and the control factories do with a control: create and destroy its windows, set its label, hand it
// its ControlData node, ask for its tag and data state, apply read-only mode. A control's second face is its
// ILayoutItem (controls/LayoutItem.h), through which the layout managers place it. The operations keep their
// order.
#pragma once

#include <windows.h>
#include <comdef.h>

#include "controls/LayoutItem.h"
#include "foundation/XMLTypes.h"

class IApplicationView;

class IFdtControl {
public:
    virtual ~IFdtControl() = default;
    virtual void Create() = 0;
    virtual void Destroy() = 0;
    virtual void SetLabelText(const _bstr_t& text) = 0;
    // The layout element's name, such as "FdtTextControl".
    virtual _bstr_t GetTypeName() = 0;
    virtual int GetControlId() = 0;
    // The parameter's tag: the key of the control's ControlData node and of its events.
    virtual _bstr_t GetTag() = 0;
    virtual void SetViewId(int viewId) = 0;
    // The control's ControlData node of a ViewData answer (or, once, its layout element).
    virtual void UpdateFromControlData(IXMLDOMNodePtr node) = 0;
    // 0 normal, 1 refreshing, 2 instance data set, 3 modified, 4 invalid, 5 not available.
    virtual int GetDataState() = 0;
    virtual bool GetShowInstanceDatasetIcon() = 0;
    virtual void SetShowInstanceDatasetIcon(bool show) = 0;
    virtual void ApplyReadOnly() = 0;
    // True only for a control that hosts a dialog owned elsewhere: the views neither own nor delete it.
    virtual bool HasPendingInput() = 0;
    virtual void CommitPendingInput() = 0;
    virtual void PrepareCommit(IApplicationView* view) = 0;
    virtual void SetHostWindow(void* window) = 0;
};

// The ILayoutItem face of a control (every control class derives from both faces); null for none.
inline ILayoutItem* LayoutItemOf(IFdtControl* control)
{
    return dynamic_cast<ILayoutItem*>(control);
}
