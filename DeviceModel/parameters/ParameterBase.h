// The parameter class tree: every device variable is a parameter that lives in one parameter store, found there
// by its id, with its value in the store's byte images reached through its value wrapper.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CValueWrapper;
class CUpdaterBase;
class IMenuBuilder;
class IOperations;
class IVirtualMemory;

// Value-type codes of primitive parameters.
enum EValueType : int32_t {
    EUInt8 = 10, EUInt16 = 11, EUInt24 = 12, EUInt32 = 13,
    EUInt40 = 14, EUInt48 = 15, EUInt56 = 16, EUInt64 = 17,
    EInt8 = 18, EInt16 = 19, EInt24 = 20, EInt32 = 21,
    EInt40 = 22, EInt48 = 23, EInt56 = 24, EInt64 = 25,
    EIndex8 = 40, EIndex16 = 41, EIndex24 = 42, EIndex32 = 43,
    EFloat = 50, EDouble = 51,
    EEnum8 = 60, EEnum16 = 61, EEnum24 = 62, EEnum32 = 63,
    EBitEnum8 = 70, EBitEnum16 = 71, EBitEnum24 = 72, EBitEnum32 = 73,
    EPackedAscii = 80, EAscii = 81, EBitString = 82, EOctetString = 83,
    EDate = 90, ETime = 91, ECustomDate = 92,
    EFFVisible = 100, EFFTimeValue = 101, EFFDateAndTime = 102, EFFDuration = 103, EFFValueArray = 104,
    EBoolean = 110,
};

// The name of a value-type code ("EUInt8", ...); "EUnknownValueType" for any other code.
std::wstring GetValueTypeName(int32_t code);

// What a value is besides its bytes: read from the device (valid) and entered (transfer state 1). A store
// snapshot keeps it with the images, so that what it puts back is whole.
struct CValueState {
    bool valid;
    int32_t transferState;
};

enum EParameterKind : int32_t { KindPrimitive = 1, KindCollection = 4, KindIndexArray = 5, KindImage = 6 };

enum EParameterHandling : int32_t { HandlingRead = 0, HandlingWrite = 1, HandlingReadWrite = 2, HandlingNone = 3 };

// Notices that parameters and stores queue for the open user-interface controls.
enum EParameterNotice : int32_t { NoticeValueReceived = 100, NoticeAttributeChanged = 110, NoticeValueChanged = 130 };

class ITransmittable {
public:
    virtual ~ITransmittable() = default;
    // Takes the value's raw bytes as they arrived from the device; count must cover the value's size.
    virtual void SetReceivedData(const uint8_t* bytes, uint32_t count) = 0;
    virtual uint32_t GetDataSize() = 0;
    virtual const uint8_t* GetData() = 0;
};

class IRuntimeEvaluation {
public:
    virtual ~IRuntimeEvaluation() = default;
    virtual CValueWrapper* GetValueWrapper() = 0;
};

class IDisplayable {
public:
    virtual ~IDisplayable() = default;
    virtual void GetEngineeringValue(std::wstring& value) = 0;
    virtual bool SetFromEngineeringValue(const std::wstring& text, std::wstring& error) = 0;
    virtual std::wstring GetUnit() = 0;
    virtual std::wstring GetHelp() = 0;
    virtual std::wstring GetLabel() = 0;
};

class IParameterAction {
public:
    virtual ~IParameterAction() = default;
    virtual void SetPreEditAction(int32_t methodId, IOperations* executor) = 0;
    virtual int32_t GetPreEditAction() = 0;
    virtual void AddPostEditAction(int32_t methodId, IOperations* executor) = 0;
    virtual int32_t GetPostEditAction() = 0;
    virtual void SetPreReadAction(int32_t methodId) = 0;
    virtual int32_t GetPreReadAction() = 0;
    virtual void SetPreWriteAction(int32_t methodId) = 0;
    virtual int32_t GetPreWriteAction() = 0;
    virtual void SetPostReadAction(int32_t methodId) = 0;
    virtual int32_t GetPostReadAction() = 0;
    virtual void SetPostWriteAction(int32_t methodId) = 0;
    virtual int32_t GetPostWriteAction() = 0;
};

class IIndexParameter {
public:
    virtual ~IIndexParameter() = default;
    virtual void SetIndexedArrayId(int32_t id) = 0;
    virtual int32_t GetIndexedArrayId() = 0;
};

// Told by a primitive parameter of changes: after a user edit, and after a value was received from the device.
class IParameterObserver {
public:
    virtual ~IParameterObserver() = default;
    virtual void OnParameterEdited(int32_t parameterId, uint32_t memoryId) = 0;
    virtual void OnParameterReceived(int32_t parameterId, uint32_t memoryId) = 0;
};

