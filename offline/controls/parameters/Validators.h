// Validators: the checks a control runs on the value the user typed before it writes it to the DTM. A validator
// knows the bounds (and, for whole numbers, the step) of the control's Validator element and words the message
// shown when a value does not pass, with the bounds written into the text.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <cstdint>
#include <map>

#include "foundation/XMLTypes.h"

class ITextResource;

class IValidator {
public:
    virtual ~IValidator() = default;
    // Whether the value (converted to text first) passes; never raises.
    virtual bool Validate(const _variant_t& value) = 0;
    // The message of the last failed Validate; empty after a success, and always without a text provider.
    virtual _bstr_t GetErrorText() = 0;
};

// A whole-number range with an optional step (counted from 0) over the number type T.
template <class T>
class TValidatorNumericRange : public IValidator {
public:
    bool Validate(const _variant_t& value) override;
    _bstr_t GetErrorText() override { return errorText_; }

    T GetMinimum() const { return minimum_; }
    T GetMaximum() const { return maximum_; }
    T GetStep() const { return step_; }

protected:
    TValidatorNumericRange(ITextResource* texts, T minimum, T maximum, T step, unsigned long base)
        : texts_(texts), minimum_(minimum), maximum_(maximum), step_(step), base_(base)
    {
    }
    // The number of a text in the given base; raises on anything that is not one of T.
    virtual T Parse(const _bstr_t& text, unsigned long base) = 0;
    virtual _bstr_t Format(T value, unsigned long base) = 0;

    ITextResource* texts_;
    _bstr_t errorText_;
    T minimum_;
    T maximum_;
    T step_;
    unsigned long base_;
};

// Binary input within 32 bits; the bounds written as numbers in any base ("0x" hexadecimal, "0" octal).
class CValidatorNumericRangeBase2 : public TValidatorNumericRange<std::uint32_t> {
public:
    CValidatorNumericRangeBase2(const _bstr_t& minimum, const _bstr_t& maximum, ITextResource* texts);

protected:
    CValidatorNumericRangeBase2(const _bstr_t& minimum, const _bstr_t& maximum, ITextResource* texts,
                                unsigned long base);
    std::uint32_t Parse(const _bstr_t& text, unsigned long base) override;
    _bstr_t Format(std::uint32_t value, unsigned long base) override;
};

// Hexadecimal input within 32 bits; the bounds as for the binary one.
class CValidatorNumericRangeBase16 : public CValidatorNumericRangeBase2 {
public:
    CValidatorNumericRangeBase16(const _bstr_t& minimum, const _bstr_t& maximum, ITextResource* texts);
};

// Signed decimal input within 64 bits; a step above 0 applies.
class CValidatorNumericRange : public TValidatorNumericRange<std::int64_t> {
public:
    CValidatorNumericRange(const _bstr_t& minimum, const _bstr_t& maximum, const _bstr_t& step, ITextResource* texts);

protected:
    std::int64_t Parse(const _bstr_t& text, unsigned long base) override;
    _bstr_t Format(std::int64_t value, unsigned long base) override;
};

// Unsigned decimal input within 64 bits; a step other than 0 applies.
class CValidatorNumericRangeUnsigned : public TValidatorNumericRange<std::uint64_t> {
public:
    CValidatorNumericRangeUnsigned(const _bstr_t& minimum, const _bstr_t& maximum, const _bstr_t& step,
                                   ITextResource* texts);

protected:
    std::uint64_t Parse(const _bstr_t& text, unsigned long base) override;
    _bstr_t Format(std::uint64_t value, unsigned long base) override;
};

// A floating-point range that lets values pass up to 0.00001 beyond either bound.
class CValidatorNumericRange_double : public IValidator {
public:
    CValidatorNumericRange_double(const _bstr_t& minimum, const _bstr_t& maximum, ITextResource* texts);
    bool Validate(const _variant_t& value) override;
    _bstr_t GetErrorText() override { return errorText_; }

    double GetMinimum() const { return minimum_; }
    double GetMaximum() const { return maximum_; }

private:
    ITextResource* texts_;
    _bstr_t errorText_;
    double minimum_;
    double maximum_;
};

// A further source of validators, asked for the types the validator factory does not know.
class IValidatorFactoryExtension {
public:
    virtual ~IValidatorFactoryExtension() = default;
    // A validator for the control element, or null; the caller owns it.
    virtual IValidator* CreateValidator(IXMLDOMNode* controlElement, ITextResource* texts) = 0;
};

// Makes validators from the Validator element below a control element. One module-wide object; the caller owns
// every validator it makes.
class CValidatorFactory {
public:
    static CValidatorFactory& GetInstance();

    // A validator for the element's Validator child, or null when it has none or it is unusable.
    IValidator* CreateValidator(IXMLDOMNode* controlElement, ITextResource* texts,
                                IValidatorFactoryExtension* further) const;
    // As above with the further factory registered under the controller's validator context (0: none).
    IValidator* CreateValidator(IXMLDOMNode* controlElement, ITextResource* texts, int context) const;

    // The controller keeps a 32-bit number for the further factory: a registration gives the number (above 0).
    int RegisterExtension(IValidatorFactoryExtension* extension);
    void UnregisterExtension(int context);

private:
    std::map<int, IValidatorFactoryExtension*> extensions_;
    int lastContext_ = 0;
};
