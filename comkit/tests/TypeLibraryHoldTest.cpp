// The hold on type libraries (comkit::HoldTypeLibraries): a registered library stays loaded for good, and each
// library is tried once, so that a server in a process where one of its libraries is not registered does not
// load the others again on every class object it hands out.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "comkit/comkit.h"

namespace {

using comkit::ComPtr;

// A type library of the test's own: a fresh LIBID in a file of the temporary folder, nothing else in the process
// has loaded it. Registered when the test says so; the registration and the file go with the object.
class FreshTypeLibrary {
public:
    FreshTypeLibrary()
    {
        wchar_t folder[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, folder);
        ::CoCreateGuid(&libid_);
        path_ = std::wstring(folder) + L"kit-hold-" + comkit::GuidText(libid_) + L".tlb";
        ComPtr<ICreateTypeLib2> library;
        created_ = SUCCEEDED(::CreateTypeLib2(comkit::kBuildSysKind, path_.c_str(), &library)) &&
                   SUCCEEDED(library->SetGuid(libid_)) && SUCCEEDED(library->SetVersion(1, 0)) &&
                   SUCCEEDED(library->SetLcid(LOCALE_NEUTRAL)) &&
                   SUCCEEDED(library->SetName(const_cast<LPOLESTR>(L"KitHoldLib"))) &&
                   SUCCEEDED(library->SaveAllChanges());
    }
    ~FreshTypeLibrary()
    {
        if (registered_) ::UnRegisterTypeLib(libid_, 1, 0, LOCALE_NEUTRAL, comkit::kBuildSysKind);
        ::DeleteFileW(path_.c_str());
    }
    FreshTypeLibrary(const FreshTypeLibrary&) = delete;
    FreshTypeLibrary& operator=(const FreshTypeLibrary&) = delete;

    bool Created() const { return created_; }
    bool Register()
    {
        ComPtr<ITypeLib> library;
        registered_ = SUCCEEDED(::LoadTypeLibEx(path_.c_str(), REGKIND_REGISTER, &library));
        return registered_;
    }
    comkit::TypeLibraryId Id() const { return {&libid_, 1, 0}; }
    // The references that stay once this count's own is let go: 0 when nobody keeps the library loaded.
    ULONG References() const
    {
        ITypeLib* library = nullptr;
        if (FAILED(::LoadRegTypeLib(libid_, 1, 0, LOCALE_NEUTRAL, &library))) return ~0u;
        return library->Release();
    }

private:
    GUID libid_ = GUID_NULL;
    std::wstring path_;
    bool created_ = false;
    bool registered_ = false;
};

TEST(TypeLibraryHold, KeepsARegisteredLibraryLoadedWithOneReferenceHoweverOftenAsked)
{
    FreshTypeLibrary library;
    ASSERT_TRUE(library.Created());
    ASSERT_TRUE(library.Register());
    ASSERT_EQ(0u, library.References());

    comkit::HoldTypeLibraries({library.Id()});
    EXPECT_EQ(1u, library.References());
    comkit::HoldTypeLibraries({library.Id()});
    EXPECT_EQ(1u, library.References());
}

TEST(TypeLibraryHold, TriesALibraryThatIsNotRegisteredOnlyOnce)
{
    FreshTypeLibrary library;
    ASSERT_TRUE(library.Created());
    comkit::HoldTypeLibraries({library.Id()});

    // Registered later, it is not loaded again: the first call was its only try.
    ASSERT_TRUE(library.Register());
    comkit::HoldTypeLibraries({library.Id()});
    EXPECT_EQ(0u, library.References());
}

}  // namespace
