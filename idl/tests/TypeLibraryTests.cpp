// The generated type libraries against the frame's interfaces: ids, method order, argument counts, dual and
// oleautomation flags, and their registration.

#include "FrameTypeLibraries.h"

#include "corlane_satellite.h"
#include "corlane_services.h"
#include "fdt100.h"
#include "lumaro_observe.h"
#include "lumaro_satellite.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Method
{
    const char* name;
    int parameters;  // including a trailing [out, retval]
};

struct ExpectedInterface
{
    const wchar_t* file;
    const IID* iid;
    const char* name;
    std::vector<Method> methods;  // in slot order, the first at slot 7
};

const std::vector<ExpectedInterface>& Expected()
{
    static const std::vector<ExpectedInterface> table = {
        // FDT: the DTM object
        {L"fdt100.tlb", &IID_IDtm, "IDtm",
         {{"Environment", 3}, {"InitNew", 2}, {"Config", 2}, {"SetCommunication", 2}, {"PrepareToRelease", 1},
          {"PrepareToReleaseCommunication", 1}, {"ReleaseCommunication", 1}, {"PrepareToDelete", 1},
          {"SetLanguage", 2}, {"GetFunctions", 2}, {"InvokeFunctionRequest", 3}, {"PrivateDialogEnabled", 2}}},
        {L"fdt100.tlb", &IID_IDtmActiveXInformation, "IDtmActiveXInformation",
         {{"GetActiveXGuid", 2}, {"GetActiveXProgId", 2}}},
        {L"fdt100.tlb", &IID_IDtmInformation, "IDtmInformation", {{"GetInformation", 1}}},
        {L"fdt100.tlb", &IID_IDtmInformation2, "IDtmInformation2", {{"GetDeviceIdentificationInformation", 3}}},
        {L"fdt100.tlb", &IID_IDtmParameter, "IDtmParameter", {{"GetParameters", 2}, {"SetParameters", 3}}},
        {L"fdt100.tlb", &IID_IDtmOnlineParameter, "IDtmOnlineParameter",
         {{"Cancel", 2}, {"DownloadRequest", 3}, {"UploadRequest", 3}}},
        {L"fdt100.tlb", &IID_IDtmChannel, "IDtmChannel", {{"GetChannels", 1}}},
        {L"fdt100.tlb", &IID_IDtmDocumentation, "IDtmDocumentation", {{"GetDocumentation", 2}}},
        {L"fdt100.tlb", &IID_IFdtEvents, "IFdtEvents",
         {{"OnChildParameterChanged", 1}, {"OnParameterChanged", 2}, {"OnLockDataSet", 2}, {"OnUnlockDataSet", 3}}},
        {L"fdt100.tlb", &IID_IFdtCommunicationEvents, "IFdtCommunicationEvents",
         {{"OnAbort", 1}, {"OnConnectResponse", 2}, {"OnDisconnectResponse", 2}, {"OnTransactionResponse", 2}}},
        {L"fdt100.tlb", &IID_IFdtCommunicationEvents2, "IFdtCommunicationEvents2", {{"OnConnectResponse2", 3}}},
        // FDT: the frame
        {L"fdt100.tlb", &IID_IFdtContainer, "IFdtContainer",
         {{"SaveRequest", 2}, {"LockDataSet", 2}, {"UnlockDataSet", 2}, {"GetXMLSchemaPath", 1}}},
        {L"fdt100.tlb", &IID_IFdtCommunication, "IFdtCommunication",
         {{"Abort", 1}, {"ConnectRequest", 5}, {"DisconnectRequest", 3}, {"TransactionRequest", 3},
          {"GetSupportedProtocols", 1}, {"SequenceBegin", 2}, {"SequenceStart", 2}, {"SequenceEnd", 2}}},
        {L"fdt100.tlb", &IID_IDtmEvents, "IDtmEvents",
         {{"OnParameterChanged", 2}, {"OnErrorMessage", 2}, {"OnProgress", 4}, {"OnUploadFinished", 2},
          {"OnDownloadFinished", 2}, {"OnApplicationClosed", 1}, {"OnFunctionChanged", 1},
          {"OnChannelFunctionChanged", 2}, {"OnPrint", 2}, {"OnNavigation", 2}, {"OnOnlineStateChanged", 2},
          {"OnPreparedToRelease", 1}, {"OnPreparedToReleaseCommunication", 1}, {"OnInvokedFunctionFinished", 2},
          {"OnScanResponse", 2}}},
        {L"fdt100.tlb", &IID_IDtmEvents2, "IDtmEvents2", {{"OnStateChanged", 2}}},
        {L"fdt100.tlb", &IID_IDtmAuditTrailEvents, "IDtmAuditTrailEvents",
         {{"OnStartTransaction", 2}, {"OnAuditTrailEvent", 2}, {"OnEndTransaction", 2}}},
        {L"fdt100.tlb", &IID_IDtmScanEvents, "IDtmScanEvents", {{"OnScanResponse", 2}}},
        {L"fdt100.tlb", &IID_IFdtExplorerView, "IFdtExplorerView",
         {{"ExplorerViewRequest1", 2}, {"ExplorerViewReserved", 2}, {"ExplorerViewRequest3", 2},
          {"ExplorerViewRequest2", 2}}},
        {L"fdt100.tlb", &IID_IFdtActiveX, "IFdtActiveX",
         {{"OpenActiveXControlRequest", 3}, {"CloseActiveXControlRequest", 2}}},
        {L"fdt100.tlb", &IID_IFdtTopology, "IFdtTopology",
         {{"GetParentNodes", 2}, {"GetChildNodes", 3}, {"CreateChild", 3}, {"DeleteChild", 3},
          {"GetDtmForSystemTag", 2}, {"GetDtmInfoList", 2}, {"MoveChild", 3}, {"ReleaseDtmForSystemTag", 2}}},
        {L"fdt100.tlb", &IID_IFdtDialog, "IFdtDialog", {{"UserDialog", 3}}},
        // FDT: controls and channels
        {L"fdt100.tlb", &IID_IDtmActiveXControl, "IDtmActiveXControl", {{"Init", 4}, {"PrepareToRelease", 1}}},
        {L"fdt100.tlb", &IID_IFdtChannel, "IFdtChannel",
         {{"GetChannelPath", 1}, {"GetChannelParameters", 3}, {"SetChannelParameters", 4}}},
        {L"fdt100.tlb", &IID_IFdtChannelSubTopology, "IFdtChannelSubTopology",
         {{"ScanRequest", 2}, {"ValidateAddChild", 2}, {"ValidateRemoveChild", 2}, {"OnAddChild", 1},
          {"OnRemoveChild", 1}}},
        {L"fdt100.tlb", &IID_IFdtChannelSubTopology2, "IFdtChannelSubTopology2", {{"SetChildrenAddresses", 2}}},
        {L"fdt100.tlb", &IID_IFdtFunctionBlockData, "IFdtFunctionBlockData",
         {{"SetFailSafeData", 2}, {"GetFailSafeData", 2}}},
        {L"fdt100.tlb", &IID_IFdtChannelScan, "IFdtChannelScan", {{"ScanRequest", 3}, {"CancelAction", 2}}},
        // Corlane satellite: channel collection
        {L"corlane_satellite.tlb", &IID_IChannelCollection, "IChannelCollection", {{"Item", 2}, {"Count", 1}}},
        {L"corlane_satellite.tlb", &IID_IChannelCollectionAdministration, "IChannelCollectionAdministration",
         {{"AddChannel", 2}, {"RemoveAll", 0}}},
        // Corlane satellite: VUZERAZODUVEROZE_01Diz
        {L"corlane_services.tlb", &IID_IDTMBaseServices, "IDTMBaseServices",
         {{"CloseRequest", 1}, {"GetText", 2}, {"LockDataSet", 1}, {"UnlockDataSet", 1}, {"GetVersionInfo", 1},
          {"GetDTMInfo", 1}, {"GetItem", 2}, {"SetItem", 3}, {"RegisterActiveXControl", 5},
          {"UnregisterActiveXControl", 3}}},
        {L"corlane_services.tlb", &IID_IChannelConfiguration, "IChannelConfiguration",
         {{"SetParameterXML", 1}, {"GetParameterXML", 1}, {"IsChannelProtected", 1}, {"GetChannelKind", 1},
          {"GetChannelId", 1}, {"SetChannelId", 1}, {"GetChannelTag", 1}, {"SetChannelTag", 1},
          {"GetSupportedProtocolsXML", 1}, {"AddSupportedProtocol", 2}, {"ReservedOperation1", 1},
          {"ReservedOperation2", 1}}},
        {L"corlane_services.tlb", &IID_IActiveXControlRegistration, "IActiveXControlRegistration",
         {{"RegisterActiveXControl", 5}, {"UnregisterActiveXControl", 3}}},
        {L"corlane_services.tlb", &IID_IDtmServicesEx, "IDtmServicesEx",
         {{"GetText", 2}, {"Reserved2", 0}, {"Reserved3", 0}, {"Reserved4", 0}, {"Reserved5", 0},
          {"Reserved6", 0}, {"Reserved7", 0}, {"GetDTMInfo", 1}}},
        // Lumaro satellite
        {L"lumaro_satellite.tlb", &IID_IUpdateUI, "IUpdateUI", {{"UpdateUI", 2}}},
        {L"lumaro_satellite.tlb", &IID_IParameterAccess, "IParameterAccess",
         {{"GetLayoutDescription", 3}, {"GetViewData", 4}, {"GetViewDataForControls", 3},
          {"GetParameterDescription", 4}, {"SetEngineeringValue", 4}, {"EnqueueEditSessionAction", 5},
          {"EnqueueEditSessionCommand", 5}, {"CancelEditSessionActions", 3}, {"CancelEditSessionCommands", 3},
          {"ManageEditSession", 4}, {"GetFunctionId", 2}, {"GetViewLayoutDescription", 4}}},
        {L"lumaro_satellite.tlb", &IID_IUserInteraction, "IUserInteraction", {{"ShowMessage", 3}, {"AskUser", 6}}},
        {L"lumaro_satellite.tlb", &IID_IMethodInteraction, "IMethodInteraction",
         {{"StartMethod", 3}, {"AbortMethod", 2}, {"SetMethodResponse", 2}}},
        // Lumaro observe satellite
        {L"lumaro_observe.tlb", &IID_IObserveUIAccess, "IObserveUIAccess", {{"GetObservedParameters", 1}}},
    };
    return table;
}

