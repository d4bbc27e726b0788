// Parameter descriptions: the control's picture of the ControlData of one device parameter (label, unit, name,
// value text, tooltip, value type and what its kind adds), fetched from the DTM and cached per session.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <map>
#include <memory>

#include "comkit/ComPtr.h"
#include "foundation/XMLTypes.h"
#include "lumaro_satellite.h"

// The value-type code of a name ("EUInt8" 10 ... "EUnknownValueType" 0), compared without regard to case. Any
// other text raises std::runtime_error "Can't convert the passed string to EValueType".
int ValueTypeFromName(const wchar_t* name);
int ValueTypeFromName(const _bstr_t& name);

class IParameterDescription {
public:
    virtual ~IParameterDescription() = default;
    virtual const _bstr_t& GetLabel() = 0;
    virtual const _bstr_t& GetTooltip() = 0;
    virtual const _bstr_t& GetValue() = 0;
    virtual const _bstr_t& GetUnit() = 0;
    virtual const _bstr_t& GetName() = 0;
    virtual int GetValueType() = 0;
    // Fetches the description from the DTM again and reads it. Raises E_POINTER without parameter access, and the
    // DTM's failure as a COM error.
    virtual void Load(long context) = 0;
};

// The common part of every descriptor. A concrete class reads the ControlData text it is given, or asks the DTM
// when the text is empty; its own reader adds what its kind carries.
class CParameterDescriptor : public IParameterDescription {
public:
    ~CParameterDescriptor() override = default;

    const _bstr_t& GetLabel() override { return label_; }
    const _bstr_t& GetTooltip() override { return tooltip_; }
    const _bstr_t& GetValue() override { return value_; }
    const _bstr_t& GetUnit() override { return unit_; }
    const _bstr_t& GetName() override { return name_; }
    int GetValueType() override { return valueType_; }
    void Load(long context) override;

    long GetParameterId() const { return parameterId_; }

    // label, unit, name, value and tooltip, as read (missing: empty). A null node raises E_POINTER.
    void ReadCommonAttributes(IXMLDOMNode* node);
    // The value type through ValueTypeFromName; an unknown or missing name gives 0.
    void ReadValueType(IXMLDOMNode* node);

protected:
    CParameterDescriptor(long parameterId, IParameterAccess* access);

    // The loading rule; a concrete class calls it at the end of its constructor.
    void Initialize(long context, const _bstr_t& text);
    // Reads a ControlData text: nothing changes when it is not XML or holds no ControlData element.
    virtual void ParseDescription(const _bstr_t& text);
    // The kind's own reader.
    virtual void ReadKind(IXMLDOMNode* node) = 0;

    comkit::ComPtr<IParameterAccess> access_;
    long parameterId_;
    _bstr_t label_{L""};
    _bstr_t tooltip_{L""};
    _bstr_t value_{L""};
    _bstr_t unit_{L""};
    _bstr_t name_{L""};
    int valueType_ = 0;
};

// Descriptions of parameters by id.
class IDirectParameterAccess {
public:
    virtual ~IDirectParameterAccess() = default;
    // The description of the parameter (owned by the factory), loaded afresh from the DTM; null when the DTM has
    // none for it.
    virtual IParameterDescription* GetParameterDescriptor(long context, long parameterId) = 0;
};

// The session's cache of descriptors; it asks the DTM which kind of descriptor a parameter needs.
class CParameterDescriptionFactory : public IDirectParameterAccess {
public:
    explicit CParameterDescriptionFactory(IParameterAccess* access);
    ~CParameterDescriptionFactory() override;

    IParameterDescription* GetParameterDescriptor(long context, long parameterId) override;

    // A new descriptor of the kind the DTM answers, or null (context: 1 the data set, 0 the device values).
    IParameterDescription* CreateDescriptor(long context, long parameterId);
    // The date or time descriptor of the text's value type, or null.
    static IParameterDescription* CreateDateOrTimeDescriptor(long context, long parameterId, IParameterAccess* access,
                                                             const _bstr_t& text);

private:
    comkit::ComPtr<IParameterAccess> access_;
    std::map<long, std::unique_ptr<IParameterDescription>> descriptors_;
};

// Asks the DTM for a parameter's ControlData; a failure raises a COM error naming IParameterAccess.
_bstr_t FetchParameterDescription(IParameterAccess* access, long context, long parameterId, long* status);
