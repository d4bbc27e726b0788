// The combo box control: an enumerated parameter chosen from a drop-down list of choices (a caption shown, a tag
// sent to the DTM).
#pragma once

#include "controls/FdtControlBase.h"
#include "controls/parameters/Choice.h"
#include "winkit/Window.h"

class CFdtComboBoxControl : public winkit::ContainedWindow, public CFdtControlBase {
public:
    CFdtComboBoxControl(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                        bool showInstanceDatasetIcon);
    ~CFdtComboBoxControl() override;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtComboBoxControl"; }
    // Raises what goes wrong (a null node, a bad flag): the view catches it.
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    void ApplyReadOnly() override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    void OnSelChange();
    void OnDropDown();
    void OnDestroy() {}
    void UpdateStateIcon();
    bool IsModified();
    // The list from the collection: list position i is choice i.
    void FillList();
    void Show(bool show);
    void SetChoices(const CChoiceCollection& choices);
    void SetUnitText(const _bstr_t& text);

    const CChoiceCollection& GetChoices() const { return choices_; }
    HWND LabelWindow() const { return labelWindow_; }
    HWND StateIconWindow() const { return iconWindow_; }
    HWND UnitWindow() const { return unitWindow_; }
    HWND ComboWindow() const { return Handle(); }
    // How often the list was filled (for inspection).
    int FillCount() const { return fillCount_; }

protected:
    HWND labelWindow_ = nullptr;
    HWND unitWindow_ = nullptr;
    HWND iconWindow_ = nullptr;
    bool eventsBlocked_ = false;
    bool hasValue_ = false;
    int loadedIndex_ = -1;
    CChoiceCollection choices_;
    int dropDownItems_ = 7;
    int fillCount_ = 0;
};