class CPrimitiveParameter;

// Optional check of a parameter's value.
class IParameterValidator {
public:
    virtual ~IParameterValidator() = default;
    virtual bool Check(CPrimitiveParameter& parameter, std::wstring& message) = 0;
    // The judgement used when Check failed and the validator decides.
    virtual bool Decide(CPrimitiveParameter& parameter, std::wstring& message) = 0;
};

class CParameterOptions {
public:
    virtual ~CParameterOptions() = default;
};

class CParameterBase : public ITransmittable, public IRuntimeEvaluation, public IDisplayable {
public:
    CParameterBase(const std::wstring& name, int32_t kind, IVirtualMemory* store, int32_t id);
    CParameterBase(const CParameterBase&) = delete;
    CParameterBase& operator=(const CParameterBase&) = delete;
    ~CParameterBase() override;

    virtual const uint8_t* GetValueBytes() = 0;
    virtual int32_t GetKind() { return m_kind; }
    virtual std::wstring GetAdditionalDescription() { return L"<AdditionalDescription/>"; }

    std::wstring GetUnit() override { return L""; }
    std::wstring GetHelp() override { return m_help; }
    std::wstring GetLabel() override { return m_label; }

    const std::wstring& GetName() const { return m_name; }
    int32_t GetId() const { return m_id; }
    IVirtualMemory* GetStore() const { return m_store; }
    void SetLabel(const std::wstring& label);
    void SetHelp(const std::wstring& help);
    bool IsDeviceParameter() const { return m_deviceParameter; }
    void SetDeviceParameter(bool device) { m_deviceParameter = device; }
    std::time_t GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(std::time_t stamp) { m_timeStamp = stamp; }
    void SetNotifyChanges(bool notify) { m_notifyChanges = notify; }
    bool GetNotifyChanges() const { return m_notifyChanges; }

protected:
    // Event 110 to the store's observers while the notify-changes flag is on.
    void RaiseAttributeChanged();
    // A standard exception with the language text of "DATATYPE_UNSUPPORTED_OPERATION".
    [[noreturn]] static void ThrowUnsupported();

    std::wstring m_name;
    int32_t m_kind;
    IVirtualMemory* m_store;
    int32_t m_id;
    bool m_deviceParameter = true;
    std::wstring m_label;
    std::wstring m_help;
    std::time_t m_timeStamp;
    bool m_notifyChanges = false;
};

// A parameter without a value of its own (collections, index arrays, images): every value operation is refused.
class CValuelessParameter : public CParameterBase {
public:
    void SetReceivedData(const uint8_t*, uint32_t) override { ThrowUnsupported(); }
    const uint8_t* GetData() override { ThrowUnsupported(); }
    const uint8_t* GetValueBytes() override { ThrowUnsupported(); }
    CValueWrapper* GetValueWrapper() override { ThrowUnsupported(); }
    void GetEngineeringValue(std::wstring&) override { ThrowUnsupported(); }
    bool SetFromEngineeringValue(const std::wstring&, std::wstring&) override { ThrowUnsupported(); }
    std::wstring GetUnit() override { ThrowUnsupported(); }

protected:
    using CParameterBase::CParameterBase;
};

class CPrimitiveParameter : public CParameterBase, public IParameterAction {
public:
    // The wrapper is created by the typed constructor (SetValueWrapper), which reserves the value's bytes.
    CPrimitiveParameter(const std::wstring& name, IVirtualMemory* store, int32_t id, int32_t valueType);
    ~CPrimitiveParameter() override;

    // ITransmittable
    void SetReceivedData(const uint8_t* bytes, uint32_t count) override;
    uint32_t GetDataSize() override;
    const uint8_t* GetData() override;
    const uint8_t* GetValueBytes() override;

    CValueWrapper* GetValueWrapper() override { return m_wrapper.get(); }

    virtual int32_t GetValueType() { return m_valueType; }
    virtual void AddUpdater(std::unique_ptr<CUpdaterBase> updater);
    virtual void SetValidator(std::unique_ptr<IParameterValidator> validator);
    virtual bool OnValueEdited();
    virtual bool OnValueReceived();
    virtual std::wstring GetConstantUnit() { return m_constantUnit; }
    virtual void ApplyDefaultValue() = 0;
    virtual bool Validate(std::wstring& message);

    std::wstring GetUnit() override;
    // The text key of the entry that the current value selects ("UNKNOWN_VALUE" when none does); used when this
    // parameter is the unit of others. Only enumerations have entries.
    virtual std::wstring GetCurrentEnumTextKey();

