/*
 * Keeps parameters by id together with the byte images that hold their values, and tells the
 * user-interface controls when a value changes. Edits go to a working image, a copy of the main
 * one: CreateWorkingBuffer makes it, GetBuffer(true) hands it out, ApplyWorkingBuffer copies it
 * back and ResetWorkingBuffer drops the edits. Work over the whole store runs through
 * ForEachPrimitive, which passes by everything that is not a primitive value. Notices end in
 * NotifyObservers, which does nothing until a user-interface manager is set. CStoreSnapshot sees
 * the store through its interface alone and copies both images and the value states, so that a
 * failed change can be undone.
 */
#include "DeviceModel/parameters/VirtualMemory.h"

#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/DeviceModelBridge.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/Parameters.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

CVirtualMemory::CVirtualMemory(CBinaryBuffer* image, ICommonServices* commonServices, const std::wstring& name,
                               bool online)
    : m_main(image), m_name(name), m_commonServices(commonServices), m_online(online)
{
    // m_main is the pointer that the other methods use, whoever owns the image; m_ownMain only
    // decides whether the store frees it.
    if (!m_main) {
        m_ownMain = std::make_unique<CBinaryBuffer>();
        m_main = m_ownMain.get();
    }
}

CVirtualMemory::~CVirtualMemory()
{
    // Members are destroyed in reverse order of declaration, which would free the images before
    // the parameters. Clearing the parameters here lets them go while both images still exist.
    m_parameters.clear();
    m_replaced.clear();
    m_order.clear();
}

void CVirtualMemory::Log(int level, const std::wstring& message, const std::wstring& details)
{
    LogToDeviceModel(m_commonServices, level, message, details);
}

std::wstring CVirtualMemory::NotFoundMessage(int32_t id)
{
    return DmFormatInt(DmLanguageText(L"PARAMETER_ID_NOT_FOUND"), id);
}

// The map is walked by ascending id, so the lists built from it are sorted by id, while
// GetParameterIds keeps the order of addition. The kind check is what makes the cast valid.
template <class F> void CVirtualMemory::ForEachPrimitive(F f)
{
    for (auto& entry : m_parameters) {
        CParameterBase* parameter = entry.second.get();
        if (parameter && parameter->GetKind() == KindPrimitive) f(entry.first, static_cast<CPrimitiveParameter*>(parameter));
    }
}

void CVirtualMemory::AddParameter(std::unique_ptr<CParameterBase> parameter, int32_t id)
{
    auto it = m_parameters.find(id);
    if (it != m_parameters.end()) {
        std::wstring text = DmFormatInt(DmLanguageText(L"PARAMETER_ID_DUPLICATE"), id);
        // Several parameters may share the id -1, so a repeat of it is only a warning; a repeat of
        // another id is an error.
        if (id == -1)
            Log(ModelLogWarning, L"Parameter with unknwon address used. Is this is a local varisble in a method?",
                text);
        else
            Log(ModelLogError, L"Parameter declared twice!", text);
        if (it->second.get() == parameter.get()) {
            // The same object again: it stays entered once and must not be freed.
            parameter.release();
        } else {
            // Other parameters' dependent lists and unit references may point at the parameter entered
            // before: it is kept (unreachable by its id) until the store goes.
            m_replaced.push_back(std::move(it->second));
            // The earlier parameter has been moved out by now; assigning over it directly would
            // free it.
            it->second = std::move(parameter);
        }
    } else {
        m_parameters.emplace(id, std::move(parameter));
    }
    // Runs for duplicates too. Adding 4, 7 and 4 gives three ids here over two map entries, so a
    // walk over GetParameterIds meets 4 twice.
    m_order.push_back(id);
}

bool CVirtualMemory::Exists(int32_t id) { return m_parameters.count(id) != 0; }

