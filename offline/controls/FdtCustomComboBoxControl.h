// The custom combo box: a drop-down list of choices that writes the user's choice only when the choosing is
// finished (list closed, focus lost, Enter) and the choice differs from the DTM's; read-only, the list stays usable
// but every choice is undone.
#pragma once

#include "controls/FdtComboBoxControl.h"

class CFdtCustomComboBoxControl : public CFdtComboBoxControl {
public:
    using CFdtComboBoxControl::CFdtComboBoxControl;

    void Create() override;
    _bstr_t GetTypeName() override { return L"FdtCustomComboBoxControl"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    // Closes an open list and repaints; the window is never disabled.
    void ApplyReadOnly() override;
    // False when the layout made the control read-only, else the base rule.
    bool IsEditable() override;
    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    // Writes the selected choice when the control counts as modified.
    void CommitInput();

    int GetShownIndex() const { return shownIndex_; }

private:
    void Finish();
    void Undo();

    int shownIndex_ = -1;
};