    // IParameterAction
    void SetPreEditAction(int32_t methodId, IOperations* executor) override;
    int32_t GetPreEditAction() override { return m_preEdit; }
    void AddPostEditAction(int32_t methodId, IOperations* executor) override;
    // The method of the post-edit action added last (0 when none was added).
    int32_t GetPostEditAction() override { return m_postEditActions.empty() ? 0 : m_postEditActions.back().first; }
    void SetPreReadAction(int32_t methodId) override { m_preRead = methodId; }
    int32_t GetPreReadAction() override { return m_preRead; }
    void SetPreWriteAction(int32_t methodId) override { m_preWrite = methodId; }
    int32_t GetPreWriteAction() override { return m_preWrite; }
    void SetPostReadAction(int32_t methodId) override { m_postRead = methodId; }
    int32_t GetPostReadAction() override { return m_postRead; }
    void SetPostWriteAction(int32_t methodId) override { m_postWrite = methodId; }
    int32_t GetPostWriteAction() override { return m_postWrite; }

    void SetHandling(int32_t handling);
    int32_t GetHandling() const { return m_handling; }
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    void SetDynamic(bool dynamic);
    bool IsDynamic() const { return m_dynamic; }
    // A mark the device description sets on some variables; nothing in the model acts on it.
    void SetReservedFlag(bool reserved) { m_reserved = reserved; }
    bool GetReservedFlag() const { return m_reserved; }
    void SetConstantUnit(const std::wstring& unit);
    void SetUnitParameter(CPrimitiveParameter* unit);
    bool HasUnitParameter() const { return m_unitParameter != nullptr; }
    CPrimitiveParameter* GetUnitParameter() const { return m_unitParameter; }
    void AddDependentParameter(CPrimitiveParameter* dependent) { m_dependents.push_back(dependent); }
    bool HasDependentParameters() const { return !m_dependents.empty(); }
    const std::vector<CPrimitiveParameter*>& GetDependentParameters() const { return m_dependents; }
    void AddParameterObserver(IParameterObserver* observer) { m_observers.push_back(observer); }
    bool IsValueValid() const { return m_valueValid; }
    void SetValueValid(bool valid) { m_valueValid = valid; }
    int32_t GetTransferState() const { return m_transferState; }
    // What a value is besides its bytes (see CValueState).
    CValueState GetValueState() const { return {m_valueValid, m_transferState}; }
    void SetValueState(const CValueState& state)
    {
        m_valueValid = state.valid;
        m_transferState = state.transferState;
    }
    uint32_t GetSortOrder() const { return m_sortOrder; }
    void SetSortOrder(uint32_t order) { m_sortOrder = order; }
    bool GetKeepByteOrder() const { return m_keepByteOrder; }
    IOperations* GetMethodExecutor() const { return m_executor; }
    void SetUpdatersEnabled(bool enabled) { m_updatersEnabled = enabled; }
    void SetValidationEnabled(bool enabled) { m_validationEnabled = enabled; }
    void SetValidatorDecides(bool decides) { m_validatorDecides = decides; }

    bool HasUpdaters() const { return !m_updaters.empty(); }
    bool HasValidator() const { return m_validator != nullptr; }
    bool RunChangeUpdaters();
    bool RunChangeUpdatersWithMenuBuilder(IMenuBuilder* menuBuilder);
    bool RunDeviceUpdaters();

    bool ExecutePreEditAction();
    bool ExecutePostEditAction();

protected:
    void SetValueWrapper(std::unique_ptr<CValueWrapper> wrapper);
    void SetKeepByteOrder(bool keep) { m_keepByteOrder = keep; }
    void SetTransferState(int32_t state) { m_transferState = state; }
    std::wstring GetActionContext();

    int32_t m_valueType;
    std::unique_ptr<CValueWrapper> m_wrapper;
    std::vector<std::unique_ptr<CUpdaterBase>> m_updaters;
    std::unique_ptr<IParameterValidator> m_validator;
    bool m_updatersEnabled = true;
    bool m_validationEnabled = true;
    bool m_validatorDecides = false;
    int32_t m_preEdit = 0, m_preRead = 0, m_preWrite = 0, m_postRead = 0, m_postWrite = 0;
    std::vector<std::pair<int32_t, IOperations*>> m_postEditActions;
    bool m_dynamic = false;
    bool m_reserved = false;
    std::vector<CPrimitiveParameter*> m_dependents;
    int32_t m_handling = HandlingReadWrite;
    bool m_visible = true;
    std::wstring m_constantUnit;
    CPrimitiveParameter* m_unitParameter = nullptr;
    IOperations* m_executor = nullptr;
    bool m_valueValid = true;
    std::vector<IParameterObserver*> m_observers;
    int32_t m_transferState = 0;
    uint32_t m_sortOrder = 0;
    bool m_keepByteOrder = true;
};
