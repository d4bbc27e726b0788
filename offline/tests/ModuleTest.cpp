// The module as a setup and a frame see it: registration, resources, the control's faces, unloading.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include "OfflineTestSupport.h"
#include "Registration.h"
#include "axkit/CompositeControl.h"
#include "testbench/tests/HeldTypeLibraries.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

// Relative to HKEY_CLASSES_ROOT, like the other key paths in these tests.
const std::wstring kClassKey = L"CLSID\\" + GuidText(CLSID_UICtrl);
// Used in both directions below: as the name of the AppID key, and as the value that the DLL's own
// AppID key and the class key point back with.
const std::wstring kAppIdText = L"{B5E2C822-C59B-44F2-958C-1F212DAB09A7}";

// The test ends with the module unregistered, while the object tests create the control by ProgID.
// TearDown also runs when an ASSERT leaves the test early, so registration is restored either way.
class ModuleRegistrationTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(0, bench::RunRegsvr32(ModulePath())); }  // the others need it
};

TEST_F(ModuleRegistrationTest, RegistersExactlyTheScriptsAndTheTypeLibraryAndRemovesThemAgain)
{
    // A stale key below the class key, which ForceRemove must clear on registration.
    ASSERT_EQ(0, bench::RunRegsvr32(ModulePath()));
    // The key is planted between two registrations. A registration that just wrote its values over
    // the existing key would pass the whole table below and leave Stale behind.
    HKEY stale = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyW(HKEY_CLASSES_ROOT, (kClassKey + L"\\Stale").c_str(), &stale));
    ::RegCloseKey(stale);
    ASSERT_EQ(0, bench::RunRegsvr32(ModulePath()));

    const std::wstring module = ModulePath();
    const std::wstring libid = GuidText(LIBID_KavorOfflineLib);
    const std::wstring clsid = GuidText(CLSID_UICtrl);
    // A null value name stands for the key's default value. The text "<missing>" is expected where
    // a key exists without a default value; as that text alone does not show that the key is
    // there, KeyExists checks those two keys separately afterwards.
    struct Expected {
        std::wstring key;
        const wchar_t* value;
        std::wstring text;
    } expected[] = {
        {L"AppID\\" + kAppIdText, nullptr, L"KavorOffline"},
        {L"AppID\\KavorOffline.DLL", L"AppID", kAppIdText},
        {L"KavorOffline.UICtrl.1", nullptr, L"KavorOffline.UICtrl Class"},
        {L"KavorOffline.UICtrl.1\\CLSID", nullptr, clsid},
        {L"KavorOffline.UICtrl", nullptr, L"KavorOffline.UICtrl Class"},
        {L"KavorOffline.UICtrl\\CLSID", nullptr, clsid},
        {L"KavorOffline.UICtrl\\CurVer", nullptr, L"KavorOffline.UICtrl.1"},
        {kClassKey, nullptr, L"KavorOffline.UICtrl Class"},
        {kClassKey, L"AppID", kAppIdText},
        {kClassKey + L"\\ProgID", nullptr, L"KavorOffline.UICtrl.1"},
        {kClassKey + L"\\VersionIndependentProgID", nullptr, L"KavorOffline.UICtrl"},
        {kClassKey + L"\\Programmable", nullptr, L"<missing>"},
        {kClassKey + L"\\InprocServer32", nullptr, module},
        {kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {kClassKey + L"\\Control", nullptr, L"<missing>"},
        {kClassKey + L"\\ToolboxBitmap32", nullptr, module + L", 102"},
        {kClassKey + L"\\MiscStatus", nullptr, L"0"},
        {kClassKey + L"\\MiscStatus\\1", nullptr, L"131473"},
        {kClassKey + L"\\TypeLib", nullptr, libid},
        {kClassKey + L"\\Version", nullptr, L"1.0"},
        {L"TypeLib\\" + libid + L"\\1.0", nullptr, L"KavorOffline 1.0 Type Library"},
        {L"Interface\\" + GuidText(IID_IUICtrl), nullptr, L"IUICtrl"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.key);
        EXPECT_EQ(e.text, KeyValue(e.key, e.value));
    }
    EXPECT_TRUE(KeyExists(kClassKey + L"\\Programmable"));
    EXPECT_TRUE(KeyExists(kClassKey + L"\\Control"));
    EXPECT_FALSE(KeyExists(kClassKey + L"\\Stale"));

    // Removal: everything the scripts and the type library wrote goes, CLSID and AppID stay, the frame's own
    // interface keys stay; a second removal succeeds.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second argument asks for removal. The second round runs with the keys already gone,
        // so removal must treat an absent key as success.
        ASSERT_EQ(0, bench::RunRegsvr32(ModulePath(), true));
        for (const auto& e : expected) EXPECT_FALSE(KeyExists(e.key)) << std::string(e.key.begin(), e.key.end());
        // The shared root keys must survive: deleting either would break the other classes
        // registered on the machine.
        EXPECT_TRUE(KeyExists(L"CLSID"));
        EXPECT_TRUE(KeyExists(L"AppID"));
        EXPECT_TRUE(KeyExists(L"Interface\\" + GuidText(__uuidof(IUpdateUI))));
        EXPECT_TRUE(KeyExists(L"Interface\\" + GuidText(__uuidof(IDtmActiveXControl))));
    }
}

