/*
 * Builds finished controls from the elements of a layout description. Each function makes the
 * object, keeps it in a HeldControl while it is set up from the element's attributes, and releases
 * it to the caller, who owns it from then on. Where a function calls Create itself, the steps
 * before it are settings the control is given ahead of its windows, and the steps that use a child
 * window's handle have to follow it. MakeCustomControl picks one of the file-local functions by
 * type name; the image, bit enumeration, option and IP address functions are not among its choices
 * and are called directly.
 */
#include "controls/ControlsFactoryBranches.h"

#include "controls/FdtAnalogDisplayControl.h"
#include "controls/FdtBitEnumeratedControl.h"
#include "controls/FdtCustomComboBoxControl.h"
#include "controls/FdtDatePickerControl.h"
#include "controls/FdtEnumTextControl.h"
#include "controls/FdtFloatBarControl.h"
#include "controls/FdtIPAddressControl.h"
#include "controls/FdtImageControl.h"
#include "controls/FdtLEDControl.h"
#include "controls/FdtLEDControl2.h"
#include "controls/FdtLabelButtonControl.h"
#include "controls/FdtNumericControl.h"
#include "controls/FdtOptionControl.h"
#include "controls/FdtStaticControl.h"
#include "controls/LayoutAttributes.h"
#include "controls/parameters/TextConversions.h"
#include "controls/parameters/Validators.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

namespace {

// An empty _bstr_t can convert to a null pointer, and a std::wstring must not be built from null,
// so null becomes an empty string.
std::wstring Text(const _bstr_t& text)
{
    const wchar_t* chars = static_cast<const wchar_t*>(text);
    return chars ? chars : L"";
}

}  // namespace

IFdtControl* MakeImageControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller)
{
    auto* image = new CFdtImageControl(ReadLayoutControlId(node), view, controller);
    // From here held owns the object. Only release() on the last line gives it up, so leaving
    // earlier, by a return or an exception, does not leak the control. The other functions follow
    // the same pattern.
    HeldControl held(image);
    const _bstr_t path = ReadLayoutImagePath(node);
    // A path takes precedence: when the element has one, its resource id is not even read.
    if (path.length())
        image->SetImagePath(path);
    else
        image->SetResourceId(ReadLayoutResourceId(node));
    const SIZE size = ReadLayoutImageSize(node);
    // The picture's source and size are set ahead of Create, because HasBitmap is asked right
    // after it.
    image->SetImageSize(size.cx, size.cy);
    image->SetActionId(ReadLayoutActionId(node));
    image->Create();
    // An image element without a usable picture yields no control at all, so the caller has to
    // expect null here.
    if (!image->HasBitmap()) return nullptr;  // held destroys it
    ApplyLayoutRow(node, *image);
    ApplyLayoutLocation(node, *image);
    ApplyLayoutGroup(node, *image);
    image->SetLabelText(ReadLayoutLabel(node));
    image->SetTag(ReadLayoutTag(node));
    return held.release();
}

IFdtControl* MakeBitEnumeratedControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                      IUIController* controller)
{
    auto* bits = new CFdtBitEnumeratedControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                              start.showInstanceDatasetIcon);
    HeldControl held(bits);
    ApplyLayoutLabelLines(node, *bits);
    // The enumerators are handed over before Create, unlike the choices of the custom combo box,
    // which are set once its window exists.
    bits->SetBitEnumerators(ReadLayoutBitEnumerators(node));
    bits->Create();
    bits->SetLabelText(ReadLayoutLabel(node));
    bits->SetTag(ReadLayoutTag(node));
    ApplyLayoutRow(node, *bits);
    ApplyLayoutLocation(node, *bits);
    // One reading drives two settings of opposite sense: an element that is not enabled gives
    // EnableCheckBoxes(false) and SetReadOnlyByLayout(true). Changing only one of them would let
    // the boxes and the read-only mark disagree.
    const bool enabled = ReadLayoutEnabled(node);
    bits->EnableCheckBoxes(enabled);
    bits->SetReadOnlyByLayout(!enabled);
    bits->SetValidator(LayoutValidator(node, controller));
    ApplyLayoutGroup(node, *bits);
    return held.release();
}

