// View data: the ViewData document with the control data of every control of a view or of a control list, and
// method entries for the controls whose tag names a device method.
#pragma once

#include "foundation/XMLTypes.h"

#include <cstdint>
#include <string>

class IOperations;
class IParameterDescriptionBuilder;
class IVirtualMemory;

class IViewBuilder {
public:
    virtual ~IViewBuilder() = default;
    // A ListOfControls text; the answer carries preEditActionFlag.
    virtual std::wstring GetViewDataForControls(const std::wstring& listOfControls) = 0;
    // The GenericView with the id among the direct children of the layout's ApplicationArea.
    virtual std::wstring GetViewData(const std::wstring& layout, int32_t viewId) = 0;
    virtual void SetVirtualMemory(IVirtualMemory* store) = 0;
    virtual void SetParameterDescriptionBuilder(IParameterDescriptionBuilder* builder) = 0;
};

// Not locked: its owner serialises the requests (the answers and the bound store are kept between calls).
class CViewBuilder : public IViewBuilder {
public:
    // Binds the standard builder (when given) to the store.
    CViewBuilder(IVirtualMemory* store, IParameterDescriptionBuilder* standardBuilder,
                 IParameterDescriptionBuilder* dataSetBuilder, IOperations* operations);
    ~CViewBuilder() override;

    // After an error (logged at level 1 with the context "Error in GetViewData()") both requests answer
    // "<ViewData />", never an earlier request's data.
    std::wstring GetViewDataForControls(const std::wstring& listOfControls) override;
    std::wstring GetViewData(const std::wstring& layout, int32_t viewId) override;
    void SetVirtualMemory(IVirtualMemory* store) override;
    void SetParameterDescriptionBuilder(IParameterDescriptionBuilder* builder) override { m_standard = builder; }

    IParameterDescriptionBuilder* GetParameterDescriptionBuilder() const { return m_standard; }
    IVirtualMemory* GetVirtualMemory() const { return m_store; }

private:
    // The method entry of a control whose tag is no parameter id: "" when the tag is empty, names no known
    // method (logged at level 2) or there are no operations.
    std::wstring MethodEntry(const std::wstring& tag);
    // Translates the answer's label, tooltip and caption keys, keeps the text and returns it.
    std::wstring Finish(IXMLDOMDocument2Ptr document);

    IVirtualMemory* m_store;
    IParameterDescriptionBuilder* m_standard;
    IParameterDescriptionBuilder* m_dataSet;
    IOperations* m_operations;
    std::wstring m_rawViewData;
    std::wstring m_viewData;
};