// Resources read back from the module file.
class ModuleResourcesTest : public ::testing::Test {
protected:
    // Loading as a data file maps the module without running its entry point or resolving its
    // imports, so these tests look at the file's contents and need no registration.
    void SetUp() override
    {
        module_ = ::LoadLibraryExW(ModulePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module_);
    }
    void TearDown() override { ::FreeLibrary(module_); }
    // Takes the type before the name, the reverse of FindResourceW. The result points into the
    // mapped module, so it needs no freeing but is valid only until TearDown. The size is written
    // only when the resource is found.
    const BYTE* Resource(LPCWSTR type, LPCWSTR name, DWORD* size = nullptr)
    {
        HRSRC found = ::FindResourceW(module_, name, type);
        if (!found) return nullptr;
        if (size) *size = ::SizeofResource(module_, found);
        return static_cast<const BYTE*>(::LockResource(::LoadResource(module_, found)));
    }
    HMODULE module_ = nullptr;
};

TEST_F(ModuleResourcesTest, DialogTemplateIsTheEmptyChildDialog)
{
    const BYTE* p = Resource(reinterpret_cast<LPCWSTR>(RT_DIALOG), MAKEINTRESOURCEW(104));
    ASSERT_NE(nullptr, p);
    auto word = [&](size_t offset) { return *reinterpret_cast<const WORD*>(p + offset); };
    auto dword = [&](size_t offset) { return *reinterpret_cast<const DWORD*>(p + offset); };
    // The offsets below hold only for the extended template, so its version and signature are
    // asserted before anything else is read.
    ASSERT_EQ(1, word(0));  // DLGTEMPLATEEX
    ASSERT_EQ(0xFFFF, word(2));
    EXPECT_EQ(static_cast<DWORD>(WS_EX_CONTROLPARENT), dword(8));
    EXPECT_EQ(static_cast<DWORD>(WS_CHILD | DS_SETFONT), dword(12));
    EXPECT_EQ(0, word(16));  // no items
    EXPECT_EQ(0, word(18));  // x, y
    EXPECT_EQ(0, word(20));
    // Width and height are in dialog units, which the font turns into pixels. That is why
    // CheckFaces measures a real dialog instead of computing the extent from 467 x 321.
    EXPECT_EQ(467, word(22));
    EXPECT_EQ(321, word(24));
    // A zero word here means that the field is absent and takes just that one word. The three
    // empty fields fill offsets 26 to 31, which puts the point size at 32. The typeface follows at
    // 38, after two bytes each for size and weight and one each for italic and character set.
    EXPECT_EQ(0, word(26));  // no menu
    EXPECT_EQ(0, word(28));  // the dialog class
    EXPECT_EQ(0, word(30));  // no title
    EXPECT_EQ(8, word(32));  // points
    EXPECT_STREQ(L"MS Sans Serif", reinterpret_cast<const wchar_t*>(p + 38));
}

