// Creates the parameters of the device description: the class by value-type code (or size), entered into the
// target store (which places the value in its images in creation order) and, when common services were given,
// registered by name in their lookup service.
#pragma once

#include <cstdint>
#include <string>

class CParameterBase;
class CPrimitiveParameter;
class ICommonServices;
class IVirtualMemory;

class CParameterFactory {
public:
    CParameterFactory(IVirtualMemory* store, ICommonServices* commonServices);

    // Each returns the new parameter (owned by the store), or null for a code or size outside its table.
    CPrimitiveParameter* CreateNumericParameter(int32_t id, const std::wstring& name, int32_t code);
    CPrimitiveParameter* CreateEnumParameter(int32_t id, const std::wstring& name, int32_t code);
    CPrimitiveParameter* CreateBitEnumParameter(int32_t id, const std::wstring& name, int32_t code);
    // length: characters (packed ASCII, ASCII), bits (bit string) or bytes (octet string).
    CPrimitiveParameter* CreateStringParameter(int32_t id, const std::wstring& name, int32_t code, uint32_t length);
    CPrimitiveParameter* CreateDateParameter(int32_t id, const std::wstring& name);
    // size 1 to 4 bytes.
    CPrimitiveParameter* CreateIndexParameter(int32_t id, const std::wstring& name, int32_t size, int32_t indexedArrayId);
    CParameterBase* CreateCollection(int32_t id, const std::wstring& name);
    CParameterBase* CreateIndexArray(int32_t id, const std::wstring& name);

private:
    // Registers the name of a parameter that the store kept, and hands it back (null stays null).
    template <class T> T* Registered(T* created, const std::wstring& name);

    IVirtualMemory* m_store;
    ICommonServices* m_commonServices;
};
