// The branding data installed beside Kavor.dll names the device type that the generated device description
// identifies on the bus.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceDescription/DeviceIdentity.h"
#include "foundation/XMLLoader.h"

namespace {

// The path is built from the running executable's folder, not the current directory, so the XML
// folder must sit beside the test program.
std::wstring InstalledBrandingFile()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // Adding 1 keeps the separator: C:\t\a.exe becomes C:\t\. With no separator, npos + 1 wraps to
    // 0 and the whole string is erased, leaving a relative path.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + L"XML\\DTMInfo.xml";
}

std::wstring Attribute(IXMLDOMElementPtr element, const wchar_t* name)
{
    _variant_t value;
    // MSXML reports a missing attribute with S_FALSE and a VT_NULL value, which FAILED does not
    // catch; the type check does.
    if (FAILED(element->getAttribute(_bstr_t(name), &value)) || value.vt != VT_BSTR) return L"(none)";
    return value.bstrVal;
}

long NumberAttribute(IXMLDOMElementPtr element, const wchar_t* name)
{
    const std::wstring text = Attribute(element, name);
    // An absent attribute gives -1, while text that does not start with a number gives 0. Base 10
    // reads "010" as 10, not as octal.
    return text == L"(none)" ? -1 : std::wcstol(text.c_str(), nullptr, 10);
}

TEST(DTMInfoIdentity, TheInstalledDeviceTypeIsTheOneTheDescriptionIdentifies)
{
    const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // Declared before the COM pointers, so it is destroyed after they have released their objects,
    // also when an ASSERT returns early. S_FALSE from CoInitializeEx counts as success and needs
    // its CoUninitialize too.
    struct ComEnd {
        bool on;
        ~ComEnd()
        {
            if (on) ::CoUninitialize();
        }
    } comEnd{com};
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromFile(_bstr_t(InstalledBrandingFile().c_str()), false,
                                                               GetNullNamespaceManager());
    ASSERT_NE(nullptr, document);
    // Every element, picked by its local name (the device type element carries the FDT data types' prefix).
    IXMLDOMNodeListPtr elements;
    ASSERT_EQ(S_OK, document->getElementsByTagName(_bstr_t(L"*"), &elements));
    long count = 0;
    elements->get_length(&count);
    std::vector<IXMLDOMElementPtr> deviceTypes;
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr node;
        BSTR name = nullptr;
        if (SUCCEEDED(elements->get_item(i, &node)) && node != nullptr && SUCCEEDED(node->get_baseName(&name)) &&
            name != nullptr && std::wstring(name) == L"DtmDeviceType")
            deviceTypes.push_back(IXMLDOMElementPtr(node));
        ::SysFreeString(name);
    }
    // Exactly one match is required, and stopping here keeps front() from being called on an empty
    // vector.
    ASSERT_EQ(1u, deviceTypes.size());
    IXMLDOMElementPtr deviceType = deviceTypes.front();
    ASSERT_NE(nullptr, deviceType);
    EXPECT_EQ(DeviceIdentity::ManufacturerId, NumberAttribute(deviceType, L"manufacturerId"));
    EXPECT_EQ(DeviceIdentity::DeviceType, NumberAttribute(deviceType, L"deviceTypeId"));
    EXPECT_EQ(L"KAVOR-HART", Attribute(deviceType, L"dtmDevTypeID"));
}

}  // namespace
