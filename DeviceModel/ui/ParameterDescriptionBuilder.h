// Control data: the ControlData document that describes one parameter of a store to a user-interface control
// (identity, texts, value and unit, state flags, handling, value type, limits, choices and bits), and the
// ParameterType code by which the offline control chooses how to describe the parameter.
#pragma once

#include "foundation/XMLTypes.h"

#include <cstdint>
#include <string>

class CParameterBase;
class IVirtualMemory;

// ParameterType codes of the typed request.
enum EUIParameterType : int32_t {
    UIParameterNumeric = 0,
    UIParameterString = 1,
    UIParameterEnumeration = 2,
    UIParameterBitEnumeration = 3,
    UIParameterCustom = 4,
    UIParameterNotSingleValue = 5,
    UIParameterDateTime = 6,
};

class IParameterDescriptionBuilder {
public:
    virtual ~IParameterDescriptionBuilder() = default;
    // The ControlData text of the parameter; "<ControlData />" for an unknown id, without store, or after an
    // error (which is logged). enabled false forces enabled "0".
    virtual std::wstring GetParameterDescription(int32_t parameterId, bool enabled) = 0;
    virtual void SetVirtualMemory(IVirtualMemory* store) = 0;
    // Seconds after which an online value counts as not available.
    virtual void SetMaxValueAge(uint32_t seconds) = 0;
};

class ICustomParameterDescriptionBuilder : public IParameterDescriptionBuilder {
public:
    using IParameterDescriptionBuilder::GetParameterDescription;
    // Sets the ParameterType code first, then answers the description with enabled true.
    virtual std::wstring GetParameterDescription(int32_t parameterId, int32_t& parameterType) = 0;
};

// Availability of a parameter's value as control data and the menus' item states show it.
struct CUIAvailability {
    bool available = true;
    bool modified = false;
    bool checkFailed = false;
    std::wstring message;
};

class CParameterDescriptionBuilder : public ICustomParameterDescriptionBuilder {
public:
    explicit CParameterDescriptionBuilder(IVirtualMemory* store);
    ~CParameterDescriptionBuilder() override;

    using ICustomParameterDescriptionBuilder::GetParameterDescription;
    std::wstring GetParameterDescription(int32_t parameterId, bool enabled) override;
    void SetVirtualMemory(IVirtualMemory* store) override { m_store = store; }
    void SetMaxValueAge(uint32_t seconds) override { m_maxValueAge = seconds; }
    std::wstring GetParameterDescription(int32_t parameterId, int32_t& parameterType) override;

    // Hooks of derived builders for value types without parts of their own.
    virtual void DescribeCustomValueType(CParameterBase* parameter, IXMLDOMElementPtr controlData);
    virtual int32_t GetCustomParameterType(CParameterBase* parameter);

    // 4 without store, 5 for an id the store lacks and for parameters that hold no single value.
    int32_t GetParameterType(int32_t parameterId);
    // Outdated online device values, values not yet read online and failing checks make a parameter not
    // available; a visible write-only parameter is always available. The value age is the signed difference
    // between now and the parameter's time stamp, so a stamp ahead of the clock counts as fresh.
    CUIAvailability GetAvailability(CParameterBase* parameter);

    IVirtualMemory* GetVirtualMemory() const { return m_store; }
    uint32_t GetMaxValueAge() const { return m_maxValueAge; }

private:
    void DescribePrimitive(CParameterBase* parameter, IXMLDOMElementPtr element);
    void DescribeImage(CParameterBase* parameter, IXMLDOMElementPtr element);
    void DescribeValueType(CParameterBase* parameter, IXMLDOMElementPtr element);

    IVirtualMemory* m_store;
    uint32_t m_maxValueAge = 10;
};

// The status word of a bit's status class: 1 "warning" ... 7 "failure", any other class "ok".
std::wstring BitStatusWord(int32_t statusClass);
