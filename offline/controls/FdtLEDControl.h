// The bit and LED controls: status bits of a bit-enumerated parameter as rows of round LEDs (the titled LED
// control is in controls/FdtLEDControl2.h).
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "axkit/AxHostWindow.h"
#include "comkit/comkit.h"
#include "controls/FdtControlBase.h"
#include "controls/LedLamp.h"
#include "instruments.h"

// The lit colour of a bit enumerator's status ("ok", "warning", ... exactly); green for any other text.
COLORREF LedColourOfStatus(const wchar_t* status);
// A row is lit when its bit is set in the value; the row of bit 0 when no bit is set.
bool IsLedLit(unsigned long value, unsigned long bit);

// The ProgID of the LED instrument the rows host.
extern const wchar_t kLedInstrumentProgId[];

// One LED row: the LED (the hosted instrument, or a lamp drawn by the row where the instrument is missing) and its
// label 25 pixels to the right.
class CLedItem {
public:
    // Creates the LED (20 x 20 at 0, 0) and the label (60 x 20 at 25, 0) as children of the view window. A LED
    // instrument that refuses a set-up call raises the COM error.
    CLedItem(HWND view, unsigned long bitValue, bool centredLabel);
    ~CLedItem();
    CLedItem(const CLedItem&) = delete;
    CLedItem& operator=(const CLedItem&) = delete;

    unsigned long GetBitValue() const { return bitValue_; }
    // The LED's window: the instrument's host or the lamp.
    HWND LedWindow() const;
    HWND LabelWindow() const { return label_; }
    ILedInstrument* Instrument() const { return led_.Get(); }
    CLedLamp* Lamp() const { return lamp_.get(); }
    int GetLabelWidth() const { return labelWidth_; }
    // The row's width for the layout: label width + 25.
    int GetWidth() const { return labelWidth_ + 25; }

    void SetLabel(const _bstr_t& text, int width);
    // Raises the COM error of a failing call.
    void SetColour(COLORREF colour);
    void SetLit(bool lit);
    // The LED at (x, y), the label 25 pixels right of it.
    void Place(int x, int y);
    void Enable(bool enable);

private:
    std::unique_ptr<axkit::AxHostWindow> host_;
    comkit::ComPtr<ILedInstrument> led_;
    std::unique_ptr<CLedLamp> lamp_;
    unsigned long bitValue_;
    HWND label_ = nullptr;
    int labelWidth_ = 60;
};

// What the three LED controls share: a state icon and one LED row per bit enumerator of the ControlData.
class CFdtLedRowsControl : public CFdtControlBase {
public:
    CFdtLedRowsControl(int controlId, IApplicationView* view, IUIController* controller, bool enableIconTooltip,
                       bool showInstanceDatasetIcon);
    ~CFdtLedRowsControl() override;

    // Destroys the rows, the state icon and the control's own window.
    void Destroy() override;
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    // Every row's LED and label follow the editable rule.
    void ApplyReadOnly() override;

    POINT GetPosition() override;

    void PlaceRows();
    void UpdateStateIcon();
    size_t RowCount() const { return rows_.size(); }
    CLedItem& Row(size_t index) { return *rows_[index]; }
    HWND OwnWindow() const { return ownWindow_; }
    HWND StateIconWindow() const { return iconWindow_; }

protected:
    // Where the first row goes relative to the state icon's top-left.
    virtual POINT FirstRowOffset() const { return POINT{26, 0}; }
    // The label is read into the own window (not by the bit control).
    virtual bool ReadsLabel() const { return true; }
    virtual void OnLabelRead() {}
    // Rows are built anew when the node's bits differ (not by the bit control).
    virtual bool ChecksRebuild() const { return true; }
    // Which bit enumerators get a row.
    virtual bool TakesBit(unsigned long) const { return true; }
    virtual bool CentresLabels() const { return false; }
    int WidestRow() const;
    void DestroyRows();

    HWND ownWindow_ = nullptr;
    HWND iconWindow_ = nullptr;
    std::vector<std::unique_ptr<CLedItem>> rows_;
    bool eventsBlocked_ = false;

private:
    bool KeepsRows(IXMLDOMNode* node);
};

// Label, state icon and one LED row per bit.
class CFdtLEDControl : public CFdtLedRowsControl {
public:
    using CFdtLedRowsControl::CFdtLedRowsControl;

    void Create() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtLEDControl"; }
    SIZE GetSize() override;
    void MoveTo(int x, int y) override;
};

// The state icon and the row of the one bit that equals the bit mask.
class CFdtBitControl : public CFdtLedRowsControl {
public:
    using CFdtLedRowsControl::CFdtLedRowsControl;

    void Create() override;
    void SetLabelText(const _bstr_t&) override {}
    _bstr_t GetTypeName() override { return L"FdtBitControl"; }
    SIZE GetSize() override;
    void MoveTo(int x, int y) override;

    void SetBitMask(unsigned long mask) { bitMask_ = mask; }
    unsigned long GetBitMask() const { return bitMask_; }

protected:
    bool ReadsLabel() const override { return false; }
    bool ChecksRebuild() const override { return false; }
    bool TakesBit(unsigned long bit) const override { return bit == bitMask_; }

private:
    unsigned long bitMask_ = 0;
};
