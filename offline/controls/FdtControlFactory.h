// The control factories' common start and the process-wide standard factory. A control element of the layout
// description (named by its control type, such as "FdtTextControl") becomes a control object: the standard
// factory knows the standard types and hands every other element to the custom factory of the session.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <memory>
#include <string>

#include "controls/FdtControl.h"
#include "foundation/XMLTypes.h"

class IApplicationView;
class IUIController;
class ICustomFdtControlFactory;
class CFdtControlBase;
class CFdtTextControl;
class IValidator;

// What both factories read of an element before they look at its type.
struct ControlElementStart {
    // //ApplicationArea/@enableIconTooltip of the document ("1" test).
    bool enableIconTooltip = false;
    // ./@showInstanceDatasetIcon (TextToBool: a text that is no flag raises "Input format is not valid").
    bool showInstanceDatasetIcon = false;
    // The element's name: the control type (compared exactly).
    std::wstring typeName;
};

// The common start of both factories: reads the two flags of a node that is not null (before its type is known,
// so a bad flag raises its error for any node), then answers false for a null node and for any node that is not
// an element (text, comment); true with the element's name otherwise.
bool ReadControlElementStart(IXMLDOMNode* node, ControlElementStart& start);

// The layout readers of the common start.
bool ReadLayoutEnableIconTooltip(IXMLDOMNode* node);
bool ReadLayoutShowInstanceDatasetIcon(IXMLDOMNode* node);

// A control the factory holds while it applies the element's settings: an error on the way destroys its windows
// and deletes it before the error goes on; Release hands it to the caller.
struct ControlDestroyer {
    void operator()(IFdtControl* control) const;
};
using HeldControl = std::unique_ptr<IFdtControl, ControlDestroyer>;

// The settings both factories apply, in the words of their tables (each reads its layout attribute).
void ApplyLayoutWidth(IXMLDOMNode* node, CFdtControlBase& control, bool zeroToo);
void ApplyLayoutHeight(IXMLDOMNode* node, CFdtControlBase& control, bool zeroToo);
void ApplyLayoutLabelLines(IXMLDOMNode* node, CFdtControlBase& control);
void ApplyLayoutHelp(IXMLDOMNode* node, CFdtControlBase& control);
// ./@enabled: false makes the edit window read-only (EM_SETREADONLY) and the control read-only by layout.
void ApplyLayoutEditReadOnly(IXMLDOMNode* node, CFdtControlBase& control, HWND editWindow);
// ./@enabled into the window's enabled state, and the control read-only by layout when it is false.
void ApplyLayoutWindowEnable(IXMLDOMNode* node, CFdtControlBase& control, HWND window, bool readOnlyByLayout = true);
void ApplyLayoutRow(IXMLDOMNode* node, ILayoutItem& item);
void ApplyLayoutLocation(IXMLDOMNode* node, ILayoutItem& item);
void ApplyLayoutGroup(IXMLDOMNode* node, CFdtControlBase& control);
// The text control's own settings and its windows, in this order: width and height (0 too), label lines, help,
// string length, auto size, Create, the edit window's read-only state, label, tag and unit.
void CreateTextControlFromLayout(IXMLDOMNode* node, CFdtTextControl& text);
// The element's validator, with the controller's text provider and validator context (none without a controller).
IValidator* LayoutValidator(IXMLDOMNode* node, IUIController* controller);

class CFdtControlFactory {
public:
    CFdtControlFactory() = default;
    virtual ~CFdtControlFactory() = default;
    CFdtControlFactory(const CFdtControlFactory&) = delete;
    CFdtControlFactory& operator=(const CFdtControlFactory&) = delete;

    // The module's one instance.
    static CFdtControlFactory& GetInstance();

    // The control an element of the layout description names, owned by the caller; null for a null node, a node
    // that is no element, and a type that neither this factory nor the custom one (may be null) knows. Errors of
    // the attribute conversions go on to the caller.
    IFdtControl* CreateControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller,
                               ICustomFdtControlFactory* customFactory);

private:
    // The standard types: true when the element's name is one of them, with the control made (null when its
    // making failed, as for an image without a picture).
    bool CreateStandardControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                               IUIController* controller, IFdtControl*& control);
};
