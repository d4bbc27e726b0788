/*
 * Moves values received from a device into the parameter store and passes the news on to whatever
 * depends on them. SetReceivedData compares and writes the bytes, then calls OnValueReceived if
 * they changed or the value was invalid before; a user edit is handled by OnValueEdited. Both run
 * the updaters first, then the validator, then the parameter observers. The value can be read only
 * after SetValueWrapper has supplied a wrapper. Attribute setters announce themselves through
 * RaiseAttributeChanged, and edit actions run as methods of an IOperations executor.
 */
#include "DeviceModel/parameters/ParameterBase.h"

#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/methods/Operations.h"
#include "DeviceModel/parameters/Updaters.h"
#include "DeviceModel/parameters/ValueWrapper.h"
#include "DeviceModel/parameters/VirtualMemory.h"

#include "foundation/AutoLock.h"

#include <cstring>
#include <stdexcept>

std::wstring GetValueTypeName(int32_t code)
{
    // The codes have gaps, so each one is named explicitly: 25 gives EInt64, while 26 to 39 fall
    // to the default. A new EValueType entry needs a case here too.
    switch (code) {
    case EUInt8: return L"EUInt8";
    case EUInt16: return L"EUInt16";
    case EUInt24: return L"EUInt24";
    case EUInt32: return L"EUInt32";
    case EUInt40: return L"EUInt40";
    case EUInt48: return L"EUInt48";
    case EUInt56: return L"EUInt56";
    case EUInt64: return L"EUInt64";
    case EInt8: return L"EInt8";
    case EInt16: return L"EInt16";
    case EInt24: return L"EInt24";
    case EInt32: return L"EInt32";
    case EInt40: return L"EInt40";
    case EInt48: return L"EInt48";
    case EInt56: return L"EInt56";
    case EInt64: return L"EInt64";
    case EIndex8: return L"EIndex8";
    case EIndex16: return L"EIndex16";
    case EIndex24: return L"EIndex24";
    case EIndex32: return L"EIndex32";
    case EFloat: return L"EFloat";
    case EDouble: return L"EDouble";
    case EEnum8: return L"EEnum8";
    case EEnum16: return L"EEnum16";
    case EEnum24: return L"EEnum24";
    case EEnum32: return L"EEnum32";
    case EBitEnum8: return L"EBitEnum8";
    case EBitEnum16: return L"EBitEnum16";
    case EBitEnum24: return L"EBitEnum24";
    case EBitEnum32: return L"EBitEnum32";
    case EPackedAscii: return L"EPackedAscii";
    case EAscii: return L"EAscii";
    case EBitString: return L"EBitString";
    case EOctetString: return L"EOctetString";
    case EDate: return L"EDate";
    case ETime: return L"ETime";
    case ECustomDate: return L"ECustomDate";
    case EFFVisible: return L"EFFVisible";
    case EFFTimeValue: return L"EFFTimeValue";
    case EFFDateAndTime: return L"EFFDateAndTime";
    case EFFDuration: return L"EFFDuration";
    case EFFValueArray: return L"EFFValueArray";
    case EBoolean: return L"EBoolean";
    default: return L"EUnknownValueType";
    }
}

// ---- CParameterBase ----

CParameterBase::CParameterBase(const std::wstring& name, int32_t kind, IVirtualMemory* store, int32_t id)
    : m_name(name), m_kind(kind), m_store(store), m_id(id), m_timeStamp(std::time(nullptr))
{
}

CParameterBase::~CParameterBase() = default;

void CParameterBase::SetLabel(const std::wstring& label)
{
    m_label = label;
    RaiseAttributeChanged();
}

void CParameterBase::SetHelp(const std::wstring& help)
{
    m_help = help;
    RaiseAttributeChanged();
}

void CParameterBase::RaiseAttributeChanged()
{
    // The flag starts as false, so attributes set before SetNotifyChanges(true) raise no notice.
    if (m_notifyChanges && m_store) m_store->NotifyObservers(NoticeAttributeChanged, m_id);
}

void CParameterBase::ThrowUnsupported()
{
    // Never returns, which is why the value-returning overrides in CValuelessParameter need no
    // return statement.
    throw std::runtime_error(DmErrorText(L"DATATYPE_UNSUPPORTED_OPERATION"));
}

// ---- CPrimitiveParameter ----

CPrimitiveParameter::CPrimitiveParameter(const std::wstring& name, IVirtualMemory* store, int32_t id,
                                         int32_t valueType)
    : CParameterBase(name, KindPrimitive, store, id), m_valueType(valueType)
{
}

// Defined here and not in the header because destroying the wrapper and the updaters needs their
// complete types, which the header only forward-declares.
CPrimitiveParameter::~CPrimitiveParameter() = default;

// Takes ownership and destroys any earlier wrapper, so pointers obtained from GetValueWrapper
// before this call are no longer valid.
void CPrimitiveParameter::SetValueWrapper(std::unique_ptr<CValueWrapper> wrapper) { m_wrapper = std::move(wrapper); }

