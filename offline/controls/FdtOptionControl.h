// The option control: an enumerated parameter as a group of option (radio) buttons, one per choice of the layout,
// in rows or columns.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "controls/FdtControlBase.h"
#include "controls/TwinCaptionButton.h"
#include "controls/parameters/Choice.h"

// Where the buttons of an option group go: `count` buttons of width x height, `spacing` apart, from (x0, 0), in
// rows (horizontal) or columns of `itemsEachLine` buttons; the last row (column) holds the rest. An items-each-line
// count of 0 means no wrapping, as the default 4294967295 does.
std::vector<POINT> OptionButtonPositions(size_t count, bool horizontal, unsigned int itemsEachLine, int x0,
                                         int width, int height, int spacing);
// The indices of the buttons that span the group with the label and the state icon: the last button of the first
// row (column) and, when there is more than one row (column), the first button of the last one. None without
// buttons.
std::vector<size_t> OptionBoundingButtons(size_t count, unsigned int itemsEachLine);

class CFdtOptionControl;

// One option button: the tag and caption of its choice, and the twin that shows the caption while it is disabled.
class COptionButton : public CTwinCaptionButton {
public:
    COptionButton(CFdtOptionControl* owner, const _bstr_t& tag) : owner_(owner), tag_(tag) {}
    _bstr_t GetTag() const { return tag_; }

protected:
    // A click that leaves the button checked selects its choice.
    void OnClicked() override;

private:
    CFdtOptionControl* owner_;
    _bstr_t tag_;
};

class CFdtOptionControl : public CFdtControlBase {
public:
    CFdtOptionControl(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                      bool showInstanceDatasetIcon);
    ~CFdtOptionControl() override;

    // IFdtControl
    void Create() override;
    // The buttons go with the control; the label and the state icon with the view window.
    void Destroy() override {}
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtOptionControl"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    void ApplyReadOnly() override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    // Before Create: rows (horizontal) or columns of `itemsEachLine` buttons (0: no wrapping), and the choices,
    // the first selected when none is.
    void SetArrangement(bool horizontal, unsigned int itemsEachLine);
    void SetChoices(const CChoiceCollection& choices);
    void CheckButtons();
    void EnableButtons(bool enable);
    void UpdateStateIcon();
    void OnOptionSelected(const _bstr_t& tag);

    // Screen rectangle of the label, the state icon and the buttons that span the group.
    RECT GetBoundingRect() const;
    const CChoiceCollection& GetChoices() const { return choices_; }
    size_t ButtonCount() const { return buttons_.size(); }
    COptionButton& Button(size_t index) { return *buttons_[index]; }
    HWND LabelWindow() const { return labelWindow_; }
    HWND StateIconWindow() const { return iconWindow_; }

private:
    HWND labelWindow_ = nullptr;
    HWND iconWindow_ = nullptr;
    bool eventsBlocked_ = false;
    CChoiceCollection choices_;
    std::vector<std::unique_ptr<COptionButton>> buttons_;
    int spacing_ = 10;
    bool horizontal_ = false;
    unsigned int itemsEachLine_ = 4294967295u;
};