TEST_F(ModuleResourcesTest, PicturesTextsVersionAndManifest)
{
    EXPECT_NE(nullptr, ::LoadImageW(module_, MAKEINTRESOURCEW(102), IMAGE_BITMAP, 0, 0, 0));
    HICON icon = static_cast<HICON>(::LoadImageW(module_, MAKEINTRESOURCEW(202), IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(nullptr, icon);
    if (icon) ::DestroyIcon(icon);
    wchar_t text[64] = {};
    // LoadStringW returns the length without the terminator, 12 for "KavorOffline".
    EXPECT_EQ(12, ::LoadStringW(module_, 100, text, 64));
    EXPECT_STREQ(L"KavorOffline", text);
    // OLE looks for a type library under this resource type, with number 1 as the default, when it
    // is given just the module's path.
    EXPECT_NE(nullptr, Resource(L"TYPELIB", MAKEINTRESOURCEW(1)));
    EXPECT_NE(nullptr, Resource(L"REGISTRY", MAKEINTRESOURCEW(101)));
    EXPECT_NE(nullptr, Resource(L"REGISTRY", MAKEINTRESOURCEW(103)));

    DWORD size = 0;
    // Type 24 is RT_MANIFEST, and 2 is the number Windows uses for a DLL's manifest, where a
    // program uses 1. The resource has no terminating null, so the string is built from its size.
    const BYTE* manifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(2), &size);
    ASSERT_NE(nullptr, manifest);
    std::string xml(reinterpret_cast<const char*>(manifest), size);
    EXPECT_NE(std::string::npos, xml.find("level=\"asInvoker\""));
    EXPECT_NE(std::string::npos, xml.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));

    DWORD handle = 0;
    DWORD infoSize = ::GetFileVersionInfoSizeW(ModulePath().c_str(), &handle);
    ASSERT_GT(infoSize, 0u);
    std::vector<BYTE> info(infoSize);
    ASSERT_TRUE(::GetFileVersionInfoW(ModulePath().c_str(), 0, infoSize, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(MAKELONG(0, 1), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(296, 1), fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    for (auto [name, value] : {std::pair{L"InternalName", L"KavorOffline.dll"},
                               std::pair{L"OriginalFilename", L"KavorOffline.dll"},
                               std::pair{L"ProductName", L"KavorOffline"}, std::pair{L"FileVersion", L"1.0.1.296"}}) {
        wchar_t* found = nullptr;
        // The block's name joins the language, 0409 for US English, and the code page, 04B0 for
        // Unicode, in hexadecimal. The strings are found only under the matching pair.
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        ASSERT_TRUE(::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&found), &length)) << name;
        EXPECT_STREQ(value, found);
    }
}

// --- The faces of a control made by ProgID ---------------------------------------------------------------------

// A minimal outer object for aggregation: it hands every interface but IUnknown to the inner object.
class COuter : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Pointers obtained this way belong to the inner object, which must send their IUnknown
        // calls back to this outer one; the identity check in CheckFaces relies on that.
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
    // The inner object's own IUnknown, the one pointer whose reference count keeps the inner
    // object itself alive.
    comkit::ComPtr<IUnknown> inner;
};

