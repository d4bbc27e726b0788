/*
 * Adapts the documentation service's document interface to CDocumentation: wide strings go in as C
 * string pointers and the finished XML comes back as a wide string. The service receives a factory
 * and works on the interface alone, so it needs no knowledge of the class that writes the XML.
 */
#include "DeviceModel/services/DocumentationDocument.h"

#include "dtm/documents/Documentation.h"
#include "foundation/Conversions.h"

namespace {

class CDocumentationDocument : public IDocumentationDocument {
public:
    void Initialize(const std::wstring& title, const std::wstring& name, const std::wstring& vendor,
                    const std::wstring& version, const std::wstring& date, const std::wstring& rootListName) override
    {
        m_document.Initialize(title.c_str(), name.c_str(), vendor.c_str(), version.c_str(), date.c_str(),
                              rootListName.c_str());
    }
    void PushVariableList(const std::wstring& name) override { m_document.PushVariableList(name.c_str()); }
    void PopVariableList() override { m_document.PopVariableList(); }
    void AddDocumentVariable(const std::wstring& name, const std::wstring& display, int32_t status) override
    {
        m_document.AddDocumentVariable(name.c_str(), display.c_str(), status);
    }
    void AddUnit(const std::wstring& unit) override { m_document.AddUnit(unit.c_str()); }
    void AddRange(const std::wstring& lower, const std::wstring& upper) override
    {
        m_document.AddRange(lower.c_str(), upper.c_str());
    }
    void SetRootListName(const std::wstring& name) override { m_document.SetRootListName(name.c_str()); }
    std::wstring GetXML() override { return ToWString(m_document.GetXML()); }

private:
    CDocumentation m_document;
};

}  // namespace

DocumentationDocumentFactory MakeDocumentationDocumentFactory()
{
    // Each call makes a fresh document owned by the caller, so nothing pushed or added in one
    // documentation run can show up in the next.
    return [] { return std::unique_ptr<IDocumentationDocument>(new CDocumentationDocument); };
}
