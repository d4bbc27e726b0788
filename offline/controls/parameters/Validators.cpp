/*
 * Checks a typed value against the bounds and step of a control's Validator element and words the
 * message for a refused one. The factory reads the attributes, picks a validator by type, edit
 * format and value type, and asks a registered extension about a type it does not know. The
 * constructors turn the bound texts into numbers, taking the widest range where a text is empty.
 * Validate then converts each value, compares it and leaves the message in errorText_. Conversion
 * errors stay inside: in Validate they become a message, in the factory a null validator.
 */
#include "controls/parameters/Validators.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <stdexcept>

#include "areas/TextProvider.h"
#include "controls/parameters/TextConversions.h"
#include "shell/ModuleObjects.h"
#include "views/UIHelpers.h"

namespace {

enum : long {
    kTextOutOfRange = 20,
    kTextNotWholeNumber = 22,
    kTextNotFloatingNumber = 23,
    kTextNotDivisible = 24,
};

// Tolerance of the floating-point range.
constexpr double kTolerance = 0.00001;

bool IsEmpty(const _bstr_t& text)
{
    return text.length() == 0;
}

_bstr_t ValueText(const _variant_t& value)
{
    _variant_t text;
    // A value without a text form, such as VT_NULL, raises here, and Validate reports it as not
    // being a number.
    if (FAILED(::VariantChangeType(&text, const_cast<VARIANT*>(static_cast<const VARIANT*>(&value)), 0, VT_BSTR))) throw std::invalid_argument("Input is empty");
    return _bstr_t(text.bstrVal);
}

_bstr_t UIText(ITextResource* texts, long number)
{
    return texts ? texts->GetUIText(number) : _bstr_t(L"");
}

_bstr_t RangeMessage(ITextResource* texts, const _bstr_t& minimum, const _bstr_t& maximum)
{
    if (!texts) return _bstr_t(L"");
    return ReplaceText(ReplaceText(texts->GetUIText(kTextOutOfRange), L"{min}", minimum), L"{max}", maximum);
}

std::uint32_t BoundBase2(const _bstr_t& text, std::uint32_t whenEmpty)
{
    // Base 0 lets the prefix decide, so the bound "0x10" is 16 even where the input itself is read
    // as binary.
    return IsEmpty(text) ? whenEmpty : static_cast<std::uint32_t>(CConversions::to_ulong(text, 0));
}

// A malformed bound raises out of the validator's constructor, and CreateValidator then answers
// null.
template <class T, class Convert>
T Bound(const _bstr_t& text, T whenEmpty, Convert convert)
{
    return IsEmpty(text) ? whenEmpty : convert(static_cast<const wchar_t*>(text));
}

_bstr_t FormatDouble(double value)
{
    wchar_t buffer[64];
    // %g keeps six significant digits: a bound of 1234567 reads "1.23457e+06" in the message,
    // while the comparison uses the full value.
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%g", value);
    return buffer;
}

}  // namespace

// --- Whole numbers ----------------------------------------------------------------------------------------------

template <class T>
bool TValidatorNumericRange<T>::Validate(const _variant_t& value)
{
    // Cleared first, so that a success does not leave the message of an earlier failure behind.
    errorText_ = L"";
    T number{};
    try {
        number = Parse(ValueText(value), base_);
    } catch (...) {
        // Every conversion error gets this message. For the decimal validators that includes a
        // number beyond 64 bits, which is not reported as out of range.
        errorText_ = UIText(texts_, kTextNotWholeNumber);
        return false;
    }
    if (number < minimum_ || number > maximum_) {
        errorText_ = RangeMessage(texts_, Format(minimum_, base_), Format(maximum_, base_));
        return false;
    }
    // With a minimum of 5 and a step of 10, 15 is refused and 20 passes, as the minimum does not
    // shift the steps. A step of 0 skips the test, which also keeps the modulo from dividing by
    // zero.
    if (step_ > T(0) && number % step_ != T(0)) {
        errorText_ = texts_ ? ReplaceText(texts_->GetUIText(kTextNotDivisible), L"{step}", Format(step_, base_))
                            : _bstr_t(L"");
        return false;
    }
    return true;
}