// FALSE for all messages leaves the handling to the dialog manager, so the window gets the plain
// size that the template asks for.
INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// Runs the same checks on a plain control and on an aggregate, and so reaches everything through
// QueryInterface on the pointer it is given. An ASSERT that fails here leaves this function, not
// the calling test.
void CheckFaces(IUnknown* control)
{
    comkit::ComPtr<IOleObject> object;
    ASSERT_EQ(S_OK, comkit::ComPtr<IUnknown>(control).QueryInterface(&object));
    DWORD misc = 0;
    EXPECT_EQ(S_OK, object->GetMiscStatus(DVASPECT_CONTENT, &misc));
    // The same number as the text registered under MiscStatus\1, where 1 is the value of
    // DVASPECT_CONTENT; the two must change together.
    EXPECT_EQ(131473u, misc);
    CLSID clsid{};
    EXPECT_EQ(S_OK, object->GetUserClassID(&clsid));
    EXPECT_EQ(CLSID_UICtrl, clsid);

    // The natural extent is the size of the window the dialog manager makes of the template.
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                    nullptr, nullptr);
    // The control already exists, so its module is loaded. This call adds no reference, and the
    // handle must not be freed.
    HMODULE module = ::GetModuleHandleW(kModuleDll);
    ASSERT_NE(nullptr, module);
    // The template has WS_CHILD and so needs a parent. Destroying that parent below takes the
    // dialog with it, which is why the rectangle is read first.
    HWND dialog = ::CreateDialogParamW(module, MAKEINTRESOURCEW(104), parent, &QuietDialog, 0);
    ASSERT_NE(nullptr, dialog);
    RECT rc{};
    ::GetWindowRect(dialog, &rc);
    ::DestroyWindow(parent);
    HDC dc = ::GetDC(nullptr);
    // Extents are in hundredths of a millimetre, 2540 to the inch. At 96 dots per inch, 96 pixels
    // become 2540 and 700 pixels become 18521, as MulDiv rounds to nearest.
    SIZEL expected{::MulDiv(rc.right - rc.left, 2540, ::GetDeviceCaps(dc, LOGPIXELSX)),
                   ::MulDiv(rc.bottom - rc.top, 2540, ::GetDeviceCaps(dc, LOGPIXELSY))};
    ::ReleaseDC(nullptr, dc);
    SIZEL extent{};
    EXPECT_EQ(S_OK, object->GetExtent(DVASPECT_CONTENT, &extent));
    EXPECT_EQ(expected.cx, extent.cx);
    EXPECT_EQ(expected.cy, extent.cy);
    // Aspects other than content are refused, not answered with the content's size.
    EXPECT_EQ(DV_E_DVASPECT, object->GetExtent(DVASPECT_ICON, &extent));

    comkit::ComPtr<IViewObjectEx> view;
    ASSERT_EQ(S_OK, comkit::ComPtr<IUnknown>(control).QueryInterface(&view));
    // In content mode the caller asks for the object's preferred size, so the proposed 0 x 0 must
    // not shrink the answer.
    DVEXTENTINFO info{sizeof info, DVEXTENT_CONTENT, {0, 0}};
    SIZEL natural{};
    EXPECT_EQ(S_OK, view->GetNaturalExtent(DVASPECT_CONTENT, -1, nullptr, nullptr, &info, &natural));
    EXPECT_EQ(expected.cx, natural.cx);

    comkit::ComPtr<IProvideClassInfo2> classInfo;
    ASSERT_EQ(S_OK, comkit::ComPtr<IUnknown>(control).QueryInterface(&classInfo));
    comkit::ComPtr<ITypeInfo> type;
    ASSERT_EQ(S_OK, classInfo->GetClassInfo(&type));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, type->GetTypeAttr(&attributes));
    EXPECT_EQ(CLSID_UICtrl, attributes->guid);
    EXPECT_EQ(TKIND_COCLASS, attributes->typekind);
    // The attributes belong to the type information and have to be handed back through it, after
    // their last use.
    type->ReleaseTypeAttr(attributes);

    comkit::ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(S_OK, comkit::ComPtr<IUnknown>(control).QueryInterface(&pages));
    // Filled with a wrong count and a bad pointer, so the checks pass only if GetPages overwrites
    // both fields even when it has no pages to list.
    CAUUID list{7, reinterpret_cast<GUID*>(1)};
    EXPECT_EQ(S_OK, pages->GetPages(&list));
    EXPECT_EQ(0u, list.cElems);
    EXPECT_EQ(nullptr, list.pElems);

    comkit::ComPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(S_OK, comkit::ComPtr<IUnknown>(control).QueryInterface(&errors));
    // S_FALSE is the normal "no" of this method: rich error information is promised for IUICtrl
    // but not for the frame's interface.
    EXPECT_EQ(S_OK, errors->InterfaceSupportsErrorInfo(IID_IUICtrl));
    EXPECT_EQ(S_FALSE, errors->InterfaceSupportsErrorInfo(__uuidof(IDtmActiveXControl)));

    // No properties: nothing is saved, any stream loads.
    comkit::ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(S_OK, comkit::ComPtr<IUnknown>(control).QueryInterface(&persist));
    comkit::ComPtr<IStream> stream;
    // TRUE frees the stream's memory with its last reference.
    ASSERT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    EXPECT_EQ(S_OK, persist->InitNew());
    EXPECT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    EXPECT_EQ(0u, stat.cbSize.QuadPart);
    ULONG written = 0;
    stream->Write("junk", 4, &written);
    EXPECT_EQ(S_OK, persist->Load(stream.Get()));
    EXPECT_EQ(S_FALSE, persist->IsDirty());

    // Every face of the set answers, and each leads back to the same object.
    const IID faces[] = {IID_IUICtrl, IID_IDispatch, __uuidof(IDtmActiveXControl), __uuidof(IUpdateUI),
                         IID_IOleObject, IID_IOleInPlaceObject, IID_IOleInPlaceObjectWindowless,
                         IID_IOleInPlaceActiveObject, IID_IOleControl, IID_IViewObject, IID_IViewObject2,
                         IID_IViewObjectEx, IID_IPersistStreamInit, IID_IPersistStorage, IID_IQuickActivate,
                         IID_IDataObject, IID_ISpecifyPropertyPages, IID_IProvideClassInfo, IID_IProvideClassInfo2,
                         IID_ISupportErrorInfo};
    // COM requires that asking for IUnknown through any interface of an object gives the same
    // pointer. For the aggregate that pointer is the outer object, so a face that answered with
    // the inner IUnknown would fail here.
    comkit::ComPtr<IUnknown> identity;
    control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    for (const IID& iid : faces) {
        comkit::ComPtr<IUnknown> face;
        // Asserted, because the face is called two lines further down.
        ASSERT_EQ(S_OK, control->QueryInterface(iid, reinterpret_cast<void**>(&face))) << GuidText(iid).c_str();
        comkit::ComPtr<IUnknown> back;
        face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back));
        EXPECT_EQ(identity.Get(), back.Get());
    }
}

