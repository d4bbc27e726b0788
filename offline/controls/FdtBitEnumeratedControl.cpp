/*
 * Shows an integer as a column of check boxes, one per enumerated bit pattern, and keeps the
 * number in value_. Updates flow inwards from the XML node through value_ to the boxes; a click
 * flows outwards through OnBitChanged, which changes value_, validates it and sends an event. The
 * list has to be set before Create, which builds the boxes from it. While an update runs,
 * eventsBlocked_ keeps box changes from being reported as user input.
 */
#include "controls/FdtBitEnumeratedControl.h"

#include "foundation/Conversions.h"
#include "shell/UIEvents.h"
#include "shell/UIInterfaces.h"
#include "views/UIHelpers.h"

void CBitEnumeratedCheckBox::OnClicked()
{
    if (owner_) owner_->OnBitChanged(bitValue_, IsChecked());
}

CFdtBitEnumeratedControl::CFdtBitEnumeratedControl(int controlId, IApplicationView* view, IUIController* controller,
                                                   bool enableIconTooltip, bool showInstanceDatasetIcon)
    : CFdtControlBase(controlId, view, controller, enableIconTooltip, showInstanceDatasetIcon)
{
    editorHeight_ = 16;
}

CFdtBitEnumeratedControl::~CFdtBitEnumeratedControl() = default;

void CFdtBitEnumeratedControl::SetBitEnumerators(const CBitEnumeratorList& list)
{
    bits_.Assign(list);
}

// Takes ownership and deletes the previous validator. Each update hands in a new one, so no
// pointer to it may be kept.
void CFdtBitEnumeratedControl::SetValidator(IValidator* validator)
{
    validator_.reset(validator);
}

void CFdtBitEnumeratedControl::MeasureLabels()
{
    widestLabel_ = 0;
    HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    for (int i = 0; i < bits_.GetCount(); ++i) {
        const int width = GetTextWidth(bits_.At(i).GetLabel(), font);
        if (width > 0 && static_cast<unsigned int>(width) > widestLabel_) widestLabel_ = static_cast<unsigned int>(width);
    }
}

void CFdtBitEnumeratedControl::Create()
{
    labelWindow_ = CreateLabelWindow();
    iconWindow_ = CreateStateIconWindow();
    MeasureLabels();
    const int x = EditorLeft();
    // The 25 pixels beyond the widest label match the 16 and the 9 passed for the twin below: with
    // a widest label of 80 the box is 105 wide, and 16 + 89 is 105 too.
    const int width = static_cast<int>(widestLabel_) + 25;
    int y = 0;
    for (int i = 0; i < bits_.GetCount(); ++i) {
        CBitEnumerator& entry = bits_.At(i);
        auto box = std::make_unique<CBitEnumeratedCheckBox>(this, entry.GetValue());
        RECT rect{x, y, x + width, y + editorHeight_};
        // y moves on before the box is created, so a failed box leaves an empty row and the later
        // ones keep their places.
        y += editorHeight_ + spacing_;
        if (!box->CreateWithTwin(ViewWindow(), rect, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP |
                                                         BS_AUTOCHECKBOX,
                                 16, 1, static_cast<int>(widestLabel_) + 9, 14))
            continue;
        // The entry gets a plain pointer while boxes_ becomes the owner below; moving the
        // unique_ptr does not change the object's address.
        entry.SetCheckBox(box.get());
        box->SetCaption(entry.GetLabel());
        const _bstr_t tooltip = entry.GetTooltip();
        if (tooltip.length() && view_) {
            view_->AddTooltip(box->Handle(), tooltip);
            if (box->Twin()) view_->AddTooltip(box->Twin(), tooltip);
        }
        boxes_.push_back(std::move(box));
    }
}

void CFdtBitEnumeratedControl::SetLabelText(const _bstr_t& text)
{
    SetWindowTextFrom(labelWindow_, text);
}

void CFdtBitEnumeratedControl::CheckBoxes()
{
    // A box is checked when all bits of its pattern are set. With value_ 5 (binary 101), pattern 4
    // is checked but pattern 6 (110) is not, as 6 & 5 is 4.
    for (auto& box : boxes_) box->SetChecked((box->GetBitValue() & value_) == box->GetBitValue());
}