IFdtControl* MakeOptionControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                               IUIController* controller)
{
    auto* option = new CFdtOptionControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                         start.showInstanceDatasetIcon);
    HeldControl held(option);
    ApplyLayoutLabelLines(node, *option);
    // Arrangement and choices both precede Create, so the control knows the number of buttons and
    // their order before its windows are made.
    option->SetArrangement(ReadLayoutHorizontal(node), ReadLayoutItemsEachLine(node));
    option->SetChoices(ReadLayoutChoices(node));
    option->Create();
    option->SetLabelText(ReadLayoutLabel(node));
    option->SetTag(ReadLayoutTag(node));
    ApplyLayoutRow(node, *option);
    ApplyLayoutLocation(node, *option);
    const bool enabled = ReadLayoutEnabled(node);
    // Comes after Create, since it acts on the buttons; the read-only mark takes the opposite
    // value, as for the bit enumeration.
    option->EnableButtons(enabled);
    option->SetReadOnlyByLayout(!enabled);
    ApplyLayoutGroup(node, *option);
    return held.release();
}

IFdtControl* MakeIPAddressControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                  IUIController* controller)
{
    auto* address = new CFdtIPAddressControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                             start.showInstanceDatasetIcon);
    HeldControl held(address);
    address->Create();
    address->SetLabelText(ReadLayoutLabel(node));
    address->SetTag(ReadLayoutTag(node));
    ApplyLayoutRow(node, *address);
    ApplyLayoutLocation(node, *address);
    // The window handle is read at the moment of the call, so this line has to stay after Create.
    ApplyLayoutWindowEnable(node, *address, address->AddressWindow());
    ApplyLayoutGroup(node, *address);
    // The layout element doubles as the first control data, so the control starts with whatever
    // data the element itself carries. It comes last, when label, tag and enabling are in place.
    address->UpdateFromControlData(node);
    return held.release();
}

namespace {

IFdtControl* MakeStaticControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller)
{
    auto* band = new CFdtStaticControl(ReadLayoutControlId(node), view, controller);
    HeldControl held(band);
    band->Create();
    // The label serves as both text and tag; a tag attribute on the element is not read here.
    const _bstr_t label = ReadLayoutLabel(node);
    band->SetLabelText(label);
    band->SetTag(label);
    ApplyLayoutRow(node, *band);
    ApplyLayoutLocation(node, *band);
    ApplyLayoutHelp(node, *band);
    return held.release();
}

IFdtControl* MakeBitControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                            IUIController* controller)
{
    auto* bit = new CFdtBitControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                   start.showInstanceDatasetIcon);
    HeldControl held(bit);
    // The mask is set before the element is applied as data at the end, since a bit's state can
    // only be taken from a value once the mask is known.
    bit->SetBitMask(ReadLayoutBitMask(node));
    ApplyLayoutWidth(node, *bit, false);
    ApplyLayoutHeight(node, *bit, false);
    bit->Create();
    bit->SetTag(ReadLayoutTag(node));
    ApplyLayoutRow(node, *bit);
    ApplyLayoutLocation(node, *bit);
    ApplyLayoutGroup(node, *bit);
    bit->UpdateFromControlData(node);
    return held.release();
}

IFdtControl* MakeAnalogDisplayControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                      IUIController* controller)
{
    auto* analog = new CFdtAnalogDisplayControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                                start.showInstanceDatasetIcon);
    HeldControl held(analog);
    // No size, label or group is applied in this function; anything else the element holds can
    // reach the control only through UpdateFromControlData below.
    analog->Create();
    analog->SetTag(ReadLayoutTag(node));
    ApplyLayoutRow(node, *analog);
    ApplyLayoutLocation(node, *analog);
    analog->UpdateFromControlData(node);
    return held.release();
}

IFdtControl* MakeDatePickerControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                   IUIController* controller)
{
    auto* date = new CFdtDatePickerControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                           start.showInstanceDatasetIcon);
    HeldControl held(date);
    // Width, height and label lines are known before Create, so the windows can be made with their
    // final measures.
    ApplyLayoutWidth(node, *date, false);
    ApplyLayoutHeight(node, *date, false);
    ApplyLayoutLabelLines(node, *date);
    date->Create();
    date->SetLabelText(ReadLayoutLabel(node));
    date->SetTag(ReadLayoutTag(node));
    // Needs the picker's window and so follows Create. Unlike the IP address control, the picker
    // is not given the element as data, so its value has to come from a later update.
    ApplyLayoutWindowEnable(node, *date, date->PickerWindow());
    ApplyLayoutRow(node, *date);
    ApplyLayoutLocation(node, *date);
    ApplyLayoutHelp(node, *date);
    return held.release();
}