std::string Narrow(const wchar_t* text)
{
    std::string result;
    for (; text && *text; ++text)
        result += static_cast<char>(*text);
    return result;
}

std::string GuidText(const GUID& guid)
{
    wchar_t text[64] = {};
    StringFromGUID2(guid, text, 64);
    return Narrow(text);
}

std::wstring WideGuidText(const GUID& guid)
{
    wchar_t text[64] = {};
    StringFromGUID2(guid, text, 64);
    return text;
}

class TypeLibraryFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    ITypeLib* Load(const wchar_t* file)
    {
        auto found = libraries_.find(file);
        if (found != libraries_.end())
            return found->second;
        std::wstring path = FrameTypeLibraryFolderOfProcess() + L"\\" + file;
        ITypeLib* library = nullptr;
        HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
        EXPECT_EQ(S_OK, hr) << Narrow(file);
        libraries_[file] = library;
        return library;
    }

    void TearDown() override
    {
        for (auto& entry : libraries_)
            if (entry.second)
                entry.second->Release();
        libraries_.clear();
    }

    std::map<std::wstring, ITypeLib*> libraries_;
};

TEST_F(TypeLibraryFiles, EachLibraryHasItsIdVersionAndName)
{
    for (const FrameTypeLibrary& expected : FrameTypeLibraries())
    {
        SCOPED_TRACE(Narrow(expected.fileName));
        ITypeLib* library = Load(expected.fileName);
        ASSERT_NE(nullptr, library);
        TLIBATTR* attributes = nullptr;
        ASSERT_EQ(S_OK, library->GetLibAttr(&attributes));
        EXPECT_EQ(GuidText(*expected.libraryId), GuidText(attributes->guid));
        EXPECT_EQ(expected.majorVersion, attributes->wMajorVerNum);
        EXPECT_EQ(expected.minorVersion, attributes->wMinorVerNum);
        EXPECT_EQ(SYS_WIN32, attributes->syskind);
        library->ReleaseTLibAttr(attributes);

        BSTR name = nullptr;
        ASSERT_EQ(S_OK, library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr));
        EXPECT_EQ(Narrow(expected.name), Narrow(name));
        SysFreeString(name);
    }
    // The ids the frame's components are known by.
    EXPECT_EQ("{036D1471-387B-11D4-86E1-00E0987270B9}", GuidText(LIBID_Fdt100));
    EXPECT_EQ("{DD211953-899F-40E4-AD06-8E63E0C6F43E}", GuidText(LIBID_LUMAROSATELLITELib));
}