void CFdtBitEnumeratedControl::UpdateFromControlData(IXMLDOMNodePtr node)
{
    CBlockEvents guard(eventsBlocked_);
    hasValue_ = false;
    loadedValue_ = -1;
    SetValidator(MakeValidator(node));
    ReadTooltip(node, labelWindow_);
    ReadLabel(node, labelWindow_);
    ReadRefreshing(node);
    if (SelectNodeValue(node, L"./@available", L"") == _bstr_t(L"0")) {
        value_ = 0;
        for (auto& box : boxes_) box->SetChecked(false);
        available_ = false;
    } else {
        available_ = true;
        IXMLDOMNodePtr value;
        HRESULT hr = node->selectSingleNode(_bstr_t(L"./@value"), &value);
        if (FAILED(hr)) _com_issue_error(hr);
        if (value && !OwnValueNotTaken()) {  // a refused word stays on show with its error
            try {
                // The unsigned number is kept as an int with the same bits: 4294967295 is stored
                // as -1, and OnBitChanged casts it back for its event.
                value_ = static_cast<int>(CConversions::to_ulong(SelectNodeValue(node, L"./@value", L""), 10));
                CheckBoxes();
            } catch (const std::exception&) {
                // A malformed value is dropped: the value and the boxes stay, the update goes on.
            }
        }
    }
    IXMLDOMNodePtr inconsistent;
    HRESULT hr = node->selectSingleNode(_bstr_t(L"./@inconsistentFlag"), &inconsistent);
    if (FAILED(hr)) _com_issue_error(hr);
    if (inconsistent)
        SetSemanticError(SelectNodeValue(node, L"./@inconsistentFlag", L""));
    else
        ClearSemanticError();
    ReadEnabled(node);
    ApplyReadOnly();
    ReadModified(node);
    ReadRefreshing(node);
    UpdateStateIcon();
}

void CFdtBitEnumeratedControl::ApplyReadOnly()
{
    // When the layout has made the control read-only, the boxes are left as they are, whatever
    // IsEditable answers.
    if (!readOnlyByLayout_) EnableCheckBoxes(IsEditable());
}

void CFdtBitEnumeratedControl::EnableCheckBoxes(bool enable)
{
    for (auto& box : boxes_) box->SetShownEnabled(enable);
}

bool CFdtBitEnumeratedControl::Validate()
{
    if (!validator_) return true;
    if (validator_->Validate(_variant_t(static_cast<long>(value_)))) {
        validationMessage_ = L"";
        return true;
    }
    validationMessage_ = validator_->GetErrorText();
    return false;
}

void CFdtBitEnumeratedControl::UpdateStateIcon()
{
    const bool valid = Validate();
    ShowDataState(iconWindow_, !valid, validationMessage_, modified_);
}

void CFdtBitEnumeratedControl::OnBitChanged(int bitValue, bool set)
{
    // With value_ 5, setting pattern 2 gives 7 and clearing pattern 4 gives 1. Setting a pattern
    // that is already complete changes nothing and sends no event.
    const int changed = set ? (value_ | bitValue) : (value_ & ~bitValue);
    if (changed != value_) {
        // Stored before validating because Validate reads value_. It stays stored if sending the
        // event throws.
        value_ = changed;
        if (controller_ && !eventsBlocked_) {
            try {
                const bool valid = Validate();
                CBitEnumSetEventImpl event(viewId_, controlId_, tag_, static_cast<unsigned long>(value_), valid,
                                           showInstanceDatasetIcon_);
                DispatchUserEvent(event, valid);
            } catch (...) {
            }
        }
    }
    UpdateStateIcon();
}

RECT CFdtBitEnumeratedControl::GetBoundingRect() const
{
    RECT rect{};
    UnionWindowRect(rect, labelWindow_);
    UnionWindowRect(rect, iconWindow_);
    // The last box stands for the column: the boxes share one left edge and width and run
    // downwards, so it reaches furthest to the right and bottom.
    if (!boxes_.empty()) UnionWindowRect(rect, boxes_.back()->Handle());
    return rect;
}

SIZE CFdtBitEnumeratedControl::GetSize()
{
    RECT rect = GetBoundingRect();
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

POINT CFdtBitEnumeratedControl::GetPosition()
{
    RECT rect = GetBoundingRect();
    POINT position{rect.left, rect.top};
    // The window rectangles are in screen coordinates, while positions are relative to the view.
    if (HWND view = ViewWindow()) ::ScreenToClient(view, &position);
    return position;
}

void CFdtBitEnumeratedControl::MoveTo(int x, int y)
{
    POINT position = GetPosition();
    const int dx = x - position.x, dy = y - position.y;
    if (dx == 0 && dy == 0) return;
    OffsetWindow(labelWindow_, dx, dy);
    OffsetWindow(iconWindow_, dx, dy);
    for (auto& box : boxes_) box->Offset(dx, dy);
}
