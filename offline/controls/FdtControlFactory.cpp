/*
 * Turns one element of the layout description into a control object with its attributes applied.
 * CreateControl reads the element's flags and name, lets CreateStandardControl pick a maker by
 * that name, and turns to the custom factory only for a name that is not standard. The makers here
 * hold the new control in a HeldControl until its settings are in, so an exception on the way
 * destroys it. Order matters in them: sizes are set before Create, and settings that need a window
 * handle come after it.
 */
#include "controls/FdtControlFactory.h"

#include "controls/ControlsFactoryBranches.h"
#include "controls/FdtButtonControl.h"
#include "controls/FdtCaptionControl.h"
#include "controls/FdtComboBoxControl.h"
#include "controls/FdtTextControl.h"
#include "controls/LayoutAttributes.h"

#include "controls/parameters/TextConversions.h"
#include "shell/ModuleObjects.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

bool ReadLayoutEnableIconTooltip(IXMLDOMNode* node)
{
    // The path starts at the document's root, whichever node is given, so all controls of a
    // document share this setting. Unlike the next reader, it takes any text other than "1" as
    // false and raises nothing for it.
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
    // On this way out the two flags are already filled in, but the type name is left as it was.
    if (type != NODE_ELEMENT) return false;
    BSTR name = nullptr;
    _com_util::CheckError(node->get_nodeName(&name));
    // get_nodeName hands over a string the caller must free; passing false takes it over without a
    // copy, and the _bstr_t frees it.
    _bstr_t owned(name, false);
    // An empty _bstr_t may hold a null pointer, from which a std::wstring must not be built.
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
    // The answer says whether the name is a standard one, not whether a control was made. A
    // standard type whose making gave null therefore returns null here, and the custom factory is
    // not asked.
    if (CreateStandardControl(node, start, view, controller, control)) return control;
    return customFactory ? customFactory->CreateControl(node, view, controller) : nullptr;
}

namespace {

// "FdtTextControl" and "FdtPackedAsciiControl".
IFdtControl* MakeTextControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                             IUIController* controller)
{
    const int id = ReadLayoutControlId(node);
    // The packed ASCII control is a kind of text control, so both types share all the steps below
    // and differ only in the class created.
    CFdtTextControl* text =
        start.typeName == L"FdtPackedAsciiControl"
            ? new CFdtPackedAsciiControl(id, view, controller, start.enableIconTooltip, start.showInstanceDatasetIcon)
            : new CFdtTextControl(id, view, controller, start.enableIconTooltip, start.showInstanceDatasetIcon);
    // The holder takes the control at once, because the attribute readers and setters that follow
    // may throw.
    HeldControl held(text);
    CreateTextControlFromLayout(node, *text);
    // This and the move below come after the call above, which has created the windows.
    if (ReadLayoutIsPassword(node)) text->SetPassword();
    ApplyLayoutRow(node, *text);
    ApplyLayoutLocation(node, *text);
    ApplyLayoutGroup(node, *text);
    text->SetValidator(LayoutValidator(node, controller));
    // Releasing ends the holder's duty without destroying anything; from here the caller owns the
    // control.
    return held.release();
}

IFdtControl* MakeComboBoxControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                 IUIController* controller)
{
    const int id = ReadLayoutControlId(node);
    auto* combo = new CFdtComboBoxControl(id, view, controller, start.enableIconTooltip, start.showInstanceDatasetIcon);
    HeldControl held(combo);
    // Here a width of 0 keeps the control's own default, whereas the text control takes 0 as a
    // real width.
    ApplyLayoutWidth(node, *combo, false);
    ApplyLayoutLabelLines(node, *combo);
    combo->Create();
    // The combo box window exists only after Create, so its enabled state cannot be set earlier.
    ApplyLayoutWindowEnable(node, *combo, combo->ComboWindow());
    combo->SetLabelText(ReadLayoutLabel(node));
    combo->SetTag(ReadLayoutTag(node));
    combo->SetUnitText(ReadLayoutUnit(node));
    ApplyLayoutRow(node, *combo);
    ApplyLayoutLocation(node, *combo);
    combo->SetChoices(ReadLayoutChoices(node));
    ApplyLayoutGroup(node, *combo);
    return held.release();
}

}  // namespace

// Destroys the windows first and then deletes the object, also when Destroy throws. The exception
// must stay here: this runs from the destructor of a unique_ptr, often while another exception is
// already on its way, and a second one would end the program.
void ControlDestroyer::operator()(IFdtControl* control) const
{
    if (!control) return;
    try {
        control->Destroy();
    } catch (...) {
    }
    delete control;
}

void ApplyLayoutWidth(IXMLDOMNode* node, CFdtControlBase& control, bool zeroToo)
{
    const int width = ReadLayoutControlWidth(node);
    // A width of 120 is set in either case, 0 only with zeroToo, and a negative one not at all,
    // which leaves the control's default in place.
    if (width > 0 || (zeroToo && width == 0)) control.SetEditorWidth(width);
}

void ApplyLayoutHeight(IXMLDOMNode* node, CFdtControlBase& control, bool zeroToo)
{
    const int height = ReadLayoutControlHeight(node);
    // The same rule as for the width.
    if (height > 0 || (zeroToo && height == 0)) control.SetEditorHeight(height);
}

void ApplyLayoutLabelLines(IXMLDOMNode* node, CFdtControlBase& control)
{
    // A negative count is no count of lines (taken as unsigned it would make the label billions of lines high).
    const int lines = ReadLayoutLabelLines(node);
    // A count of 1 needs no call, since a control starts with one line and the label height of its
    // class. This has to run before Create, which sizes the label window.
    if (lines > 1) control.SetLabelLines(static_cast<unsigned int>(lines));
}