// Every interface: the id, the name, dual and oleautomation, derived from IDispatch, and its methods in slot order
// with their dispatch ids and argument counts.
TEST_F(TypeLibraryFiles, InterfacesHaveTheirIdsAndMethodsInSlotOrder)
{
    for (const ExpectedInterface& expected : Expected())
    {
        SCOPED_TRACE(expected.name);
        ITypeLib* library = Load(expected.file);
        ASSERT_NE(nullptr, library);

        ITypeInfo* dispatchInfo = nullptr;
        ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(*expected.iid, &dispatchInfo)) << GuidText(*expected.iid);
        BSTR name = nullptr;
        ASSERT_EQ(S_OK, dispatchInfo->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
        EXPECT_EQ(expected.name, Narrow(name));
        SysFreeString(name);

        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(S_OK, dispatchInfo->GetTypeAttr(&attributes));
        EXPECT_EQ(TKIND_DISPATCH, attributes->typekind);
        EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
        dispatchInfo->ReleaseTypeAttr(attributes);

        // The vtable side of the dual interface.
        HREFTYPE vtableRef = 0;
        ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeOfImplType(-1, &vtableRef));
        ITypeInfo* info = nullptr;
        ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeInfo(vtableRef, &info));
        dispatchInfo->Release();

        ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
        EXPECT_EQ(TKIND_INTERFACE, attributes->typekind);
        EXPECT_EQ(GuidText(*expected.iid), GuidText(attributes->guid));
        EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
        EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
        EXPECT_EQ(1, attributes->cImplTypes);
        EXPECT_EQ(expected.methods.size(), static_cast<size_t>(attributes->cFuncs));
        WORD functionCount = attributes->cFuncs;
        info->ReleaseTypeAttr(attributes);

        HREFTYPE baseRef = 0;
        ITypeInfo* base = nullptr;
        ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(0, &baseRef));
        ASSERT_EQ(S_OK, info->GetRefTypeInfo(baseRef, &base));
        TYPEATTR* baseAttributes = nullptr;
        ASSERT_EQ(S_OK, base->GetTypeAttr(&baseAttributes));
        EXPECT_EQ(GuidText(IID_IDispatch), GuidText(baseAttributes->guid));
        base->ReleaseTypeAttr(baseAttributes);
        base->Release();

        for (WORD i = 0; i < functionCount && i < expected.methods.size(); ++i)
        {
            const Method& method = expected.methods[i];
            SCOPED_TRACE(method.name);
            FUNCDESC* function = nullptr;
            ASSERT_EQ(S_OK, info->GetFuncDesc(i, &function));
            BSTR functionName = nullptr;
            ASSERT_EQ(S_OK, info->GetDocumentation(function->memid, &functionName, nullptr, nullptr, nullptr));
            EXPECT_EQ(method.name, Narrow(functionName));
            SysFreeString(functionName);
            EXPECT_EQ(static_cast<MEMBERID>(i + 1), function->memid);
            EXPECT_EQ(static_cast<int>((7 + i) * sizeof(void*)), function->oVft);
            EXPECT_EQ(method.parameters, function->cParams);
            EXPECT_EQ(FUNC_PUREVIRTUAL, function->funckind);
            EXPECT_EQ(VT_HRESULT, function->elemdescFunc.tdesc.vt);
            info->ReleaseFuncDesc(function);
        }
        info->Release();
    }
}