CParameterBase* CVirtualMemory::GetParameterUnchecked(int32_t id)
{
    auto it = m_parameters.find(id);
    return it == m_parameters.end() ? nullptr : it->second.get();
}

// An unknown id is logged and gives null, which the caller has to check; GetParameterUnchecked
// does the same without the log entry.
CParameterBase* CVirtualMemory::GetParameter(int32_t id)
{
    CParameterBase* parameter = GetParameterUnchecked(id);
    if (!parameter) Log(ModelLogError, L"Access violation!", NotFoundMessage(id));
    return parameter;
}

// Never returns null: an unknown id and a parameter of another kind are both logged and then
// thrown as std::runtime_error.
CPrimitiveParameter* CVirtualMemory::GetPrimitiveParameter(int32_t id)
{
    CParameterBase* parameter = GetParameterUnchecked(id);
    if (!parameter) {
        Log(ModelLogError, L"Access violation!", NotFoundMessage(id));
        throw std::runtime_error("Parameter is unknown");
    }
    if (parameter->GetKind() != KindPrimitive) {
        Log(ModelLogError, L"Type violation!", NotFoundMessage(id));
        throw std::runtime_error("Parameter is not of type primitive");
    }
    return static_cast<CPrimitiveParameter*>(parameter);
}

CPrimitiveParameter* CVirtualMemory::GetNumericParameter(int32_t id)
{
    CPrimitiveParameter* parameter = GetPrimitiveParameter(id);
    CValueWrapper* wrapper = parameter->GetValueWrapper();
    if (!wrapper || !wrapper->IsNumeric()) throw std::exception();
    return parameter;
}

void CVirtualMemory::SetBuffer(CBinaryBuffer* image)
{
    // Null is ignored, so a call cannot leave the store without a main image.
    if (!image) return;
    m_main = image;
    // The store's own image is freed only after m_main points elsewhere, and it is kept when the
    // caller passes that same image in.
    if (m_ownMain && m_ownMain.get() != image) m_ownMain.reset();
}

CBinaryBuffer* CVirtualMemory::GetBuffer(bool useWorking)
{
    // Without a working image the main image is returned even when the working one is asked for,
    // so writes then go straight to the main image.
    if (useWorking && m_working) return m_working.get();
    return m_main;
}

void CVirtualMemory::ApplyParameterEdit(int32_t id)
{
    CParameterBase* parameter = GetParameter(id);
    if (parameter && parameter->GetKind() == KindPrimitive) {
        // Observers hear of the edit only if OnValueEdited returns true.
        if (static_cast<CPrimitiveParameter*>(parameter)->OnValueEdited()) NotifyObservers(NoticeValueChanged, id);
    }
}

void CVirtualMemory::SetReceivedData(int32_t id, const uint8_t* bytes, uint32_t count)
{
    CPrimitiveParameter* parameter = GetPrimitiveParameter(id);
    CValueWrapper* wrapper = parameter->GetValueWrapper();
    if (!wrapper) throw std::exception();
    const uint32_t size = wrapper->GetSize(CValueWrapper::WholeValue);
    // More bytes than the value needs are accepted, but the comparison below covers only the
    // value's own size.
    if (!bytes || count < size) throw std::invalid_argument("Received data is shorter than the value");
    // Compared before the new bytes are handed over, because afterwards the old value could no
    // longer be told apart from them.
    const bool equal = std::memcmp(wrapper->GetRawData(CValueWrapper::WholeValue), bytes, size) == 0;
    parameter->SetReceivedData(bytes, count);
    parameter->SetTimeStamp(std::time(nullptr));
    if (m_uiManager) {
        NotifyObservers(NoticeValueReceived, id);
        // The parameter itself is announced on every reception, its dependents only when the bytes
        // differ from the earlier ones.
        if (parameter->HasDependentParameters() && !equal) {
            for (CPrimitiveParameter* dependent : parameter->GetDependentParameters())
                if (dependent) NotifyObservers(NoticeValueReceived, dependent->GetId());
        }
    }
}