void ApplyLayoutHelp(IXMLDOMNode* node, CFdtControlBase& control)
{
    const unsigned int help = ReadLayoutHelpContextId(node);
    // An id of 0 counts as none and leaves the control's own id alone.
    if (help != 0) control.SetHelpContextId(static_cast<int>(help));
}

void ApplyLayoutEditReadOnly(IXMLDOMNode* node, CFdtControlBase& control, HWND editWindow)
{
    const bool enabled = ReadLayoutEnabled(node);
    // A read-only edit window still lets the user select and copy its text, which a disabled
    // window would not. The flag below is set even when there is no window.
    if (editWindow && ::IsWindow(editWindow)) ::SendMessageW(editWindow, EM_SETREADONLY, enabled ? FALSE : TRUE, 0);
    control.SetReadOnlyByLayout(!enabled);
}

void ApplyLayoutWindowEnable(IXMLDOMNode* node, CFdtControlBase& control, HWND window, bool readOnlyByLayout)
{
    const bool enabled = ReadLayoutEnabled(node);
    // A disabled window takes neither mouse nor keyboard input. With readOnlyByLayout false only
    // the window changes, and the control's flag keeps its value.
    if (window && ::IsWindow(window)) ::EnableWindow(window, enabled ? TRUE : FALSE);
    if (readOnlyByLayout) control.SetReadOnlyByLayout(!enabled);
}

void ApplyLayoutRow(IXMLDOMNode* node, ILayoutItem& item)
{
    item.SetNewRow(ReadLayoutNewRow(node));
    item.SetColumn(ReadLayoutColumn(node));
}

void ApplyLayoutLocation(IXMLDOMNode* node, ILayoutItem& item)
{
    const POINT location = ReadLayoutLocation(node);
    // The point (0,0) stands for no location, so such an item stays where it was created; (20,0)
    // does move it.
    if (location.x != 0 || location.y != 0) item.MoveTo(location.x, location.y);
}

void ApplyLayoutGroup(IXMLDOMNode* node, CFdtControlBase& control)
{
    control.SetGroupType(ReadLayoutGroupType(node));
}

void CreateTextControlFromLayout(IXMLDOMNode* node, CFdtTextControl& text)
{
    ApplyLayoutWidth(node, text, true);
    ApplyLayoutHeight(node, text, true);
    ApplyLayoutLabelLines(node, text);
    ApplyLayoutHelp(node, text);
    const int length = ReadLayoutStringLength(node);
    // A length of 0 or less sets no limit here and leaves the control's own setting.
    if (length > 0) text.SetStringLength(length);
    if (ReadLayoutAutoSize(node)) text.SetAutoSize(true);
    // Everything above only prepares the control; the read-only state below needs the edit window
    // that this call creates.
    text.Create();
    ApplyLayoutEditReadOnly(node, text, text.EditWindow());
    text.SetLabelText(ReadLayoutLabel(node));
    text.SetTag(ReadLayoutTag(node));
    text.SetUnitText(ReadLayoutUnit(node));
}

IValidator* LayoutValidator(IXMLDOMNode* node, IUIController* controller)
{
    // Without a controller the factory is still asked, with no texts and a context of 0.
    return CValidatorFactory::GetInstance().CreateValidator(
        node, controller ? controller->GetTextProvider() : nullptr, controller ? controller->GetValidatorContext() : 0);
}

bool CFdtControlFactory::CreateStandardControl(IXMLDOMNode* node, const ControlElementStart& start,
                                               IApplicationView* view, IUIController* controller,
                                               IFdtControl*& control)
{
    // The standard types in the order they are tried; the classes of the others add their branches here.
    const std::wstring& type = start.typeName;
    // Cleared first, so that a false answer always comes with a null control.
    control = nullptr;
    // Names are compared exactly, including case. The maker gets the name as well and uses it to
    // choose between the two classes.
    if (type == L"FdtTextControl" || type == L"FdtPackedAsciiControl") {
        control = MakeTextControl(node, start, view, controller);
        return true;
    }
    if (type == L"FdtButtonControl") {
        control = CFdtButtonControl::MakeFromLayout(node, view, controller);
        return true;
    }
    if (type == L"FdtComboBoxControl") {
        control = MakeComboBoxControl(node, start, view, controller);
        return true;
    }
    if (type == L"FdtCaptionControl") {
        control = CFdtCaptionControl::MakeFromLayout(node, view, controller);
        return true;
    }
    if (type == L"FdtStaticTextControl") {
        control = CFdtStaticTextControl::MakeFromLayout(node, view, controller);
        return true;
    }
    if (type == L"FdtImageControl") {
        // An image may yield null, and the answer is still true because the type is known.
        control = MakeImageControl(node, view, controller);
        return true;
    }
    if (type == L"FdtBitEnumeratedControl") {
        control = MakeBitEnumeratedControl(node, start, view, controller);
        return true;
    }
    if (type == L"FdtOptionControl") {
        control = MakeOptionControl(node, start, view, controller);
        return true;
    }
    if (type == L"FdtIPAddressControl") {
        control = MakeIPAddressControl(node, start, view, controller);
        return true;
    }
    // Only an unknown name gets here and goes on to the custom factory. A branch added above has
    // to return true even when its control is null, or the element would be offered to that
    // factory too.
    return false;
}