// Validate is defined in this source file, so other translation units can link it only for the
// types instantiated here; a further number type needs its own line.
template class TValidatorNumericRange<std::uint32_t>;
template class TValidatorNumericRange<std::int64_t>;
template class TValidatorNumericRange<std::uint64_t>;

CValidatorNumericRangeBase2::CValidatorNumericRangeBase2(const _bstr_t& minimum, const _bstr_t& maximum,
                                                         ITextResource* texts)
    : CValidatorNumericRangeBase2(minimum, maximum, texts, 2)
{
}

// The base applies to the input alone, as BoundBase2 reads the bounds. The step 0 switches the
// divisibility test off.
CValidatorNumericRangeBase2::CValidatorNumericRangeBase2(const _bstr_t& minimum, const _bstr_t& maximum,
                                                         ITextResource* texts, unsigned long base)
    : TValidatorNumericRange(texts, BoundBase2(minimum, 0), BoundBase2(maximum, 0xFFFFFFFFu), 0, base)
{
}

std::uint32_t CValidatorNumericRangeBase2::Parse(const _bstr_t& text, unsigned long base)
{
    return static_cast<std::uint32_t>(CConversions::to_ulong(text, static_cast<int>(base)));
}

// The base is ignored, so binary and hexadecimal validators write their bounds into messages in
// the same way.
_bstr_t CValidatorNumericRangeBase2::Format(std::uint32_t value, unsigned long)
{
    return CConversions::ulong_to_string(value);
}

CValidatorNumericRangeBase16::CValidatorNumericRangeBase16(const _bstr_t& minimum, const _bstr_t& maximum,
                                                           ITextResource* texts)
    : CValidatorNumericRangeBase2(minimum, maximum, texts, 16)
{
}

CValidatorNumericRange::CValidatorNumericRange(const _bstr_t& minimum, const _bstr_t& maximum, const _bstr_t& step,
                                               ITextResource* texts)
    : TValidatorNumericRange(texts, Bound(minimum, std::numeric_limits<std::int64_t>::min(), TextToInt64),
                             Bound(maximum, std::numeric_limits<std::int64_t>::max(), TextToInt64),
                             Bound(step, std::int64_t(0), TextToInt64), 10)
{
}

std::int64_t CValidatorNumericRange::Parse(const _bstr_t& text, unsigned long)
{
    // TextToInt64 raises on an empty text, so an empty input is refused as not being a whole
    // number.
    return TextToInt64(text);
}

_bstr_t CValidatorNumericRange::Format(std::int64_t value, unsigned long)
{
    return Int64ToText(value);
}

CValidatorNumericRangeUnsigned::CValidatorNumericRangeUnsigned(const _bstr_t& minimum, const _bstr_t& maximum,
                                                               const _bstr_t& step, ITextResource* texts)
    : TValidatorNumericRange(texts, Bound(minimum, std::uint64_t(0), TextToUInt64),
                             Bound(maximum, std::numeric_limits<std::uint64_t>::max(), TextToUInt64),
                             Bound(step, std::uint64_t(0), TextToUInt64), 10)
{
}

std::uint64_t CValidatorNumericRangeUnsigned::Parse(const _bstr_t& text, unsigned long)
{
    return TextToUInt64(text);
}

_bstr_t CValidatorNumericRangeUnsigned::Format(std::uint64_t value, unsigned long)
{
    return UInt64ToText(value);
}

// --- Floating-point numbers -----------------------------------------------------------------------------------

CValidatorNumericRange_double::CValidatorNumericRange_double(const _bstr_t& minimum, const _bstr_t& maximum,
                                                             ITextResource* texts)
    : texts_(texts),
      minimum_(Bound(minimum, -std::numeric_limits<double>::infinity(), CConversions::to_double)),
      maximum_(Bound(maximum, std::numeric_limits<double>::infinity(), CConversions::to_double))
{
}