// "FdtLEDControl" and "FdtLEDControl2".
IFdtControl* MakeLedControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                            IUIController* controller)
{
    const int id = ReadLayoutControlId(node);
    // The cast gives both arms of the conditional the type of the common base, and the rest of the
    // function then serves either class. A type name other than FdtLEDControl2 ends in
    // CFdtLEDControl.
    CFdtLedRowsControl* led =
        start.typeName == L"FdtLEDControl2"
            ? static_cast<CFdtLedRowsControl*>(
                  new CFdtLEDControl2(id, view, controller, start.enableIconTooltip, start.showInstanceDatasetIcon))
            : new CFdtLEDControl(id, view, controller, start.enableIconTooltip, start.showInstanceDatasetIcon);
    HeldControl held(led);
    ApplyLayoutWidth(node, *led, false);
    ApplyLayoutHeight(node, *led, false);
    led->Create();
    led->SetLabelText(ReadLayoutLabel(node));
    led->SetTag(ReadLayoutTag(node));
    ApplyLayoutRow(node, *led);
    ApplyLayoutLocation(node, *led);
    ApplyLayoutGroup(node, *led);
    // Runs after Create and the layout steps, so data in the element, such as the rows'
    // enumerators, meets a control that is already set up.
    led->UpdateFromControlData(node);
    return held.release();
}

IFdtControl* MakeNumericControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                IUIController* controller)
{
    auto* numeric = new CFdtNumericControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                           start.showInstanceDatasetIcon);
    HeldControl held(numeric);
    ApplyLayoutLabelLines(node, *numeric);
    numeric->Create();
    numeric->SetLabelText(ReadLayoutLabel(node));
    numeric->SetTag(ReadLayoutTag(node));
    const _bstr_t format = SelectNodeValue(node, L"./@editFormat", L"");
    // Without an editFormat the control keeps the format it was constructed with; an empty text is
    // not passed on as a format.
    if (format.length()) numeric->ApplyEditFormat(Text(format));
    // Works on the edit window, so it follows Create; this control goes through the read-only
    // helper and not the window enabling used for the picker and the combo box.
    ApplyLayoutEditReadOnly(node, *numeric, numeric->EditWindow());
    numeric->SetValidator(LayoutValidator(node, controller));
    ApplyLayoutRow(node, *numeric);
    ApplyLayoutLocation(node, *numeric);
    ApplyLayoutHelp(node, *numeric);
    return held.release();
}

IFdtControl* MakeCustomComboBoxControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                       IUIController* controller)
{
    auto* combo = new CFdtCustomComboBoxControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                                start.showInstanceDatasetIcon);
    HeldControl held(combo);
    ApplyLayoutWidth(node, *combo, false);
    ApplyLayoutHeight(node, *combo, false);
    ApplyLayoutLabelLines(node, *combo);
    combo->Create();
    // Filled after Create, when the combo window exists, which is the reverse of the option
    // control's order.
    combo->SetChoices(ReadLayoutChoices(node));
    ApplyLayoutWindowEnable(node, *combo, combo->ComboWindow());
    combo->SetLabelText(ReadLayoutLabel(node));
    combo->SetTag(ReadLayoutTag(node));
    combo->SetUnitText(ReadLayoutUnit(node));
    ApplyLayoutRow(node, *combo);
    ApplyLayoutLocation(node, *combo);
    ApplyLayoutGroup(node, *combo);
    ApplyLayoutHelp(node, *combo);
    return held.release();
}

IFdtControl* MakeEnumTextControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                 IUIController* controller)
{
    auto* text = new CFdtEnumTextControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                         start.showInstanceDatasetIcon);
    HeldControl held(text);
    // The row is applied first and the shared text control helper does the rest; this function
    // calls no Create itself. A change in that helper therefore affects this control too.
    ApplyLayoutRow(node, *text);
    CreateTextControlFromLayout(node, *text);
    return held.release();
}

