// A DLL that the binary check must refuse: built with -O2 and never shipped. Its interface sits in an anonymous
// namespace while its object comes from outside the program (here: from the caller), the pattern that made the
// optimiser replace a call of the registrar's interface by a call of a pure virtual function.
// Built with PURE_CALL_FIXTURE_SOUND, the interface has external linkage, the call stays a call through the table,
// and the check must pass the DLL.

#include <windows.h>
#include <unknwn.h>

#ifdef PURE_CALL_FIXTURE_SOUND
namespace fixture {
#else
namespace {
#endif

struct IShape : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Area(LONG* area) = 0;
};

}  // namespace

#ifdef PURE_CALL_FIXTURE_SOUND
using fixture::IShape;
#endif

extern "C" __declspec(dllexport) HRESULT AreaOf(IUnknown* object, LONG* area) {
    IShape* shape = nullptr;
    const IID iid = {0x6b1e2f10, 0x2a3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&shape));
    if (FAILED(hr))
        return hr;
    hr = shape->Area(area);
    shape->Release();
    return hr;
}