CStoreLock* CVirtualMemory::GetLock() { return m_owner ? m_owner->GetLock() : nullptr; }

// Walks the ids of this store only: a parameter that exists just in the other store is not
// reported.
CParameterIdList CVirtualMemory::GetDifferingParameters(IVirtualMemory* other)
{
    CParameterIdList result;
    if (!other) throw std::invalid_argument("No store to compare with");
    ForEachPrimitive([&](int32_t id, CPrimitiveParameter* parameter) {
        CPrimitiveParameter* theirs = other->GetPrimitiveParameter(id);
        if (!parameter->GetValueWrapper()->Equals(*theirs->GetValueWrapper())) result.push_back(id);
    });
    return result;
}

CParameterIdList CVirtualMemory::GetModifiedParameters()
{
    CParameterIdList result;
    // Modified means edited in a working image, so without one the list is empty.
    if (!m_working) return result;
    ForEachPrimitive([&](int32_t id, CPrimitiveParameter* parameter) {
        CValueWrapper* wrapper = parameter->GetValueWrapper();
        if (wrapper && !wrapper->IsUnchanged()) result.push_back(id);
    });
    return result;
}

void CVirtualMemory::NotifyUpdaters(IMenuBuilder* menuBuilder)
{
    ForEachPrimitive([&](int32_t, CPrimitiveParameter* parameter) {
        if (parameter->HasUpdaters()) parameter->RunChangeUpdatersWithMenuBuilder(menuBuilder);
    });
}

void CVirtualMemory::RunUpdaters(bool changed)
{
    ForEachPrimitive([&](int32_t, CPrimitiveParameter* parameter) {
        if (!parameter->HasUpdaters()) return;
        if (changed)
            parameter->RunChangeUpdaters();
        else
            parameter->RunDeviceUpdaters();
    });
}

CParameterIdList CVirtualMemory::GetParametersWithUpdaters()
{
    std::vector<std::pair<uint32_t, int32_t>> keyed;
    ForEachPrimitive([&](int32_t id, CPrimitiveParameter* parameter) {
        if (parameter->HasUpdaters()) keyed.emplace_back(parameter->GetSortOrder(), id);
    });
    // Higher sort orders come first, and the stable sort keeps equal ones by ascending id. Ids 2,
    // 5 and 9 with orders 1, 3 and 1 come out as 5, 2, 9.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    CParameterIdList result;
    for (const auto& entry : keyed) result.push_back(entry.second);
    return result;
}

CParameterIdList CVirtualMemory::GetReadableParameters()
{
    CParameterIdList result;
    ForEachPrimitive([&](int32_t id, CPrimitiveParameter* parameter) {
        if (parameter->GetHandling() == HandlingRead || parameter->GetHandling() == HandlingReadWrite)
            result.push_back(id);
    });
    return result;
}

void CVirtualMemory::NotifyObservers(int32_t code, int32_t id)
{
    if (!m_uiManager) return;
    // The id travels as unsigned text, so -1 is sent as 4294967295.
    const std::wstring text = DmFormatUnsigned(static_cast<uint32_t>(id));
    for (const std::wstring& observer : m_observers) {
        // With no filter set, each registered observer is told.
        if (m_filter && !m_filter->IsToBeNotified(id, observer)) continue;
        m_uiManager->NotifyControl(observer, code, text);
    }
}

// Text that does not convert to an id is sent on as it stands, without the filter, which can only
// be asked with an id. Exceptions from the second attempt are swallowed too, so a notice does not
// disturb the caller.
void CVirtualMemory::NotifyObserversByText(int32_t code, const std::wstring& idText)
{
    try {
        NotifyObservers(code, static_cast<int32_t>(DmToULong(idText)));
    } catch (...) {
        if (!m_uiManager) return;
        try {
            for (const std::wstring& observer : m_observers) m_uiManager->NotifyControl(observer, code, idText);
        } catch (...) {
        }
    }
}

