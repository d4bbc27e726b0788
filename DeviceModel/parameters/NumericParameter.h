// Parameters whose value is a number: scale between stored and shown value, allowed ranges, display and edit
// formats, minimum and maximum texts and the check of entered texts.
#pragma once

#include "DeviceModel/parameters/ParameterBase.h"

#include <memory>
#include <string>

class CNumericRange {
public:
    CNumericRange(double lower, double upper) : m_lower(lower), m_upper(upper) {}
    CNumericRange* GetNext() const { return m_next.get(); }
    void SetNext(std::unique_ptr<CNumericRange> next) { m_next = std::move(next); }
    double GetLowerLimit() const { return m_lower; }
    double GetUpperLimit() const { return m_upper; }
    void SetLowerLimit(double value) { m_lower = value; }
    void SetUpperLimit(double value) { m_upper = value; }
    // Within a limit or no more than 0.00001 beyond it; NaN is never contained.
    bool Contains(double value) const;

private:
    double m_lower;
    double m_upper;
    std::unique_ptr<CNumericRange> m_next; // the rest of the chain, destroyed with this range
};

class CNumericOptions : public CParameterOptions {
public:
    const std::wstring& GetDisplayFormat() const { return m_displayFormat; }
    const std::wstring& GetEditFormat() const { return m_editFormat; }
    void SetDisplayFormat(const std::wstring& format) { m_displayFormat = format; }
    void SetEditFormat(const std::wstring& format) { m_editFormat = format; }
    CNumericRange* GetRanges() const { return m_ranges.get(); }
    void SetRanges(std::unique_ptr<CNumericRange> ranges) { m_ranges = std::move(ranges); }
    double GetOffset() const { return m_offset; }
    void SetOffset(double value) { m_offset = value; }
    double GetFactor() const { return m_factor; }
    void SetFactor(double value) { m_factor = value; }
    double GetDefaultValue() const { return m_default; }
    void SetDefaultValue(double value) { m_default = value; }

private:
    std::wstring m_displayFormat;
    std::wstring m_editFormat;
    std::unique_ptr<CNumericRange> m_ranges;
    double m_offset = 0.0;
    double m_factor = 1.0;
    double m_default = 0.0;
};

class CNumericParameter : public CPrimitiveParameter {
public:
    static constexpr double MaxDouble = 1.7976931348623157e308;
    static constexpr double MaxFloat = 3.4028234663852886e38;

    CNumericParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType);
    ~CNumericParameter() override;

    virtual void AddRange(std::unique_ptr<CNumericRange> range);
    virtual void AddRange(double lower, double upper);
    virtual void SetRanges(std::unique_ptr<CNumericRange> ranges);
    virtual void SetUpperLimit(double value, int32_t index);
    virtual void SetLowerLimit(double value, int32_t index);
    virtual bool IsInRange(double value);
    virtual bool IsValueInRange();
    virtual bool HasTypeRangeOnly();
    virtual CNumericRange* GetRanges();
    virtual void SetDisplayFormat(const std::wstring& format);
    virtual void SetEditFormat(const std::wstring& format);
    virtual void SetFactor(double value);
    virtual double GetFactor();
    virtual void SetOffset(double value);
    virtual double GetOffset();
    virtual std::wstring GetMinimumText();
    virtual std::wstring GetMaximumText();
    virtual bool CheckValue(std::wstring& message);
    virtual std::wstring GetOutOfRangeMessage();
    virtual std::wstring GetInvalidInputMessage();

    CNumericOptions& GetOptions();
    double ShownToStored(double value);
    double StoredToShown();
    int32_t GetRangeCount();
    bool HasSingleRange(double lower, double upper);
    void FormatValue(std::wstring& text, double value);
    void GetEngineeringText(std::wstring& text);
    bool HasInvalidInput() const { return m_invalidInput; }

    // The full range of the value type (per type; the unsigned range for index parameters).
    double GetTypeMinimum() const;
    double GetTypeMaximum() const;

    void GetEngineeringValue(std::wstring& value) override { GetEngineeringText(value); }
    bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) override;
    void ApplyDefaultValue() override;

protected:
    // Writes the stored value x of an entry through the class's setter. Integer classes round half away from
    // zero and refuse (false, with the out-of-range message, nothing written) a value outside their type.
    virtual bool StoreEnteredValue(double x, std::wstring& error) = 0;
    // The integer of an entry: x rounded half away from zero; false when it lies outside the type.
    bool RoundIntoType(double x, double& rounded, std::wstring& error);
    // The integer classes' StoreEnteredValue: x rounded into the type and written through the given setter of
    // the wrapper; false (nothing written) when it does not fit.
    template <class T> bool StoreRounded(double x, std::wstring& error, void (CValueWrapper::*setter)(T, uint16_t));
    // The out-of-range message for a value refused by the type's own range.
    std::wstring GetTypeOutOfRangeMessage();

private:
    // The range at the index of the chain; null past its end.
    CNumericRange* GetRangeAt(int32_t index);
    // The out-of-range message with the two limits in shown units (times the factor; the offset is not added).
    std::wstring GetRangeMessage(double lower, double upper);
    // The text of the first range's limit unless it is unset (or there are no ranges); then the type's bound.
    std::wstring GetLimitText(double limit, double unsetMarker, double typeBound);
    bool IsIntegerType() const;
    bool IsSignedType() const;

    std::unique_ptr<CNumericOptions> m_options;
    bool m_invalidInput = false;
};