// Nothing in a library that the table does not know: every interface of every file is checked above.
TEST_F(TypeLibraryFiles, LibrariesHoldOnlyTheCheckedInterfaces)
{
    std::map<std::wstring, size_t> perFile;
    for (const ExpectedInterface& expected : Expected())
        ++perFile[expected.file];

    for (const FrameTypeLibrary& library : FrameTypeLibraries())
    {
        SCOPED_TRACE(Narrow(library.fileName));
        ITypeLib* typeLibrary = Load(library.fileName);
        ASSERT_NE(nullptr, typeLibrary);
        size_t interfaces = 0;
        size_t classes = 0;
        for (UINT i = 0; i < typeLibrary->GetTypeInfoCount(); ++i)
        {
            TYPEKIND kind = TKIND_MAX;
            ASSERT_EQ(S_OK, typeLibrary->GetTypeInfoType(i, &kind));
            if (kind == TKIND_DISPATCH || kind == TKIND_INTERFACE)
                ++interfaces;
            else if (kind == TKIND_COCLASS)
                ++classes;
        }
        EXPECT_EQ(perFile[library.fileName], interfaces);
        EXPECT_EQ(library.libraryId == &LIBID_CorlaneSatellite_01 ? 1u : 0u, classes);
    }
}

TEST_F(TypeLibraryFiles, ChannelCollectionClassOffersBothCollectionInterfaces)
{
    ITypeLib* library = Load(L"corlane_satellite.tlb");
    ASSERT_NE(nullptr, library);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(CLSID_ChannelCollection, &info));
    EXPECT_EQ("{1F876E6A-6836-4A46-A725-71C7CC9E8772}", GuidText(CLSID_ChannelCollection));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
    EXPECT_EQ(TKIND_COCLASS, attributes->typekind);
    ASSERT_EQ(2, attributes->cImplTypes);
    info->ReleaseTypeAttr(attributes);

    const IID* expected[] = {&IID_IChannelCollection, &IID_IChannelCollectionAdministration};
    for (UINT i = 0; i < 2; ++i)
    {
        HREFTYPE ref = 0;
        ITypeInfo* implemented = nullptr;
        ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(i, &ref));
        ASSERT_EQ(S_OK, info->GetRefTypeInfo(ref, &implemented));
        TYPEATTR* implementedAttributes = nullptr;
        ASSERT_EQ(S_OK, implemented->GetTypeAttr(&implementedAttributes));
        EXPECT_EQ(GuidText(*expected[i]), GuidText(implementedAttributes->guid));
        implemented->ReleaseTypeAttr(implementedAttributes);
        implemented->Release();
    }
    int flags = 0;
    ASSERT_EQ(S_OK, info->GetImplTypeFlags(0, &flags));
    EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
    info->Release();
}

