// The factory branches of the option, bit-enumerated, image and IP address controls (standard factory) and of
// the custom controls: each builds its control from the layout element and applies the settings in its order.
// Each answers the control owned by the caller (null where the type makes none), and lets the attribute
// conversion errors go on.
#pragma once

#include "controls/FdtControlFactory.h"

// Standard types.
IFdtControl* MakeImageControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller);
IFdtControl* MakeBitEnumeratedControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                      IUIController* controller);
IFdtControl* MakeOptionControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                               IUIController* controller);
IFdtControl* MakeIPAddressControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                  IUIController* controller);

// Custom types: true when the element's name is one of them, with the control made.
bool MakeCustomControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                       IUIController* controller, IFdtControl*& control);