IFdtControl* MakeFloatBarControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                                 IUIController* controller)
{
    auto* bar = new CFdtFloatBarControl(ReadLayoutControlId(node), view, controller, start.enableIconTooltip,
                                        start.showInstanceDatasetIcon);
    HeldControl held(bar);
    bar->SetLabelText(SelectNodeValue(node, L"./@label", L""));
    bar->SetTag(SelectNodeValue(node, L"./@tag", L""));
    // Read-only mark and orientation are both settled before Create.
    bar->SetReadOnlyByLayout(!ReadLayoutEnabled(node));
    // A missing horizontalBar reads as 1 and gives a horizontal bar; the attribute is negated
    // because the control asks for vertical, so 0 gives a vertical one.
    bar->SetVertical(!TextToBool(SelectNodeValue(node, L"./@horizontalBar", L"1")));
    bar->Create();
    // The label text given before the windows existed.
    bar->SetLabelText(SelectNodeValue(node, L"./@label", L""));
    ApplyLayoutRow(node, *bar);
    ApplyLayoutLocation(node, *bar);
    return held.release();
}

IFdtControl* MakeLabelButtonControl(IXMLDOMNode* node, IApplicationView* view, IUIController* controller)
{
    auto* button = new CFdtLabelButtonControl(ReadLayoutControlId(node), view, controller);
    HeldControl held(button);
    button->Create();
    button->SetActionId(ReadLayoutActionId(node));
    // Takes the handle of the button's window, so it cannot move above Create.
    ApplyLayoutWindowEnable(node, *button, button->ButtonWindow(), false);
    button->SetLabelText(ReadLayoutLabel(node));
    button->SetTag(ReadLayoutTag(node));
    const _bstr_t icon = SelectNodeValue(node, L"./@icon", L"");
    if (icon.length()) button->SetButtonIcon(icon);
    // An icon button without a text stays an icon button (the text would turn it back into a text button).
    const _bstr_t text = SelectNodeValue(node, L"./@buttonText", L"");
    // With an icon and no text the call is skipped. With both, the text is set last and decides
    // the look; with neither, the button is given an empty text.
    if (!icon.length() || text.length()) button->SetButtonText(text);
    ApplyLayoutRow(node, *button);
    ApplyLayoutLocation(node, *button);
    button->UpdateFromControlData(node);
    ApplyLayoutGroup(node, *button);
    return held.release();
}

}  // namespace

// The return value tells whether the type name is handled here. The names are compared exactly,
// including case, and a new control type needs its own branch ahead of the final else.
bool MakeCustomControl(IXMLDOMNode* node, const ControlElementStart& start, IApplicationView* view,
                       IUIController* controller, IFdtControl*& control)
{
    const std::wstring& type = start.typeName;
    // Cleared first, so an unknown name returns false with a null control and not with the
    // caller's old pointer.
    control = nullptr;
    // The static control and the label button are made without start, because their constructors
    // take neither of the two icon flags it carries.
    if (type == L"FdtStaticControl")
        control = MakeStaticControl(node, view, controller);
    else if (type == L"FdtBitControl")
        control = MakeBitControl(node, start, view, controller);
    else if (type == L"FdtAnalogDisplayControl")
        control = MakeAnalogDisplayControl(node, start, view, controller);
    else if (type == L"FdtDatePickerControl")
        control = MakeDatePickerControl(node, start, view, controller);
    else if (type == L"FdtLEDControl" || type == L"FdtLEDControl2")
        control = MakeLedControl(node, start, view, controller);
    else if (type == L"FdtNumericControl")
        control = MakeNumericControl(node, start, view, controller);
    else if (type == L"FdtLabelButtonControl")
        control = MakeLabelButtonControl(node, view, controller);
    else if (type == L"FdtCustomComboBoxControl")
        control = MakeCustomComboBoxControl(node, start, view, controller);
    else if (type == L"FdtEnumTextControl")
        control = MakeEnumTextControl(node, start, view, controller);
    else if (type == L"FdtFloatBarControl")
        control = MakeFloatBarControl(node, start, view, controller);
    else
        return false;
    return true;
}