TEST(ModuleObjectTest, CreatedByProgIdTheFacesAnswerTheirDirectCalls)
{
    comkit::ComPtr<IUnknown> control;
    // Goes through the registry from ProgID to class to module path, so it depends on the
    // registration that the first fixture restores.
    ASSERT_EQ(S_OK, control.CreateInstance(kProgId));
    CheckFaces(control.Get());
}

TEST(ModuleObjectTest, AggregatedTheFacesAnswerForTheOuterObject)
{
    CLSID clsid{};
    ASSERT_EQ(S_OK, ::CLSIDFromProgID(kProgId, &clsid));
    COuter outer;
    // COM allows an aggregate to be created only with a request for IUnknown. The result goes
    // straight into outer.inner, after which the outer object can answer for the other interfaces.
    ASSERT_EQ(S_OK, ::CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&outer.inner)));
    CheckFaces(&outer);
    // An aggregate does not hand out its inner interfaces unless asked for IUnknown.
    comkit::ComPtr<IOleObject> object;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, ::CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                                        reinterpret_cast<void**>(&object)));
    // Releases the inner object while the outer one is still complete, since the inner one may
    // call it during its own end.
    outer.inner = nullptr;
}

// Once the frame has the module's class object, the module keeps the libraries its interfaces cross apartments
// through loaded for good (docs/DESIGN.md, "Wine's cache of loaded type libraries"): the frame's, its own and
// stdole2. Seen from a fresh frame's process: in this one the libraries may be held by others already.
TEST(ModuleObjectTest, KeepsTheTypeLibrariesOfItsInterfacesLoaded)
{
    bench::ExpectTheServerHoldsItsTypeLibraries("KavorOffline.UICtrl");
}

TEST(ModuleObjectTest, CanUnloadOnlyAfterTheLastObject)
{
    // This reference keeps the DLL mapped, and the two function pointers valid, even if COM drops
    // its own reference to the module meanwhile. The FreeLibrary at the end balances it.
    HMODULE module = ::LoadLibraryW(ModulePath().c_str());
    ASSERT_NE(nullptr, module);
    using CanUnload = HRESULT(WINAPI*)();
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(::GetProcAddress(module, "DllCanUnloadNow")));
    auto getClass =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(::GetProcAddress(module, "DllGetClassObject")));
    ASSERT_TRUE(canUnload && getClass);
    ::CoFreeUnusedLibraries();
    // The answer covers the whole module, so objects left by earlier tests would spoil the checks
    // below. Waiting for them first gives a known starting point.
    EXPECT_TRUE(testkit::WaitUntilModuleCanUnload(kModuleDll, "the end of the earlier tests' objects"));
    {
        comkit::ComPtr<IClassFactory> factory;
        // Calls the export directly, so COM holds no class object of its own and the references
        // counted are the ones this block owns.
        ASSERT_EQ(S_OK, getClass(CLSID_UICtrl, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
        // A class object alone must keep the module loaded.
        EXPECT_EQ(S_FALSE, canUnload());
        comkit::ComPtr<IUnknown> first, second;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)));
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)));
        // With the factory gone, the two objects alone must hold the module; releasing one of them
        // is not enough.
        factory = nullptr;
        EXPECT_EQ(S_FALSE, canUnload());
        first = nullptr;
        EXPECT_EQ(S_FALSE, canUnload());
    }
    // The second object is released as the block closes, so from here the module must become free
    // to unload.
    EXPECT_TRUE(testkit::WaitUntilModuleCanUnload(kModuleDll, "the end of the last object"));
    ::FreeLibrary(module);
}

}  // namespace