// Without a wrapper the size is 0, whereas GetData and GetValueBytes throw.
uint32_t CPrimitiveParameter::GetDataSize() { return m_wrapper ? m_wrapper->GetSize(CValueWrapper::WholeValue) : 0; }

const uint8_t* CPrimitiveParameter::GetData()
{
    // Goes through the virtual getter, so a derived class that overrides GetValueWrapper also
    // decides which bytes are returned; GetValueBytes reads m_wrapper directly.
    CValueWrapper* wrapper = GetValueWrapper();
    if (!wrapper) throw std::exception();
    return wrapper->GetRawData(CValueWrapper::WholeValue);
}

const uint8_t* CPrimitiveParameter::GetValueBytes()
{
    if (!m_wrapper) throw std::exception();
    return m_wrapper->GetRawData(CValueWrapper::WholeValue);
}

void CPrimitiveParameter::SetReceivedData(const uint8_t* bytes, uint32_t count)
{
    CValueWrapper* wrapper = GetValueWrapper();
    if (!wrapper) throw std::exception();
    const uint32_t size = wrapper->GetSize(CValueWrapper::WholeValue);
    // Tested before any state changes, so a refused call leaves the value, its validity and the
    // transfer state as they were. Extra bytes are allowed: for a 4-byte value a count of 6 passes
    // and the first 4 are compared.
    if (!bytes || count < size) throw std::invalid_argument("Received data is shorter than the value");

    // Remembered before the flag is set, because the branch below needs the old state, while
    // updaters and observers should already find the value valid.
    const bool wasValid = m_valueValid;
    m_valueValid = true;
    // The bytes change under the store set's lock, which readers on other threads (the data set, the export)
    // hold while they copy the images: none of them sees half of a value. Lock order: the command lock before
    // the store set's lock; observers are told after it is left.
    bool equal = false;
    auto write = [&] {
        // Compares raw bytes, not numbers: a float changing from 0.0 to -0.0 counts as a change.
        equal = std::memcmp(GetData(), bytes, size) == 0;
        if (!equal) wrapper->SetRawData(bytes, CValueWrapper::WholeValue);
    };
    if (CStoreLock* lock = m_store ? m_store->GetLock() : nullptr) {
        CAutoLock guard(lock);
        write();
    } else {
        write();
    }
    if (!equal) {
        // OnValueReceived must stay on the left of the &&, so that it runs even without a store.
        // In this class it returns true only when there are updaters, and only then is the store's
        // notice sent.
        if (OnValueReceived() && m_store) m_store->NotifyObservers(NoticeValueChanged, m_id);
    } else if (!wasValid) {
        // Same bytes, but the value had been marked invalid, for example by OnValueEdited of a
        // parameter it depends on. The updaters and observers still run, without a store notice;
        // if it was valid all along, nothing runs.
        OnValueReceived();
    }
    // Set last and also for unchanged bytes, so updaters and observers called above still see the
    // previous transfer state.
    m_transferState = 4;
}

void CPrimitiveParameter::AddUpdater(std::unique_ptr<CUpdaterBase> updater)
{
    // Null is dropped here, which lets the run loops call each updater without a test. Updaters
    // run in the order they were added.
    if (updater) m_updaters.push_back(std::move(updater));
}

void CPrimitiveParameter::SetValidator(std::unique_ptr<IParameterValidator> validator)
{
    m_validator = std::move(validator);
}

bool CPrimitiveParameter::OnValueEdited()
{
    bool changed = false;
    // The result says that updaters exist or a dependent was invalidated, not that a value really
    // differs.
    if (HasUpdaters()) {
        RunChangeUpdaters();
        changed = true;
    }
    for (CPrimitiveParameter* dependent : m_dependents) {
        // Dependents that are not device parameters keep their validity. An invalidated one reacts
        // to its next received value even if the bytes are the same.
        if (dependent && dependent->IsDeviceParameter()) {
            dependent->SetValueValid(false);
            changed = true;
        }
    }
    if (m_validator) {
        std::wstring message;
        // Result and message are dropped: a failed check neither stops the edit nor alters the
        // return value.
        Validate(message);
    }
    const uint32_t memoryId = m_store ? m_store->GetMemoryId() : 0;
    // Observers are not owned and must outlive their use here. A callback must not add observers
    // to this parameter, since growing the vector would invalidate the loop.
    for (IParameterObserver* observer : m_observers)
        if (observer) observer->OnParameterEdited(m_id, memoryId);
    return changed;
}

bool CPrimitiveParameter::OnValueReceived()
{
    bool changed = false;
    if (HasUpdaters()) {
        RunDeviceUpdaters();
        changed = true;
    }
    if (m_validator) {
        std::wstring message;
        // Runs after the updaters, so the check sees what they have set. A failure is only logged;
        // the observers are still told.
        if (!Validate(message)) DmLogText(message);
    }
    const uint32_t memoryId = m_store ? m_store->GetMemoryId() : 0;
    for (IParameterObserver* observer : m_observers)
        if (observer) observer->OnParameterReceived(m_id, memoryId);
    return changed;
}