void CVirtualMemory::CreateWorkingBuffer()
{
    // The old working image is destroyed, not overwritten: pointers that GetBuffer(true) returned
    // earlier end here, and so do edits not yet applied.
    m_working.reset();
    if (m_main) m_working = std::make_unique<CBinaryBuffer>(*m_main);
}

bool CVirtualMemory::ResetWorkingBuffer()
{
    if (!m_working) return false;
    CreateWorkingBuffer();
    // The values may have jumped back to those of the main image, so whatever the updaters derive
    // from them has to be worked out again.
    RunUpdaters(true);
    return true;
}

void CVirtualMemory::CompleteWorkingBuffer()
{
    // Values placed after the working image was made have their bytes only in the main image: the
    // working image takes them over, so that it covers the whole layout again.
    if (!m_working || !m_main || m_working->GetLength() >= m_main->GetLength()) return;
    // With 10 bytes here and 14 in the main image, bytes 10 to 13 are appended and the edits in
    // the first 10 stay.
    const uint32_t have = m_working->GetLength();
    m_working->Append(m_main->GetBuffer() + have, m_main->GetLength() - have);
}

bool CVirtualMemory::ApplyWorkingBuffer()
{
    if (!m_working) return false;
    // Assigning a working image that is still short would cut the later values off the main image.
    CompleteWorkingBuffer();
    // Has to be asked before the copy, after which both images are equal. The modified mark is
    // only set here; ResetModified clears it.
    const bool changes = HasUnappliedChanges();
    if (changes) m_modified = true;
    *m_main = *m_working;
    return changes;
}

// Completing first keeps mere growth of the main image from counting as a change.
bool CVirtualMemory::HasUnappliedChanges()
{
    CompleteWorkingBuffer();
    return m_working && *m_working != *m_main;
}

void CVirtualMemory::CopyWorkingBufferTo(CBinaryBuffer* image)
{
    if (!image) throw std::invalid_argument("No image to copy to");
    *image = m_working ? *m_working : *m_main;
}

void CVirtualMemory::LoadWorkingBufferFrom(const CBinaryBuffer* image)
{
    if (!image) throw std::invalid_argument("No image to load from");
    // Every value of the store has its place in the image: an image of another length belongs to another
    // layout, and loading it would leave values outside it or take bytes that belong to no value.
    if (image->GetLength() != m_main->GetLength())
        throw std::invalid_argument("The image does not match the layout of the parameter store");
    // With no working image open, the load changes the main image at once.
    if (m_working)
        *m_working = *image;
    else
        *m_main = *image;
}

// ---- snapshot ----

CStoreSnapshot::CStoreSnapshot(IVirtualMemory* store)
    : m_working(*store->GetBuffer(true)), m_main(*store->GetBuffer(false))
{
    // Without a working image GetBuffer(true) returns the main one, so both copies above hold the
    // same bytes and Restore writes them to the main image twice.
    for (int32_t id : store->GetParameterIds()) {
        CParameterBase* parameter = store->GetParameterUnchecked(id);
        if (parameter && parameter->GetKind() == KindPrimitive)
            m_states.emplace_back(id, static_cast<CPrimitiveParameter*>(parameter)->GetValueState());
    }
}

void CStoreSnapshot::Restore(IVirtualMemory* store) const
{
    *store->GetBuffer(true) = m_working;
    *store->GetBuffer(false) = m_main;
    // Ids that are gone or no longer primitive are passed over without a log entry, and parameters
    // added since the snapshot keep their present state.
    for (const auto& state : m_states) {
        CParameterBase* parameter = store->GetParameterUnchecked(state.first);
        if (parameter && parameter->GetKind() == KindPrimitive)
            static_cast<CPrimitiveParameter*>(parameter)->SetValueState(state.second);
    }
}