// ---------------------------------------------------------------------------------------------------------------
// Registration. The test redirects HKEY_CLASSES_ROOT of this process to a private key, so that removing the
// registration cannot disturb other tests that run in the same prefix at the same time.

bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring VersionKey(const FrameTypeLibrary& library)
{
    wchar_t text[32] = {};
    wsprintfW(text, L"%x.%x", library.majorVersion, library.minorVersion);
    return text;
}

class TypeLibraryRegistration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        RegDeleteTreeW(HKEY_CURRENT_USER, kPrivateRoot);
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kPrivateRoot, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &privateRoot_, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, privateRoot_));
    }

    void TearDown() override
    {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (privateRoot_)
            RegCloseKey(privateRoot_);
        RegDeleteTreeW(HKEY_CURRENT_USER, kPrivateRoot);
        CoUninitialize();
    }

    static constexpr const wchar_t* kPrivateRoot = L"Software\\KavorTests\\IdlRegistrationClasses";
    HKEY privateRoot_ = nullptr;
};

TEST_F(TypeLibraryRegistration, RegisterWritesLibrariesAndInterfacesAndUnregisterRemovesThem)
{
    ASSERT_FALSE(KeyExists(L"TypeLib\\" + WideGuidText(LIBID_Fdt100)));

    ASSERT_EQ(S_OK, RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess()));
    ASSERT_EQ(S_OK, RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess())) << "registering twice";

    // The registration went to this test's private classes key, not to the prefix's.
    HKEY written = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(privateRoot_, (L"TypeLib\\" + WideGuidText(LIBID_Fdt100)).c_str(), 0,
                                           KEY_READ, &written));
    RegCloseKey(written);

    for (const FrameTypeLibrary& library : FrameTypeLibraries())
    {
        SCOPED_TRACE(Narrow(library.fileName));
        std::wstring libraryKey = L"TypeLib\\" + WideGuidText(*library.libraryId) + L"\\" + VersionKey(library);
        EXPECT_TRUE(KeyExists(libraryKey + L"\\0\\win32"));
        ITypeLib* loaded = nullptr;
        EXPECT_EQ(S_OK, LoadRegTypeLib(*library.libraryId, library.majorVersion, library.minorVersion,
                                       LOCALE_NEUTRAL, &loaded));
        if (loaded)
            loaded->Release();
    }
    // Every interface is marshalled by the type-library marshaller.
    for (const ExpectedInterface& expected : Expected())
    {
        SCOPED_TRACE(expected.name);
        std::wstring interfaceKey = L"Interface\\" + WideGuidText(*expected.iid);
        EXPECT_TRUE(KeyExists(interfaceKey + L"\\ProxyStubClsid32"));
        EXPECT_TRUE(KeyExists(interfaceKey + L"\\TypeLib"));
    }

    ASSERT_EQ(S_OK, UnregisterFrameTypeLibraries());
    for (const FrameTypeLibrary& library : FrameTypeLibraries())
    {
        SCOPED_TRACE(Narrow(library.fileName));
        EXPECT_FALSE(KeyExists(L"TypeLib\\" + WideGuidText(*library.libraryId) + L"\\" + VersionKey(library)));
        ITypeLib* loaded = nullptr;
        EXPECT_NE(S_OK, LoadRegTypeLib(*library.libraryId, library.majorVersion, library.minorVersion,
                                       LOCALE_NEUTRAL, &loaded));
        if (loaded)
            loaded->Release();
    }
    for (const ExpectedInterface& expected : Expected())
    {
        SCOPED_TRACE(expected.name);
        EXPECT_FALSE(KeyExists(L"Interface\\" + WideGuidText(*expected.iid)));
    }
    EXPECT_EQ(S_OK, UnregisterFrameTypeLibraries()) << "unregistering what is not registered";
}

TEST_F(TypeLibraryRegistration, MissingFileIsReported)
{
    EXPECT_TRUE(FAILED(RegisterFrameTypeLibraries(L"C:\\no-such-folder")));
    EXPECT_FALSE(KeyExists(L"TypeLib\\" + WideGuidText(LIBID_Fdt100)));
}

}  // namespace
