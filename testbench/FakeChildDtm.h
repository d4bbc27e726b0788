// A DTM of the bench's frame project as another DTM sees it through IFdtTopology: a COM object whose
// IDtmParameter answers from a script (the parameter document, and how SetParameters is taken), recording every
// call. With the parameter face switched off it offers only IUnknown and IDispatch, as a DTM without
// IDtmParameter.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "comkit/comkit.h"
#include "fdt100.h"

namespace bench {

struct ChildDtmScript {
    enum class SetAnswer {
        Accept,   // keeps the document and answers VARIANT_TRUE
        Refuse,   // keeps nothing and answers VARIANT_FALSE
        Fail,     // keeps nothing and fails with setFailure
    };
    std::wstring parameters;          // what GetParameters answers (changed by an accepted SetParameters)
    HRESULT getResult = S_OK;         // a failure result of GetParameters (the text is then not given)
    SetAnswer setAnswer = SetAnswer::Accept;
    HRESULT setFailure = E_FAIL;
    // After an accepted SetParameters GetParameters answers this text instead (empty: the text set), as a
    // DTM that reports another address afterwards.
    std::wstring reportAfterSet;
    bool offersParameter = true;      // false: no IDtmParameter
};

class CFakeChildDtm : public comkit::ObjectRoot<CFakeChildDtm>,
                      public comkit::Dispatch<IDtmParameter, &LIBID_Fdt100, 1, 20100> {
public:
    using Interfaces = comkit::InterfaceMap<IDtmParameter, comkit::Entry<IDispatch, IDtmParameter>>;

    static HRESULT Create(const ChildDtmScript& script, comkit::ComPtr<comkit::Object<CFakeChildDtm>>& out);

    ChildDtmScript Script() const;
    void SetScript(const ChildDtmScript& script);
    // The document GetParameters answers now.
    std::wstring Parameters() const;
    // Every call as "GetParameters(path)" or "SetParameters(path)", and the texts given to SetParameters.
    std::vector<std::wstring> Calls() const;
    std::vector<std::wstring> SetTexts() const;

    // IDtmParameter
    STDMETHODIMP GetParameters(BSTR parameterPath, BSTR* parameters) override;
    STDMETHODIMP SetParameters(BSTR parameterPath, BSTR parameters, VARIANT_BOOL* result) override;

    // The parameter face is refused while the script switches it off.
    HRESULT QueryOwnInterface(REFIID iid, void** out) noexcept;

private:
    mutable std::mutex mutex_;
    ChildDtmScript script_;
    std::vector<std::wstring> calls_;
    std::vector<std::wstring> setTexts_;
};

using FakeChildDtmPtr = comkit::ComPtr<comkit::Object<CFakeChildDtm>>;

}  // namespace bench
