#include "controls/FdtControlFactory.h"

#include "controls/parameters/TextConversions.h"
#include "shell/ModuleObjects.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

bool ReadLayoutEnableIconTooltip(IXMLDOMNode* node)
{
    return SelectNodeValue(node, L"//ApplicationArea/@enableIconTooltip", L"0") == _bstr_t(L"1");
}

bool ReadLayoutShowInstanceDatasetIcon(IXMLDOMNode* node)
{
    return TextToBool(SelectNodeValue(node, L"./@showInstanceDatasetIcon", L"0"));
}

bool ReadControlElementStart(IXMLDOMNode* node, ControlElementStart& start)
{
    if (!node) return false;
    start.enableIconTooltip = ReadLayoutEnableIconTooltip(node);
    start.showInstanceDatasetIcon = ReadLayoutShowInstanceDatasetIcon(node);
    DOMNodeType type = NODE_INVALID;
    _com_util::CheckError(node->get_nodeType(&type));
    if (type != NODE_ELEMENT) return false;
    BSTR name = nullptr;
    _com_util::CheckError(node->get_nodeName(&name));
    _bstr_t owned(name, false);
    start.typeName = owned.length() ? static_cast<const wchar_t*>(owned) : L"";
    return true;
}

CFdtControlFactory& CFdtControlFactory::GetInstance()
{
    return offline::ModuleObjects().controlFactory;
}

IFdtControl* CFdtControlFactory::CreateControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller,
                                               ICustomFdtControlFactory* customFactory)
{
    IXMLDOMNodePtr held(node);  // the call holds its own reference
    ControlElementStart start;
    if (!ReadControlElementStart(node, start)) return nullptr;
    IFdtControl* control = nullptr;
    if (CreateStandardControl(node, start, view, controller, control)) return control;
    return customFactory ? customFactory->CreateControl(node, view, controller) : nullptr;
}

bool CFdtControlFactory::CreateStandardControl(IXMLDOMNode*, const ControlElementStart&, IApplicationView*,
                                               IUIController*, IFdtControl*& control)
{
    // The standard control types come with their classes.
    control = nullptr;
    return false;
}