bool CPrimitiveParameter::Validate(std::wstring& message)
{
    if (!m_validator || !m_validationEnabled) return true;
    if (m_validator->Check(*this, message)) return true;
    // False needs both a failed Check and a failed Decide. With m_validatorDecides off, a failed
    // Check still yields true, though message may have been filled.
    if (m_validatorDecides) return m_validator->Decide(*this, message);
    return true;
}

bool CPrimitiveParameter::RunChangeUpdaters()
{
    if (!m_updatersEnabled) return false;
    for (auto& updater : m_updaters) updater->OnValuesChanged();
    return true;
}

bool CPrimitiveParameter::RunChangeUpdatersWithMenuBuilder(IMenuBuilder* menuBuilder)
{
    if (!m_updatersEnabled) return false;
    for (auto& updater : m_updaters) {
        // Set before the call, so that the updater has the builder when it runs.
        updater->SetMenuBuilder(menuBuilder);
        updater->OnValuesChanged();
    }
    return true;
}

bool CPrimitiveParameter::RunDeviceUpdaters()
{
    if (!m_updatersEnabled) return false;
    for (auto& updater : m_updaters) updater->OnValuesReceived();
    return true;
}

std::wstring CPrimitiveParameter::GetUnit()
{
    // A constant unit takes precedence over a unit parameter.
    if (!m_constantUnit.empty()) return DmLanguageText(m_constantUnit);
    if (m_unitParameter) {
        const int32_t type = m_unitParameter->GetValueType();
        // Relies on the plain enumeration codes being contiguous, 60 to 63. A unit of type EEnum16
        // (61) gives its translated entry text; one of type EAscii (81) gives its engineering
        // value untranslated.
        if (type >= EEnum8 && type <= EEnum32) return DmLanguageText(m_unitParameter->GetCurrentEnumTextKey());
        std::wstring value;
        m_unitParameter->GetEngineeringValue(value);
        return value;
    }
    return L"";
}

std::wstring CPrimitiveParameter::GetCurrentEnumTextKey() { return L"UNKNOWN_VALUE"; }

void CPrimitiveParameter::SetHandling(int32_t handling)
{
    m_handling = handling;
    RaiseAttributeChanged();
}

void CPrimitiveParameter::SetVisible(bool visible)
{
    m_visible = visible;
    RaiseAttributeChanged();
}

void CPrimitiveParameter::SetDynamic(bool dynamic)
{
    m_dynamic = dynamic;
    RaiseAttributeChanged();
}

void CPrimitiveParameter::SetConstantUnit(const std::wstring& unit)
{
    m_constantUnit = unit;
    RaiseAttributeChanged();
}

void CPrimitiveParameter::SetUnitParameter(CPrimitiveParameter* unit)
{
    // Not owned: the unit parameter must live as long as GetUnit may be called on this one.
    m_unitParameter = unit;
    RaiseAttributeChanged();
}

void CPrimitiveParameter::SetPreEditAction(int32_t methodId, IOperations* executor)
{
    m_preEdit = methodId;
    m_executor = executor;
    RaiseAttributeChanged();
}

void CPrimitiveParameter::AddPostEditAction(int32_t methodId, IOperations* executor)
{
    // Shared with SetPreEditAction: the executor passed last is the one GetMethodExecutor returns.
    // Post-edit actions each keep their own in the list.
    m_executor = executor;
    m_postEditActions.emplace_back(methodId, executor);
    RaiseAttributeChanged();
}

std::wstring CPrimitiveParameter::GetActionContext()
{
    // The context is the first observer registered with the store, or empty text when there is no
    // store or no observer.
    if (!m_store) return L"";
    std::vector<std::wstring> observers = m_store->GetObservers();
    return observers.empty() ? std::wstring() : observers.front();
}

bool CPrimitiveParameter::ExecutePreEditAction()
{
    // Having no action counts as success.
    if (!m_executor || !m_preEdit) return true;
    try {
        return m_executor->ExecuteMethod(m_preEdit, GetActionContext());
    } catch (...) {
        DM_LOG_CURRENT_EXCEPTION(L"CPrimitiveParameter::ExecutePreEditAction");
        return false;
    }
}

bool CPrimitiveParameter::ExecutePostEditAction()
{
    const std::wstring context = GetActionContext();
    bool ok = true;
    for (const auto& action : m_postEditActions) {
        // Incomplete entries are skipped without counting as failures.
        if (!action.first || !action.second) continue;
        try {
            // One failure does not stop the rest: if the second of three actions throws, the third
            // still runs and the result is false.
            if (!action.second->ExecuteMethod(action.first, context)) ok = false;
        } catch (...) {
            DM_LOG_CURRENT_EXCEPTION(L"CPrimitiveParameter::ExecutePostEditAction");
            ok = false;
        }
    }
    return ok;
}
