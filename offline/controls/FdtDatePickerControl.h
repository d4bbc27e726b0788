// The date picker control: a date parameter edited with the platform's date-and-time picker; dates travel as
// text "%04d-%02d-%02d".
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "controls/FdtControlBase.h"
#include "controls/parameters/Validators.h"
#include "winkit/Window.h"

// The date of a ControlData text: `now` (the system clock's UTC time) with the text's year, month and day; `now`
// when the text holds fewer than three numbers; 1900-01-01 when they make no valid date.
SYSTEMTIME ReadDateText(const wchar_t* text, const SYSTEMTIME& now);
std::wstring WriteDateText(const SYSTEMTIME& date);

class CFdtDatePickerControl : public winkit::ContainedWindow, public CFdtControlBase {
public:
    CFdtDatePickerControl(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                          bool showInstanceDatasetIcon);
    ~CFdtDatePickerControl() override;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtDatePickerControl"; }
    // Ignored while the user chooses a date in the focused, editable picker.
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    // Editability is enforced by the message handling.
    void ApplyReadOnly() override {}
    // False when the layout made the control read-only, else the base rule.
    bool IsEditable() override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    bool Validate();
    void UpdateStateIcon();
    void CommitInput();
    // The picker's date as "%04d-%02d-%02d".
    std::wstring GetDateText() const;

    HWND LabelWindow() const { return labelWindow_; }
    HWND StateIconWindow() const { return iconWindow_; }
    HWND PickerWindow() const { return Handle(); }
    bool IsDirty() const { return dirty_; }
    _bstr_t GetValidationMessage() const { return validationMessage_; }

private:
    SYSTEMTIME PickerDate() const;
    bool DiffersFromReference(const SYSTEMTIME& date) const;
    void FinishChoosing();
    // A focus rectangle around the date (into the given device context, else the window's).
    void DrawFocusCue(HWND hwnd, HDC given);

    HWND labelWindow_ = nullptr;
    HWND iconWindow_ = nullptr;
    std::unique_ptr<IValidator> validator_;
    _bstr_t validationMessage_{L""};
    SYSTEMTIME shownDate_{};
    SYSTEMTIME referenceDate_{};
    bool dirty_ = false;
    bool hasFocus_ = false;
    bool committing_ = false;
    bool eventsBlocked_ = false;
    HBRUSH faceBrush_ = nullptr;
    HBRUSH windowBrush_ = nullptr;
};
