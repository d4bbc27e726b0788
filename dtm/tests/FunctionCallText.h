#pragma once
// The frame's function-call documents as tests write them, and a stand-in function-call schema that Wine's
// schema cache accepts.

#include <string>

namespace functioncall {

const char kSchema[] =
    "<Schema name='DTMFunctionCallSchema' xmlns='urn:schemas-microsoft-com:xml-data' "
    "xmlns:dt='urn:schemas-microsoft-com:datatypes'>"
    "<ElementType name='FDTFunctionCall' content='eltOnly' model='open'/>"
    "<ElementType name='FDT' content='eltOnly' model='closed'>"
    "<element type='FDTFunctionCall' minOccurs='1' maxOccurs='1'/></ElementType>"
    "</Schema>";

// A call whose FDTFunctionCall element carries the given attributes.
inline std::wstring Call(const std::wstring& functionIdAttribute) {
    return L"<FDT xmlns='x-schema:DTMFunctionCallSchema.xml' xmlns:func='x-schema:DTMFunctionsSchema.xml'>"
           L"<FDTFunctionCall " +
           functionIdAttribute + L"/></FDT>";
}

inline std::wstring CallOf(int functionId) {
    return Call(L"func:functionId='" + std::to_wstring(functionId) + L"'");
}

}  // namespace functioncall
