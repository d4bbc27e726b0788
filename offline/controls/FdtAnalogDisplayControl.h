// The analog display control: a numeric parameter shown read-only on the hosted analog instrument.
#pragma once

#include <memory>

#include "axkit/AxHostWindow.h"
#include "comkit/comkit.h"
#include "controls/FdtControlBase.h"
#include "controls/parameters/Validators.h"
#include "instruments.h"

// The number of decimals a fixed-point edit format gives ("%5.1f" gives 1); false for a format without digits
// after the point, for the decimal and hexadecimal forms and any other text (the decimals then stay).
bool DecimalsOfEditFormat(const wchar_t* editFormat, unsigned char& decimals);

// The ProgID of the analog instrument the control hosts.
extern const wchar_t kAnalogInstrumentProgId[];

class CFdtAnalogDisplayControl : public CFdtControlBase {
public:
    CFdtAnalogDisplayControl(int controlId, IApplicationView* view, IUIController* controller,
                             bool enableIconTooltip, bool showInstanceDatasetIcon);
    ~CFdtAnalogDisplayControl() override;

    // IFdtControl
    // Where the instrument is missing, the value is shown read-only as text in its place.
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtAnalogDisplay"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    // The value is never edited.
    void ApplyReadOnly() override {}

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    void SetUnitText(const _bstr_t& text);
    void SetValidator(IValidator* validator) { validator_.reset(validator); }
    void SetVisible(bool visible);
    bool Validate();
    void UpdateStateIcon();
    _bstr_t GetValidationMessage() const { return validationMessage_; }

    // The instrument (null where it is missing) and the text shown in its place instead.
    IAnalogInstrument* Instrument() const { return instrument_.Get(); }
    HWND InstrumentHostWindow() const { return host_ ? host_->Handle() : nullptr; }
    HWND FallbackWindow() const { return fallback_; }
    HWND LabelWindow() const { return labelWindow_; }
    HWND StateIconWindow() const { return iconWindow_; }
    HWND UnitWindow() const { return unitWindow_; }
    unsigned char GetDecimals() const { return decimals_; }

private:
    void CreateInstrument();
    void PlaceInstrument();
    HWND InstrumentPlace() const;
    void ShowValueText();

    HWND labelWindow_ = nullptr;
    HWND iconWindow_ = nullptr;
    HWND unitWindow_ = nullptr;
    std::unique_ptr<axkit::AxHostWindow> host_;
    comkit::ComPtr<IAnalogInstrument> instrument_;
    HWND fallback_ = nullptr;
    std::unique_ptr<IValidator> validator_;
    _bstr_t validationMessage_{L""};
    _bstr_t valueText_{L""};
    double value_ = 0;
    bool hasValue_ = false;
    unsigned char decimals_ = 0;
};
