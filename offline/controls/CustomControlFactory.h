// The custom control factory: the further control types of this device family. The edit model owns one and hands
// it to the UI controller at the start of a session; the standard factory passes it every element it does not know.
#pragma once

#include "controls/FdtControlFactory.h"
#include "shell/UIInterfaces.h"

class CCustomControlFactory : public ICustomFdtControlFactory {
public:
    // The control the element names, owned by the caller; null for a null node, a node that is no element, a type
    // it does not know, and a custom dialog that is not registered. Errors of the attribute conversions go on.
    IFdtControl* CreateControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller) override;

private:
    // The custom types: true when the element's name is one of them, with the control made (or null).
    bool CreateCustomControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                             IUIController* controller, IFdtControl*& control);
};
