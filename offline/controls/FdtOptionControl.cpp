/*
 * Shows a choice parameter as radio buttons laid out in rows or columns, with a label and a state
 * icon. SetArrangement and SetChoices have to come before Create, which makes one button per
 * choice at the computed positions. After that choices_ holds the selection: UpdateFromControlData
 * sets it from the node and checks the buttons to match, while a click arrives in
 * OnOptionSelected, changes it and sends an event. Size and position are measured from the windows
 * themselves.
 */
#include "controls/FdtOptionControl.h"

#include "controls/parameters/TextConversions.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

namespace {

// Buttons per row (column); 0 stands for no wrapping.
size_t PerLine(unsigned int itemsEachLine)
{
    // With the largest size_t, (i + 1) % perLine does not reach 0 for a real button count, so no
    // wrap takes place.
    return itemsEachLine == 0 ? static_cast<size_t>(-1) : static_cast<size_t>(itemsEachLine);
}

}  // namespace

// Five buttons of 100 x 16 with x0 = 150, spacing 4 and two per line lie horizontally at (150,0),
// (254,0), (150,20), (254,20), (150,40). Vertically they lie at (150,0), (150,20), (254,0),
// (254,20), (358,0).
std::vector<POINT> OptionButtonPositions(size_t count, bool horizontal, unsigned int itemsEachLine, int x0,
                                         int width, int height, int spacing)
{
    const size_t perLine = PerLine(itemsEachLine);
    std::vector<POINT> positions;
    POINT at{x0, 0};
    for (size_t i = 0; i < count; ++i) {
        positions.push_back(at);
        const bool wrap = (i + 1) % perLine == 0;
        if (horizontal) {
            if (wrap) {
                at.x = x0;
                at.y += spacing + height;
            } else {
                at.x += spacing + width;
            }
        } else {
            if (wrap) {
                at.y = 0;
                at.x += spacing + width;
            } else {
                at.y += spacing + height;
            }
        }
    }
    return positions;
}

// Gives the last button of the first line and the first button of the last line, which together
// span a wrapped grid. Five buttons, two per line, make (5 - 1) / 2 + 1 = 3 lines and the indices
// 1 and 4. A single line yields just its last button; the label and state icon cover the near
// side. The early return for 0 keeps count - 1 from wrapping around.
std::vector<size_t> OptionBoundingButtons(size_t count, unsigned int itemsEachLine)
{
    std::vector<size_t> indices;
    if (count == 0) return indices;
    const size_t perLine = PerLine(itemsEachLine);
    indices.push_back((count < perLine ? count : perLine) - 1);
    const size_t lines = (count - 1) / perLine + 1;
    if (lines > 1) indices.push_back((lines - 1) * perLine);
    return indices;
}

// --- COptionButton -------------------------------------------------------------------------------------------

void COptionButton::OnClicked()
{
    // Only the button that ends up checked reports, so one selection leads to one call.
    if (IsChecked() && owner_) owner_->OnOptionSelected(tag_);
}

// --- CFdtOptionControl ---------------------------------------------------------------------------------------

CFdtOptionControl::CFdtOptionControl(int controlId, IApplicationView* view, IUIController* controller,
                                     bool enableIconTooltip, bool showInstanceDatasetIcon)
    : CFdtControlBase(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
    editorWidth_ = 100;
    editorHeight_ = 16;
}

CFdtOptionControl::~CFdtOptionControl() = default;

void CFdtOptionControl::SetArrangement(bool horizontal, unsigned int itemsEachLine)
{
    // Nothing is moved here: Create computes the positions, and GetBoundingRect uses the same
    // itemsEachLine_ to pick its corner buttons.
    horizontal_ = horizontal;
    itemsEachLine_ = itemsEachLine;
}

void CFdtOptionControl::SetChoices(const CChoiceCollection& choices)
{
    choices_.Assign(choices);
    // Without a selection the first choice becomes the selected one.
    if (choices_.GetSelectedIndex() < 0) choices_.SelectByTag(choices_.At(0).GetTag());
}

void CFdtOptionControl::Create()
{
    labelWindow_ = CreateLabelWindow();
    iconWindow_ = CreateStateIconWindow();
    const std::vector<POINT> positions =
        OptionButtonPositions(static_cast<size_t>(choices_.GetCount()), horizontal_, itemsEachLine_, EditorLeft(),
                              editorWidth_, editorHeight_, spacing_);
    const _bstr_t selected = choices_.GetSelectedIndex() >= 0 ? choices_.GetSelected().GetTag() : _bstr_t(L"");
    HWND previous = nullptr;
    for (size_t i = 0; i < positions.size(); ++i) {
        const CChoice& choice = choices_.At(static_cast<int>(i));
        auto button = std::make_unique<COptionButton>(this, choice.GetTag());
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | BS_AUTORADIOBUTTON;
        // WS_GROUP on the first button alone makes all of them one group, in which checking one
        // automatic radio button clears the others.
        if (i == 0) style |= WS_GROUP | WS_TABSTOP;
        RECT rect{positions[i].x, positions[i].y, positions[i].x + editorWidth_, positions[i].y + editorHeight_};
        // A button whose window cannot be created is left out, so buttons_ may be shorter than
        // choices_; later code goes by the size of buttons_.
        if (!button->CreateWithTwin(ViewWindow(), rect, style, 16, -1, editorWidth_ - 16, editorHeight_)) continue;
        button->SetCaption(choice.GetCaption());
        button->SetChecked(choices_.GetSelectedIndex() >= 0 && choice.GetTag() == selected);
        // Each button behind the previous one: the tab order follows the choices.
        if (previous)
            ::SetWindowPos(button->Handle(), previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = button->Handle();
        buttons_.push_back(std::move(button));
    }
}

void CFdtOptionControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(labelWindow_, text);
}

void CFdtOptionControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    // Keeps OnOptionSelected from sending an event while the node's values are taken over.
    CBlockEvents guard(eventsBlocked_);
    ReadTooltip(node, labelWindow_);
    ReadLabel(node, labelWindow_);
    ReadAvailable(node);
    ReadSemanticError(node);
    ReadModified(node);
    ReadRefreshing(node);
    IXMLDOMNodePtr value;
    HRESULT hr = node->selectSingleNode(_bstr_t(L"./@value"), &value);
    // A missing attribute is no failure: value then stays null and the first choice is selected
    // below.
    if (FAILED(hr)) _com_issue_error(hr);
    // A choice the DTM refused stays checked with its error.
    if (!OwnValueNotTaken()) {
        choices_.SelectByTag(value ? SelectNodeValue(node, L"./@value", L"") : choices_.At(0).GetTag());
        CheckButtons();
    }
    ReadEnabled(node);
    // Follows ReadEnabled, since the editable state applied here depends on what was just read.
    ApplyReadOnly();
    UpdateStateIcon();
}

void CFdtOptionControl::CheckButtons()
{
    const bool any = choices_.GetSelectedIndex() >= 0;
    const _bstr_t selected = any ? choices_.GetSelected().GetTag() : _bstr_t(L"");
    // Without a selection every button is unchecked, whatever its tag.
    for (auto& button : buttons_) button->SetChecked(any && button->GetTag() == selected);
}

void CFdtOptionControl::ApplyReadOnly()
{
    // When the layout has made the control read-only, the buttons keep the state they were given.
    if (!readOnlyByLayout_) EnableButtons(IsEditable());
}

void CFdtOptionControl::EnableButtons(bool enable)
{
    for (auto& button : buttons_) button->SetShownEnabled(enable);
}

void CFdtOptionControl::UpdateStateIcon()
{
    ShowDataState(iconWindow_, false, L"", modified_);
}

void CFdtOptionControl::OnOptionSelected(const _bstr_t& tag)
{
    // Clicking the choice that is already selected sends no event and only refreshes the icon.
    const bool same = choices_.GetSelectedIndex() >= 0 && choices_.GetSelected().GetTag() == tag;
    if (!same) {
        // The selection changes before the event is built, because the event carries the selected
        // choice.
        choices_.SelectByTag(tag);
        if (controller_ && !eventsBlocked_) {
            try {
                COptionSetEventImpl event(viewId_, controlId_, tag_, choices_.GetSelected(),
                                          showInstanceDatasetIcon_);
                DispatchUserEvent(event);
            } catch (...) {
            }
        }
    }
    UpdateStateIcon();
}

RECT CFdtOptionControl::GetBoundingRect() const
{
    RECT rect{};
    UnionWindowRect(rect, labelWindow_);
    UnionWindowRect(rect, iconWindow_);
    // Indices are taken from buttons_, not choices_, so they stay in range when a button is
    // missing.
    for (size_t index : OptionBoundingButtons(buttons_.size(), itemsEachLine_))
        UnionWindowRect(rect, buttons_[index]->Handle());
    return rect;
}

SIZE CFdtOptionControl::GetSize()
{
    RECT rect = GetBoundingRect();
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

POINT CFdtOptionControl::GetPosition()
{
    RECT rect = GetBoundingRect();
    POINT position{rect.left, rect.top};
    // The rectangle is in screen coordinates, while MoveTo works in those of the view window.
    if (HWND view = ViewWindow()) ::ScreenToClient(view, &position);
    return position;
}

void CFdtOptionControl::MoveTo(int x, int y)
{
    POINT position = GetPosition();
    // Everything shifts by one common offset, which keeps the arrangement: from (10, 40) to (10,
    // 100) each window moves by (0, 60).
    const int dx = x - position.x, dy = y - position.y;
    if (dx == 0 && dy == 0) return;
    OffsetWindow(labelWindow_, dx, dy);
    OffsetWindow(iconWindow_, dx, dy);
    for (auto& button : buttons_) button->Offset(dx, dy);
}