bool CValidatorNumericRange_double::Validate(const _variant_t& value)
{
    errorText_ = L"";
    double number = 0;
    try {
        number = CConversions::to_double(ValueText(value));
    } catch (...) {
        errorText_ = UIText(texts_, kTextNotFloatingNumber);
        return false;
    }
    // With a maximum of 10, 10.000005 passes and 10.00002 does not. An empty bound became
    // infinity, which the tolerance does not change, so it excludes nothing on its side. A NaN
    // fails both comparisons and counts as out of range.
    if (number >= minimum_ - kTolerance && number <= maximum_ + kTolerance) return true;
    errorText_ = RangeMessage(texts_, FormatDouble(minimum_), FormatDouble(maximum_));
    return false;
}

// --- The factory ------------------------------------------------------------------------------------------------

CValidatorFactory& CValidatorFactory::GetInstance()
{
    return offline::ModuleObjects().validatorFactory;
}

IValidator* CValidatorFactory::CreateValidator(IXMLDOMNode* controlElement, ITextResource* texts,
                                               IValidatorFactoryExtension* further) const
{
    try {
        if (!controlElement) return nullptr;
        IXMLDOMNodePtr validator;
        // Without a Validator child the answer is null at once; the extension is not asked.
        if (FAILED(controlElement->selectSingleNode(_bstr_t(L"./Validator"), &validator)) || !validator)
            return nullptr;
        const _bstr_t type = SelectNodeValue(validator, L"./@type", L"");
        const _bstr_t minimum = SelectNodeValue(validator, L"./@min", L"");
        const _bstr_t maximum = SelectNodeValue(validator, L"./@max", L"");
        const _bstr_t step = SelectNodeValue(validator, L"./@step", L"");
        const _bstr_t editFormat = SelectNodeValue(validator, L"../@editFormat", L"");
        if (type == _bstr_t(L"numericRange")) {
            // The edit format outranks the value type here, and the step is not passed on.
            if (editFormat == _bstr_t(L"%b")) return new CValidatorNumericRangeBase2(minimum, maximum, texts);
            const _bstr_t valueType = SelectNodeValue(validator, L"../@valueType", L"");
            const wchar_t* name = static_cast<const wchar_t*>(valueType);
            // Only the first five characters count, so "EUInt8" and "EUInt64" both get the
            // unsigned range. A missing value type leads to the signed one.
            if (name && std::wcsncmp(name, L"EUInt", 5) == 0)
                return new CValidatorNumericRangeUnsigned(minimum, maximum, step, texts);
            return new CValidatorNumericRange(minimum, maximum, step, texts);
        }
        if (type == _bstr_t(L"numericRange_double")) return new CValidatorNumericRange_double(minimum, maximum, texts);
        if (type == _bstr_t(L"numericRange_Hexa") || type == _bstr_t(L"numericRange_hex"))
            return new CValidatorNumericRangeBase16(minimum, maximum, texts);
        if (type == _bstr_t(L"numericRange_bin")) return new CValidatorNumericRangeBase2(minimum, maximum, texts);
        return further ? further->CreateValidator(controlElement, texts) : nullptr;
    } catch (...) {
        // A malformed bound ends here too, so the caller sees the same null as for an element
        // without a Validator.
        return nullptr;
    }
}

IValidator* CValidatorFactory::CreateValidator(IXMLDOMNode* controlElement, ITextResource* texts, int context) const
{
    auto found = extensions_.find(context);
    // An unknown or unregistered context leaves just the built-in types.
    return CreateValidator(controlElement, texts, found == extensions_.end() ? nullptr : found->second);
}

int CValidatorFactory::RegisterExtension(IValidatorFactoryExtension* extension)
{
    if (!extension) return 0;
    // Counting up before storing makes 1 the first number and leaves 0 for "none"; a number is not
    // given out again after its removal. Only the pointer is kept, so an extension must be
    // unregistered before it is destroyed.
    extensions_[++lastContext_] = extension;
    return lastContext_;
}

void CValidatorFactory::UnregisterExtension(int context)
{
    // Removes the entry but does not delete the extension; an unknown number is ignored.
    extensions_.erase(context);
}
