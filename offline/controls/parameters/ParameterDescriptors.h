// The typed descriptors: what each kind of parameter adds to the common description (limits, string length,
// choices, bit entries, array elements, date and time fields). Each is made with (context, parameter id,
// parameter access, ControlData text) and reads the text, or asks the DTM when the text is empty.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "controls/parameters/BitEnumerator.h"
#include "controls/parameters/ParameterDescription.h"

class CNumericParameterDescriptor : public CParameterDescriptor {
public:
    CNumericParameterDescriptor(long context, long parameterId, IParameterAccess* access, const _bstr_t& text);

    // The limits as texts; empty when the ControlData has none.
    const _bstr_t& GetMinimum() const { return minimum_; }
    const _bstr_t& GetMaximum() const { return maximum_; }

    void ReadLimits(IXMLDOMNode* node);

protected:
    void ReadKind(IXMLDOMNode* node) override { ReadLimits(node); }

private:
    _bstr_t minimum_{L""};
    _bstr_t maximum_{L""};
};

class CStringParameterDescriptor : public CParameterDescriptor {
public:
    CStringParameterDescriptor(long context, long parameterId, IParameterAccess* access, const _bstr_t& text);

    bool IsPackedAscii() const { return packedAscii_; }
    // -1 when the ControlData gives no usable length.
    int GetStringLength() const { return stringLength_; }

    void ReadStringLength(IXMLDOMNode* node);

protected:
    void ReadKind(IXMLDOMNode* node) override { ReadStringLength(node); }

private:
    bool packedAscii_ = false;
    int stringLength_ = -1;
};

class CEnumParameterDescriptor : public CParameterDescriptor {
public:
    struct EnumEntry {
        _bstr_t caption;
        _bstr_t tooltip;
        unsigned int value;
    };

    CEnumParameterDescriptor(long context, long parameterId, IParameterAccess* access, const _bstr_t& text);

    unsigned int GetSelectedIndex() const { return selectedIndex_; }
    // By value; a later Choice with the same value replaces the texts.
    const std::map<unsigned int, _bstr_t>& GetCaptions() const { return captions_; }
    const std::map<unsigned int, _bstr_t>& GetTooltips() const { return tooltips_; }
    // Every Choice in document order.
    const std::list<EnumEntry>& GetEntries() const { return entries_; }
    const _bstr_t& GetDescriptionText() const { return descriptionText_; }

    // The caption of the current value; empty for a value without a Choice. A value text that is not a number
    // raises the conversion error.
    _bstr_t GetValueCaption();

    void ReadChoices(IXMLDOMNode* node);

protected:
    // Any error ends the parse silently; what was read before stays.
    void ParseDescription(const _bstr_t& text) override;
    void ReadKind(IXMLDOMNode* node) override { ReadChoices(node); }

private:
    unsigned int selectedIndex_ = 0;
    std::map<unsigned int, _bstr_t> captions_;
    std::map<unsigned int, _bstr_t> tooltips_;
    std::list<EnumEntry> entries_;
    _bstr_t descriptionText_;
};

class CBitEnumParameterDescriptor : public CParameterDescriptor {
public:
    CBitEnumParameterDescriptor(long context, long parameterId, IParameterAccess* access, const _bstr_t& text);

    const std::map<unsigned int, _bstr_t>& GetLabels() const { return labels_; }
    const std::map<unsigned int, _bstr_t>& GetTooltips() const { return tooltips_; }
    const CBitEnumeratorList& GetEntries() const { return entries_; }

    // A BitEnumerator without a numeric value raises the conversion error.
    void ReadBitEnumerators(IXMLDOMNode* node);

protected:
    void ReadKind(IXMLDOMNode* node) override { ReadBitEnumerators(node); }

private:
    std::map<unsigned int, _bstr_t> labels_;
    std::map<unsigned int, _bstr_t> tooltips_;
    CBitEnumeratorList entries_;
};

class CFFValueArrayParameterDescriptor : public CParameterDescriptor {
public:
    struct FFValueArrayElement {
        _bstr_t index;
        _bstr_t value;
        _bstr_t description;
    };

