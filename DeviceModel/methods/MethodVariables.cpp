/*
 * Keeps an index from names to ids beside the id-based store it derives from, so that a local can
 * be found by name. Adding enters the name and moves the parameter into the base store; both
 * happen in one call, which refuses a taken name before it touches either. A lookup turns the name
 * into an id and lets the base class fetch the object of the wanted kind.
 */
#include "DeviceModel/methods/MethodVariables.h"

#include "DeviceModel/parameters/CommonServices.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/ValueWrapper.h"

#include <vector>

CMethodVariableVM::CMethodVariableVM(CBinaryBuffer* image, ICommonServices* commonServices, const std::wstring& name,
                                     bool online)
    : CVirtualMemory(image, commonServices, name, online), m_commonServices(commonServices)
{
}

CMethodVariableVM::~CMethodVariableVM()
{
    m_names.clear();
}

void CMethodVariableVM::AddParameter(std::unique_ptr<CParameterBase> parameter, int32_t id)
{
    if (!parameter) return;
    const std::wstring name = parameter->GetName();
    // A taken name keeps the first local; the refused one goes with this scope, and the bytes its construction
    // placed at the end of the image go with it.
    if (m_names.count(name)) {
        GiveBackPlace(parameter.get());
        return;
    }
    m_names[name] = id;
    CVirtualMemory::AddParameter(std::move(parameter), id);
}

void CMethodVariableVM::GiveBackPlace(CParameterBase* refused)
{
    auto* primitive = dynamic_cast<CPrimitiveParameter*>(refused);
    CValueWrapper* wrapper = primitive ? primitive->GetValueWrapper() : nullptr;
    CBinaryBuffer* image = GetBuffer(false);
    if (!wrapper || !image || wrapper->GetPosition() < 0) return;
    const uint32_t position = static_cast<uint32_t>(wrapper->GetPosition());
    // Bytes can be cut only off the end. With position 4, size 2 and length 6 the sum matches and
    // 4 bytes stay; with length 8 something else lies behind the refused local and the image is
    // left alone.
    if (position + wrapper->GetSize(CValueWrapper::WholeValue) != image->GetLength()) return;
    if (position == 0) {
        image->Clear();
        return;
    }
    // Copied first, because SetData replaces the very buffer these bytes are read from.
    const std::vector<uint8_t> kept(image->GetBuffer(), image->GetBuffer() + position);
    image->SetData(kept.data(), position);
}

bool CMethodVariableVM::FindId(const std::wstring& name, int32_t& id)
{
    auto found = m_names.find(name);
    if (found != m_names.end()) {
        id = found->second;
        return true;
    }
    LogToDeviceModel(m_commonServices, ModelLogError, L"Access violation!",
                     L"Local variable " + name + L" does not exist");
    return false;
}

CParameterBase* CMethodVariableVM::GetParameterByName(const std::wstring& name)
{
    int32_t id = 0;
    return FindId(name, id) ? GetParameter(id) : nullptr;
}

CPrimitiveParameter* CMethodVariableVM::GetPrimitiveParameterByName(const std::wstring& name)
{
    int32_t id = 0;
    return FindId(name, id) ? GetPrimitiveParameter(id) : nullptr;
}

CPrimitiveParameter* CMethodVariableVM::GetNumericParameterByName(const std::wstring& name)
{
    int32_t id = 0;
    return FindId(name, id) ? GetNumericParameter(id) : nullptr;
}
