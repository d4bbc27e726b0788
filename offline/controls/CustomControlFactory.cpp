#include "controls/CustomControlFactory.h"

#include "controls/ControlsFactoryBranches.h"
#include "controls/FdtCustomDialogControl.h"
#include "controls/LayoutAttributes.h"
#include "foundation/Conversions.h"

namespace {

// "FdtCustomDialogControl": the number in the tag is the dialog id and the control id. Without a dialog
// registered under it there is nothing to place: no control.
IFdtControl* MakeCustomDialogControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller)
{
    const int id = static_cast<int>(CConversions::to_ulong(ReadLayoutTag(node), 10));
    if (!controller || !controller->FindCustomDialog(id)) return nullptr;
    HeldControl held(new CFdtCustomDialogControl(id, view, controller, id));
    held->Create();
    if (ILayoutItem* item = LayoutItemOf(held.get())) ApplyLayoutRow(node, *item);
    return held.release();
}

}  // namespace

IFdtControl* CCustomControlFactory::CreateControl(IXMLDOMNode* node, IApplicationView* view,
                                                  IUIController* controller)
{
    IXMLDOMNodePtr held(node);  // the call holds its own reference
    ControlElementStart start;
    if (!ReadControlElementStart(node, start)) return nullptr;
    IFdtControl* control = nullptr;
    CreateCustomControl(node, start, view, controller, control);
    return control;
}

bool CCustomControlFactory::CreateCustomControl(IXMLDOMNode* node, const ControlElementStart& start,
                                                IApplicationView* view, IUIController* controller,
                                                IFdtControl*& control)
{
    // The custom types in the order they are tried; the classes of the others add their branches here.
    const std::wstring& type = start.typeName;
    control = nullptr;
    if (MakeCustomControl(node, start, view, controller, control)) return true;
    if (type == L"FdtCustomDialogControl") {
        control = MakeCustomDialogControl(node, view, controller);
        return true;
    }
    return false;
}
