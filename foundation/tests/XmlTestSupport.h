#pragma once
// Helpers shared by the XML and language tests: COM on the test thread with the loader's schema cache
// dropped afterwards, and node queries.

#include "TestSupport.h"

#include "foundation/XMLLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xmltest
{
// COM for the test's thread; the loader's schema cache is dropped before COM goes.
class ComTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
    void TearDown() override { GetXMLLoader()->ReleaseSchemaCache(); }

private:
    ComApartment m_com;
};

inline IXMLDOMNodePtr SelectSingle(IXMLDOMNodePtr node, const wchar_t* xpath)
{
    IXMLDOMNodePtr selected;
    HRESULT hr = node->selectSingleNode(_bstr_t(xpath), &selected);
    if (FAILED(hr))
        _com_issue_error(hr);
    return selected;
}

inline long CountNodes(IXMLDOMNodePtr node, const wchar_t* xpath)
{
    IXMLDOMNodeListPtr nodes;
    HRESULT hr = node->selectNodes(_bstr_t(xpath), &nodes);
    if (FAILED(hr))
        _com_issue_error(hr);
    long count = 0;
    nodes->get_length(&count);
    return count;
}

inline std::wstring NodeName(IXMLDOMNodePtr node)
{
    BSTR name = nullptr;
    node->get_nodeName(&name);
    return W(_bstr_t(name, false));
}

inline std::wstring AttributeOf(IXMLDOMNodePtr node, const wchar_t* name)
{
    IXMLDOMElementPtr element = node;
    _variant_t value;
    element->getAttribute(_bstr_t(name), &value);
    return value.vt == VT_BSTR ? std::wstring(value.bstrVal) : std::wstring(L"<none>");
}
} // namespace xmltest