    CFFValueArrayParameterDescriptor(long context, long parameterId, IParameterAccess* access, const _bstr_t& text);

    const _bstr_t& GetElementType() const { return elementType_; }
    const _bstr_t& GetValueTypeName() const { return valueTypeName_; }
    const std::vector<FFValueArrayElement>& GetElements() const { return elements_; }
    const _bstr_t& GetDescriptionText() const { return descriptionText_; }
    long GetContext() const { return context_; }

    void ReadArray(IXMLDOMNode* node);

protected:
    void ReadKind(IXMLDOMNode* node) override { ReadArray(node); }

private:
    _bstr_t elementType_{L""};
    _bstr_t valueTypeName_{L""};
    std::vector<FFValueArrayElement> elements_;
    _bstr_t descriptionText_;
    long context_;
};

// Dates, times, durations: the value text read by the value type. A text that does not match changes nothing.
class CDateOrTimeParameterDescriptor : public CParameterDescriptor {
public:
    std::uint8_t GetDay() const { return day_; }
    std::uint8_t GetMonth() const { return month_; }
    std::int16_t GetYear() const { return year_; }
    // Milliseconds (time, date and time).
    std::int32_t GetFirstNumber() const { return firstNumber_; }
    // Days (time).
    std::int32_t GetSecondNumber() const { return secondNumber_; }
    std::int64_t GetTimeValue() const { return timeValue_; }
    std::int32_t GetHour() const { return hour_; }
    std::int32_t GetMinute() const { return minute_; }
    std::int32_t GetSecond() const { return second_; }
    std::int32_t GetFirstFlag() const { return firstFlag_; }
    std::int32_t GetSecondFlag() const { return secondFlag_; }

    void ReadDate(const _bstr_t& text);
    void ReadNumberPair(const _bstr_t& text);
    void ReadTimeValue(const _bstr_t& text);
    void ReadDateAndTime(const _bstr_t& text);

protected:
    using CParameterDescriptor::CParameterDescriptor;
    void ReadKind(IXMLDOMNode* node) override;

private:
    std::uint8_t day_ = 1;
    std::uint8_t month_ = 1;
    std::int16_t year_ = 0;
    std::int32_t firstNumber_ = 0;
    std::int32_t secondNumber_ = 0;
    std::int64_t timeValue_ = 0;
    std::int32_t hour_ = 0;
    std::int32_t minute_ = 0;
    std::int32_t second_ = 0;
    std::int32_t firstFlag_ = 0;
    std::int32_t secondFlag_ = 0;
};

// One class per value type (90, 91, 101, 102, 103); the behaviour is the base's.
template <int Tag>
class TDateOrTimeParameterDescriptor : public CDateOrTimeParameterDescriptor {
public:
    TDateOrTimeParameterDescriptor(long context, long parameterId, IParameterAccess* access, const _bstr_t& text)
        : CDateOrTimeParameterDescriptor(parameterId, access)
    {
        Initialize(context, text);
    }
};

class CDateParameterDescriptor : public TDateOrTimeParameterDescriptor<90> {
public:
    using TDateOrTimeParameterDescriptor::TDateOrTimeParameterDescriptor;
};
class CTimeParameterDescriptor : public TDateOrTimeParameterDescriptor<91> {
public:
    using TDateOrTimeParameterDescriptor::TDateOrTimeParameterDescriptor;
};
class CFFTimeValueParameterDescriptor : public TDateOrTimeParameterDescriptor<101> {
public:
    using TDateOrTimeParameterDescriptor::TDateOrTimeParameterDescriptor;
};
class CFFDateTimeParameterDescriptor : public TDateOrTimeParameterDescriptor<102> {
public:
    using TDateOrTimeParameterDescriptor::TDateOrTimeParameterDescriptor;
};
class CFFDurationParameterDescriptor : public TDateOrTimeParameterDescriptor<103> {
public:
    using TDateOrTimeParameterDescriptor::TDateOrTimeParameterDescriptor;
};
