// The generated type libraries against the frame's interfaces: ids, method order, argument types, dual and
// oleautomation flags, and their registration.

#include "FrameTypeLibraries.h"
#include "comkit/SysKind.h"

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

// A method as "Name(argument, ...)": each argument is its type, preceded by "out", "inout" or "retval" for the
// pointer arguments that are not plain inputs.
struct ExpectedInterface
{
    // Ties each row to the other tables: the file is the key for Load and for the count per file,
    // the name is the key into LiteralIids and also the name expected inside the library.
    const wchar_t* file;
    const IID* iid;
    const char* name;
    std::vector<std::string> methods;  // in slot order, the first at slot 7
};

// The interface ids the frame's components are known by, typed out here so that a wrong id in an IDL file
// (from which the header's constants come too) does not go unseen.
const std::map<std::string, std::string>& LiteralIids()
{
    // The texts are compared character by character with what StringFromGUID2 writes, so they need
    // its form: braces, hyphens and capital hexadecimal digits. A lower-case digit would fail
    // although the id is the same.
    static const std::map<std::string, std::string> ids = {
        {"IDtm", "{036D1481-387B-11D4-86E1-00E0987270B9}"},
        {"IDtmActiveXInformation", "{036D1480-387B-11D4-86E1-00E0987270B9}"},
        {"IDtmInformation", "{036D147F-387B-11D4-86E1-00E0987270B9}"},
        {"IDtmInformation2", "{C2934CC6-B72D-4611-890F-1C6531D1F8EB}"},
        {"IDtmParameter", "{036D147D-387B-11D4-86E1-00E0987270B9}"},
        {"IDtmOnlineParameter", "{036D1483-387B-11D4-86E1-00E0987270B9}"},
        {"IDtmChannel", "{036D1489-387B-11D4-86E1-00E0987270B9}"},
        {"IDtmDocumentation", "{036D147C-387B-11D4-86E1-00E0987270B9}"},
        {"IFdtEvents", "{036D1478-387B-11D4-86E1-00E0987270B9}"},
        {"IFdtCommunicationEvents", "{036D1485-387B-11D4-86E1-00E0987270B9}"},
        {"IFdtCommunicationEvents2", "{7A0AEF6A-A9E7-4673-8F45-01B8AC28F55D}"},
        {"IFdtContainer", "{036D1487-387B-11D4-86E1-00E0987270B9}"},
        {"IFdtCommunication", "{039ECFC4-9CA8-44E6-944D-B37F288A34D8}"},
        {"IDtmEvents", "{F15BA42E-BBF1-42ED-8009-7F664A002CFB}"},
        {"IDtmEvents2", "{494FFD2B-6E58-4E42-80DB-85EBDF6E2CF5}"},
        {"IDtmAuditTrailEvents", "{036D1479-387B-11D4-86E1-00E0987270B9}"},
        {"IDtmScanEvents", "{515590B9-5177-474A-9310-708A3E785B2B}"},
        {"IFdtExplorerView", "{2357691C-E69A-4E0A-A8AA-EB7F1D080CEF}"},
        {"IFdtActiveX", "{5959F485-2C51-4A55-80A7-DD3C45D8BAF2}"},
        {"IFdtTopology", "{036D147A-387B-11D4-86E1-00E0987270B9}"},
        {"IFdtDialog", "{15C19931-6161-11D4-A0A9-005004011A04}"},
        {"IDtmActiveXControl", "{036D1486-387B-11D4-86E1-00E0987270B9}"},
        {"IFdtChannel", "{036D1488-387B-11D4-86E1-00E0987270B9}"},
        {"IFdtChannelSubTopology", "{036D1484-387B-11D4-86E1-00E0987270B9}"},
        {"IFdtChannelSubTopology2", "{6359FBF1-D373-4202-90E8-E696C37739D4}"},
        {"IFdtFunctionBlockData", "{036D1475-387B-11D4-86E1-00E0987270B9}"},
        {"IFdtChannelScan", "{64A4310D-F9EE-411D-B4F9-51D3360DF359}"},
        {"IChannelCollection", "{E4F31A10-45BF-11D4-BBB3-0060080993FF}"},
        {"IChannelCollectionAdministration", "{230EF792-64B5-4769-8777-704D4C9E8265}"},
        {"IDTMBaseServices", "{70EBB744-50D3-41DE-A132-2E4A967D6B4A}"},
        {"IChannelConfiguration", "{1FDCA682-BC31-4637-8A27-A7A143D008E4}"},
        {"IActiveXControlRegistration", "{EB452898-962E-4299-BFC4-98F4C258DF3D}"},
        {"IDtmServicesEx", "{6563A3BC-9DCE-4D6C-8435-B9C4932192A7}"},
        {"IUpdateUI", "{B8464836-297A-4AD8-9862-E5A5B78FBB18}"},
        {"IParameterAccess", "{DA3367B7-D428-4EC1-B193-ADE5705DCC33}"},
        {"IUserInteraction", "{784AD341-6D8D-40BE-8D35-60954412B711}"},
        {"IMethodInteraction", "{71CBCEDA-2813-4B89-A42A-5C6A45A381AF}"},
        {"IObserveUIAccess", "{E8647FB8-7ACD-4BAB-AB1D-3D625A3C2BE0}"},
    };
    return ids;
}

// An interface without an entry yields a text that can never equal an id, so the comparison fails
// and its message names the interface: for a name X it reads "(no literal id for X)".
std::string LiteralIid(const char* name)
{
    auto found = LiteralIids().find(name);
    return found == LiteralIids().end() ? std::string("(no literal id for ") + name + ")" : found->second;
}

const std::vector<ExpectedInterface>& Expected()
{
    // A new interface needs a row here and an entry in LiteralIids, otherwise the tests of ids and
    // of counts fail. The methods stand in vtable order, not in the order their names suggest: in
    // IFdtExplorerView, ExplorerViewRequest3 comes before ExplorerViewRequest2. Sorting them would
    // describe another interface, because both the slot and the dispatch id are derived from the
    // position. The texts must match Signature to the character, including the space after each
    // comma.
    static const std::vector<ExpectedInterface> table = {
        // FDT: the DTM object
        {L"fdt100.tlb", &IID_IDtm, "IDtm",
         {"Environment(BSTR, IFdtContainer*, retval VARIANT_BOOL*)", "InitNew(BSTR, retval VARIANT_BOOL*)",
          "Config(BSTR, retval VARIANT_BOOL*)", "SetCommunication(IFdtCommunication*, retval VARIANT_BOOL*)",
          "PrepareToRelease(retval VARIANT_BOOL*)", "PrepareToReleaseCommunication(retval VARIANT_BOOL*)",
          "ReleaseCommunication(retval VARIANT_BOOL*)", "PrepareToDelete(retval VARIANT_BOOL*)",
          "SetLanguage(long, retval VARIANT_BOOL*)", "GetFunctions(BSTR, retval BSTR*)",
          "InvokeFunctionRequest(BSTR, BSTR, retval VARIANT_BOOL*)",
          "PrivateDialogEnabled(VARIANT_BOOL, retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IDtmActiveXInformation, "IDtmActiveXInformation",
         {"GetActiveXGuid(BSTR, retval BSTR*)", "GetActiveXProgId(BSTR, retval BSTR*)"}},
        {L"fdt100.tlb", &IID_IDtmInformation, "IDtmInformation", {"GetInformation(retval BSTR*)"}},
        {L"fdt100.tlb", &IID_IDtmInformation2, "IDtmInformation2",
         {"GetDeviceIdentificationInformation(BSTR, BSTR, retval BSTR*)"}},
        {L"fdt100.tlb", &IID_IDtmParameter, "IDtmParameter",
         {"GetParameters(BSTR, retval BSTR*)", "SetParameters(BSTR, BSTR, retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IDtmOnlineParameter, "IDtmOnlineParameter",
         {"Cancel(BSTR, retval VARIANT_BOOL*)", "DownloadRequest(BSTR, BSTR, retval VARIANT_BOOL*)",
          "UploadRequest(BSTR, BSTR, retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IDtmChannel, "IDtmChannel", {"GetChannels(retval IDispatch**)"}},
        {L"fdt100.tlb", &IID_IDtmDocumentation, "IDtmDocumentation", {"GetDocumentation(BSTR, retval BSTR*)"}},
        {L"fdt100.tlb", &IID_IFdtEvents, "IFdtEvents",
         {"OnChildParameterChanged(BSTR)", "OnParameterChanged(BSTR, BSTR)", "OnLockDataSet(BSTR, BSTR)",
          "OnUnlockDataSet(BSTR, BSTR, retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IFdtCommunicationEvents, "IFdtCommunicationEvents",
         {"OnAbort(BSTR)", "OnConnectResponse(BSTR, BSTR)", "OnDisconnectResponse(BSTR, BSTR)",
          "OnTransactionResponse(BSTR, BSTR)"}},
        {L"fdt100.tlb", &IID_IFdtCommunicationEvents2, "IFdtCommunicationEvents2",
         {"OnConnectResponse2(BSTR, BSTR, BSTR)"}},
        // FDT: the frame
        {L"fdt100.tlb", &IID_IFdtContainer, "IFdtContainer",
         {"SaveRequest(BSTR, retval VARIANT_BOOL*)", "LockDataSet(BSTR, retval VARIANT_BOOL*)",
          "UnlockDataSet(BSTR, retval VARIANT_BOOL*)", "GetXMLSchemaPath(retval BSTR*)"}},
        {L"fdt100.tlb", &IID_IFdtCommunication, "IFdtCommunication",
         {"Abort(BSTR)", "ConnectRequest(IFdtCommunicationEvents*, BSTR, BSTR, BSTR, retval VARIANT_BOOL*)",
          "DisconnectRequest(BSTR, BSTR, retval VARIANT_BOOL*)", "TransactionRequest(BSTR, BSTR, retval VARIANT_BOOL*)",
          "GetSupportedProtocols(retval BSTR*)", "SequenceBegin(BSTR, retval VARIANT_BOOL*)",
          "SequenceStart(BSTR, retval VARIANT_BOOL*)", "SequenceEnd(BSTR, retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IDtmEvents, "IDtmEvents",
         {"OnParameterChanged(BSTR, BSTR)", "OnErrorMessage(BSTR, BSTR)",
          "OnProgress(BSTR, BSTR, long, VARIANT_BOOL)", "OnUploadFinished(BSTR, VARIANT_BOOL)",
          "OnDownloadFinished(BSTR, VARIANT_BOOL)", "OnApplicationClosed(BSTR)", "OnFunctionChanged(BSTR)",
          "OnChannelFunctionChanged(BSTR, BSTR)", "OnPrint(BSTR, BSTR)", "OnNavigation(BSTR, BSTR)",
          "OnOnlineStateChanged(BSTR, VARIANT_BOOL)", "OnPreparedToRelease(BSTR)",
          "OnPreparedToReleaseCommunication(BSTR)", "OnInvokedFunctionFinished(BSTR, VARIANT_BOOL)",
          "OnScanResponse(BSTR, BSTR)"}},
        {L"fdt100.tlb", &IID_IDtmEvents2, "IDtmEvents2", {"OnStateChanged(BSTR, BSTR)"}},
        {L"fdt100.tlb", &IID_IDtmAuditTrailEvents, "IDtmAuditTrailEvents",
         {"OnStartTransaction(BSTR, retval VARIANT_BOOL*)", "OnAuditTrailEvent(BSTR, BSTR)",
          "OnEndTransaction(BSTR, retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IDtmScanEvents, "IDtmScanEvents", {"OnScanResult(BSTR, BSTR)"}},
        {L"fdt100.tlb", &IID_IFdtExplorerView, "IFdtExplorerView",
         {"ExplorerViewRequest1(BSTR, BSTR)", "ExplorerViewReserved(BSTR, BSTR)", "ExplorerViewRequest3(BSTR, BSTR)",
          "ExplorerViewRequest2(BSTR, BSTR)"}},
        {L"fdt100.tlb", &IID_IFdtActiveX, "IFdtActiveX",
         {"OpenActiveXControlRequest(BSTR, BSTR, retval VARIANT_BOOL*)",
          "CloseActiveXControlRequest(BSTR, retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IFdtTopology, "IFdtTopology",
         {"GetParentNodes(BSTR, retval BSTR*)", "GetChildNodes(BSTR, BSTR, retval BSTR*)",
          "CreateChild(BSTR, BSTR, retval BSTR*)", "DeleteChild(BSTR, BSTR, retval VARIANT_BOOL*)",
          "GetDtmForSystemTag(BSTR, retval IUnknown**)", "GetDtmInfoList(BSTR, retval BSTR*)",
          "MoveChild(BSTR, BSTR, retval VARIANT_BOOL*)", "ReleaseDtmForSystemTag(BSTR, retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IFdtDialog, "IFdtDialog", {"UserDialog(BSTR, BSTR, retval BSTR*)"}},
        // FDT: controls and channels
        {L"fdt100.tlb", &IID_IDtmActiveXControl, "IDtmActiveXControl",
         {"Init(BSTR, BSTR, IDtm*, retval VARIANT_BOOL*)", "PrepareToRelease(retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IFdtChannel, "IFdtChannel",
         {"GetChannelPath(retval BSTR*)", "GetChannelParameters(BSTR, BSTR, retval BSTR*)",
          "SetChannelParameters(BSTR, BSTR, BSTR, retval VARIANT_BOOL*)"}},
        {L"fdt100.tlb", &IID_IFdtChannelSubTopology, "IFdtChannelSubTopology",
         {"ScanRequest(BSTR, retval VARIANT_BOOL*)", "ValidateAddChild(BSTR, retval VARIANT_BOOL*)",
          "ValidateRemoveChild(BSTR, retval VARIANT_BOOL*)", "OnAddChild(BSTR)", "OnRemoveChild(BSTR)"}},
        {L"fdt100.tlb", &IID_IFdtChannelSubTopology2, "IFdtChannelSubTopology2",
         {"SetChildrenAddresses(BSTR, retval BSTR*)"}},
        {L"fdt100.tlb", &IID_IFdtFunctionBlockData, "IFdtFunctionBlockData",
         {"SetFailSafeData(BSTR, retval VARIANT_BOOL*)", "GetFailSafeData(BSTR, retval BSTR*)"}},
        {L"fdt100.tlb", &IID_IFdtChannelScan, "IFdtChannelScan",
         {"ScanRequest(BSTR, BSTR, retval VARIANT_BOOL*)", "CancelAction(BSTR, retval VARIANT_BOOL*)"}},
        // Corlane satellite: channel collection
        {L"corlane_satellite.tlb", &IID_IChannelCollection, "IChannelCollection",
         {"Item(VARIANT, retval IDispatch**)", "Count(retval long*)"}},
        {L"corlane_satellite.tlb", &IID_IChannelCollectionAdministration, "IChannelCollectionAdministration",
         {"AddChannel(BSTR, IDispatch*)", "RemoveAll()"}},
        // Corlane satellite: VUZERAZODUVEROZE_01Diz
        {L"corlane_services.tlb", &IID_IDTMBaseServices, "IDTMBaseServices",
         {"CloseRequest(BSTR)", "GetText(BSTR, retval BSTR*)", "LockDataSet(retval VARIANT_BOOL*)",
          "UnlockDataSet(retval VARIANT_BOOL*)", "GetVersionInfo(retval BSTR*)", "GetDTMInfo(retval BSTR*)",
          "GetItem(BSTR, retval VARIANT*)", "SetItem(BSTR, VARIANT, retval VARIANT_BOOL*)",
          "RegisterActiveXControl(BSTR, BSTR, IUnknown*, VARIANT_BOOL, retval VARIANT_BOOL*)",
          "UnregisterActiveXControl(BSTR, VARIANT_BOOL, retval VARIANT_BOOL*)"}},
        {L"corlane_services.tlb", &IID_IChannelConfiguration, "IChannelConfiguration",
         {"SetParameterXML(BSTR)", "GetParameterXML(retval BSTR*)", "IsChannelProtected(retval VARIANT_BOOL*)",
          "GetChannelKind(retval long*)", "GetChannelId(retval BSTR*)", "SetChannelId(BSTR)",
          "GetChannelTag(retval BSTR*)", "SetChannelTag(BSTR)", "GetSupportedProtocolsXML(retval BSTR*)",
          "AddSupportedProtocol(BSTR, BSTR)", "ReservedOperation1(VARIANT)", "ReservedOperation2(VARIANT)"}},
        {L"corlane_services.tlb", &IID_IActiveXControlRegistration, "IActiveXControlRegistration",
         {"RegisterActiveXControl(BSTR, BSTR, IUnknown*, VARIANT_BOOL, retval VARIANT_BOOL*)",
          "UnregisterActiveXControl(BSTR, VARIANT_BOOL, retval VARIANT_BOOL*)"}},
        {L"corlane_services.tlb", &IID_IDtmServicesEx, "IDtmServicesEx",
         {"GetText(BSTR, retval BSTR*)", "Reserved2()", "Reserved3()", "Reserved4()", "Reserved5()", "Reserved6()",
          "Reserved7()", "GetDTMInfo(retval BSTR*)"}},
        // Lumaro satellite
        {L"lumaro_satellite.tlb", &IID_IUpdateUI, "IUpdateUI", {"UpdateUI(long, VARIANT)"}},
        {L"lumaro_satellite.tlb", &IID_IParameterAccess, "IParameterAccess",
         {"GetLayoutDescription(BSTR, long, retval BSTR*)", "GetViewData(BSTR, long, long, retval BSTR*)",
          "GetViewDataForControls(long, BSTR, retval BSTR*)",
          "GetParameterDescription(long, long, out long*, retval BSTR*)",
          "SetEngineeringValue(long, long, BSTR, retval BSTR*)",
          "EnqueueEditSessionAction(long, BSTR, long, VARIANT_BOOL, retval VARIANT_BOOL*)",
          "EnqueueEditSessionCommand(long, BSTR, long, VARIANT_BOOL, retval VARIANT_BOOL*)",
          "CancelEditSessionActions(BSTR, VARIANT_BOOL, retval VARIANT_BOOL*)",
          "CancelEditSessionCommands(BSTR, VARIANT_BOOL, retval VARIANT_BOOL*)",
          "ManageEditSession(long, long, BSTR, retval VARIANT_BOOL*)", "GetFunctionId(BSTR, inout long*)",
          "GetViewLayoutDescription(BSTR, long, long, retval BSTR*)"}},
        {L"lumaro_satellite.tlb", &IID_IUserInteraction, "IUserInteraction",
         {"ShowMessage(long, BSTR, BSTR)", "AskUser(long, BSTR, BSTR, long, long, retval long*)"}},
        {L"lumaro_satellite.tlb", &IID_IMethodInteraction, "IMethodInteraction",
         {"StartMethod(BSTR, BSTR, retval VARIANT_BOOL*)", "AbortMethod(BSTR, retval VARIANT_BOOL*)",
          "SetMethodResponse(BSTR, retval VARIANT_BOOL*)"}},
        // Lumaro observe satellite
        {L"lumaro_observe.tlb", &IID_IObserveUIAccess, "IObserveUIAccess", {"GetObservedParameters(retval BSTR*)"}},
    };
    return table;
}

// Cuts each character to its low byte, which keeps ASCII as it is; the ids, file names and
// identifiers passed here need no more. A null text gives an empty string, so a BSTR that was
// never filled can be passed too.
std::string Narrow(const wchar_t* text)
{
    std::string result;
    for (; text && *text; ++text)
        result += static_cast<char>(*text);
    return result;
}

std::string GuidText(const GUID& guid)
{
    // An id takes 38 characters and a terminating null, 39 in all, so 64 leave room. If the
    // conversion failed, the zeroed buffer would give an empty text.
    wchar_t text[64] = {};
    StringFromGUID2(guid, text, 64);
    return Narrow(text);
}

// The wide form is for building registry paths; GuidText serves the comparisons and messages.
std::wstring WideGuidText(const GUID& guid)
{
    wchar_t text[64] = {};
    StringFromGUID2(guid, text, 64);
    return text;
}

// Works from the outside in: every VT_PTR adds one star to the text of what it points to. A BSTR*
// is VT_PTR to VT_BSTR and gives "BSTR*"; an IFdtContainer* is VT_PTR to a user-defined type and
// gives that type's name and a star.
std::string TypeText(ITypeInfo* owner, const TYPEDESC& type)
{
    switch (type.vt)
    {
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_I4: return "long";
    case VT_VARIANT: return "VARIANT";
    // VT_UNKNOWN and VT_DISPATCH already stand for interface pointers, so the star is part of
    // their text, and a VT_PTR around VT_DISPATCH gives "IDispatch**". A library that describes
    // the same argument as a pointer to the user-defined type IDispatch leads to the same text.
    case VT_UNKNOWN: return "IUnknown*";
    case VT_DISPATCH: return "IDispatch*";
    case VT_PTR: return TypeText(owner, *type.lptdesc) + "*";
    case VT_USERDEFINED:
    {
        // The reference handle has a meaning only within the type information it was read from,
        // which is why owner is passed down through the recursion. A handle that cannot be
        // resolved becomes "?", which matches no entry of the table.
        ITypeInfo* referenced = nullptr;
        if (FAILED(owner->GetRefTypeInfo(type.hreftype, &referenced)))
            return "?";
        BSTR name = nullptr;
        referenced->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        std::string text = Narrow(name);
        SysFreeString(name);
        referenced->Release();
        return text;
    }
    // A type the table does not use shows up by its number, for instance VT_UI4 as "vt19", so the
    // failed comparison tells what the library holds.
    default: return "vt" + std::to_string(type.vt);
    }
}

// The method as the table writes it.
std::string Signature(ITypeInfo* info, const FUNCDESC& function)
{
    // GetNames puts the method's name first and the parameters' names after it. Only the first is
    // used, but every string it returned has to be freed.
    BSTR names[32] = {};
    UINT count = 0;
    info->GetNames(function.memid, names, 32, &count);
    std::string text = Narrow(names[0]) + "(";
    for (UINT i = 0; i < count; ++i)
        SysFreeString(names[i]);
    for (SHORT i = 0; i < function.cParams; ++i)
    {
        const ELEMDESC& parameter = function.lprgelemdescParam[i];
        // The order of the tests matters: a retval argument carries the out flag as well, and an
        // inout argument carries both in and out. Were plain out tested first, both would be
        // written as "out". An argument that is only an input gets no word, so a request with one
        // text and a flag as its result reads "(BSTR, retval VARIANT_BOOL*)".
        USHORT flags = parameter.paramdesc.wParamFlags;
        if (i > 0)
            text += ", ";
        if (flags & PARAMFLAG_FRETVAL)
            text += "retval ";
        else if ((flags & PARAMFLAG_FIN) && (flags & PARAMFLAG_FOUT))
            text += "inout ";
        else if (flags & PARAMFLAG_FOUT)
            text += "out ";
        text += TypeText(info, parameter.tdesc);
    }
    return text + ")";
}

// Reads the library files directly, without registering them, so these tests see what the build
// produced and not what the prefix has registered.
class TypeLibraryFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    // Opens a file at its first use and keeps it for the rest of the test. The fixture owns the
    // reference, so callers must not release the pointer; they do have to check it for null.
    ITypeLib* Load(const wchar_t* file)
    {
        auto found = libraries_.find(file);
        if (found != libraries_.end())
            return found->second;
        std::wstring path = FrameTypeLibraryFolderOfProcess() + L"\\" + file;
        ITypeLib* library = nullptr;
        // REGKIND_NONE loads the file without writing to the registry. With REGKIND_REGISTER a
        // mere look at the file would change the registration other tests rely on.
        HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
        EXPECT_EQ(S_OK, hr) << Narrow(file);
        // A failed load is stored as null as well: later calls in the same test return null at
        // once instead of reporting the same file again.
        libraries_[file] = library;
        return library;
    }

    // Releases the libraries after each test and thus before TearDownTestSuite leaves the
    // apartment. Null entries come from failed loads.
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
        // The attributes belong to the library and go back to it with ReleaseTLibAttr; the same
        // pairing holds for ReleaseTypeAttr and ReleaseFuncDesc further down.
        ASSERT_EQ(S_OK, library->GetLibAttr(&attributes));
        // This compares the file with the frame's own table. An id wrong in both would pass here,
        // which is why two ids are also compared with typed-out text after the loop.
        EXPECT_EQ(GuidText(*expected.libraryId), GuidText(attributes->guid));
        EXPECT_EQ(expected.majorVersion, attributes->wMajorVerNum);
        EXPECT_EQ(expected.minorVersion, attributes->wMinorVerNum);
        EXPECT_EQ(comkit::kBuildSysKind, attributes->syskind);
        library->ReleaseTLibAttr(attributes);

        BSTR name = nullptr;
        // Index -1 means the library itself rather than one of its types.
        ASSERT_EQ(S_OK, library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr));
        EXPECT_EQ(Narrow(expected.name), Narrow(name));
        SysFreeString(name);
    }
    // The ids the frame's components are known by.
    EXPECT_EQ("{036D1471-387B-11D4-86E1-00E0987270B9}", GuidText(LIBID_Fdt100));
    EXPECT_EQ("{DD211953-899F-40E4-AD06-8E63E0C6F43E}", GuidText(LIBID_LUMAROSATELLITELib));
}

// Every interface: the id, the name, dual and oleautomation, derived from IDispatch, and its methods in slot order
// with their arguments and dispatch ids.
TEST_F(TypeLibraryFiles, InterfacesHaveTheirIdsAndMethodsInSlotOrder)
{
    // A failed ASSERT ends the whole test, not just this round of the loop, so it is used where
    // later lines need the result. The comparisons use EXPECT, so that one run lists every
    // deviation it can reach.
    for (const ExpectedInterface& expected : Expected())
    {
        SCOPED_TRACE(expected.name);
        ITypeLib* library = Load(expected.file);
        ASSERT_NE(nullptr, library);

        // The typed-out id is compared twice: here with the header's constant, further down with
        // the id stored in the library. Together the two checks show that header, library and
        // literal agree.
        EXPECT_EQ(LiteralIid(expected.name), GuidText(*expected.iid)) << "the header's constant";
        ITypeInfo* dispatchInfo = nullptr;
        // For a dual interface this returns the dispatch half, so the kind expected first is
        // TKIND_DISPATCH. The methods are read from the vtable half, where slots, HRESULT results
        // and retval arguments appear as a C++ caller sees them.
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
        // Index -1 leads from the dispatch half to the vtable half. It succeeds only for a dual
        // interface.
        ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeOfImplType(-1, &vtableRef));
        ITypeInfo* info = nullptr;
        ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeInfo(vtableRef, &info));
        dispatchInfo->Release();

        ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
        EXPECT_EQ(TKIND_INTERFACE, attributes->typekind);
        EXPECT_EQ(LiteralIid(expected.name), GuidText(attributes->guid)) << "the type library's id";
        EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
        // The flag marks an interface whose arguments are Automation types, the kind the
        // type-library marshaller can carry between apartments.
        EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
        EXPECT_EQ(1, attributes->cImplTypes);
        // The count covers the interface's own methods, not the seven inherited ones:
        // IFdtContainer has 4. A wrong count does not end the test, so the loop below can still
        // show which method differs.
        EXPECT_EQ(expected.methods.size(), static_cast<size_t>(attributes->cFuncs));
        WORD functionCount = attributes->cFuncs;
        info->ReleaseTypeAttr(attributes);

        HREFTYPE baseRef = 0;
        ITypeInfo* base = nullptr;
        // Index 0 is the base interface. It is recognised by its id, because slot 7 for the first
        // method holds only if IDispatch stands directly below.
        ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(0, &baseRef));
        ASSERT_EQ(S_OK, info->GetRefTypeInfo(baseRef, &base));
        TYPEATTR* baseAttributes = nullptr;
        ASSERT_EQ(S_OK, base->GetTypeAttr(&baseAttributes));
        EXPECT_EQ(GuidText(IID_IDispatch), GuidText(baseAttributes->guid));
        base->ReleaseTypeAttr(baseAttributes);
        base->Release();

        // Runs to the smaller of the two counts, so a missing or an extra method is reported by
        // the count above and neither list is read past its end.
        for (WORD i = 0; i < functionCount && i < expected.methods.size(); ++i)
        {
            FUNCDESC* function = nullptr;
            ASSERT_EQ(S_OK, info->GetFuncDesc(i, &function));
            EXPECT_EQ(expected.methods[i], Signature(info, *function));
            SCOPED_TRACE(expected.methods[i]);
            // Dispatch ids count from 1 where the index counts from 0: GetXMLSchemaPath has index
            // 3 in IFdtContainer and dispatch id 4. Late-bound callers use these numbers, so
            // moving a method breaks them as well as the callers of the vtable.
            EXPECT_EQ(static_cast<MEMBERID>(i + 1), function->memid);
            // oVft is an offset in bytes. IUnknown takes 3 slots and IDispatch 4, so the first own
            // method is at slot 7: 56 with pointers of 8 bytes, 28 with pointers of 4. The fourth
            // method is at slot 10, offset 80 or 40.
            EXPECT_EQ(static_cast<int>((7 + i) * sizeof(void*)), function->oVft);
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
    // Counts the table's rows for each file, to be set against what the file really holds.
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
            // TKIND_MAX is no kind of a real type, so the start value cannot be counted by
            // mistake.
            TYPEKIND kind = TKIND_MAX;
            ASSERT_EQ(S_OK, typeLibrary->GetTypeInfoType(i, &kind));
            // A dual interface is one entry of the library although it has two halves, so it is
            // counted once, like its row in the table. Types of other kinds, such as enumerations
            // or aliases, are not counted and do not fail the test.
            if (kind == TKIND_DISPATCH || kind == TKIND_INTERFACE)
                ++interfaces;
            else if (kind == TKIND_COCLASS)
                ++classes;
        }
        // A file without a row gets 0 from the map, so any interface in it makes the test fail.
        EXPECT_EQ(perFile[library.fileName], interfaces);
        // One library may hold a single class, the others none. The test compares addresses, not
        // ids, so the table's libraryId has to point to the header's constant itself and not to a
        // copy.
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
    // Fatal, because the loop below asks for exactly two implemented interfaces.
    ASSERT_EQ(2, attributes->cImplTypes);
    info->ReleaseTypeAttr(attributes);

    const IID* expected[] = {&IID_IChannelCollection, &IID_IChannelCollectionAdministration};
    for (UINT i = 0; i < 2; ++i)
    {
        HREFTYPE ref = 0;
        ITypeInfo* implemented = nullptr;
        // The index follows the order in which the class lists its interfaces, so this checks the
        // order too: IChannelCollection first, its administration second.
        ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(i, &ref));
        ASSERT_EQ(S_OK, info->GetRefTypeInfo(ref, &implemented));
        TYPEATTR* implementedAttributes = nullptr;
        ASSERT_EQ(S_OK, implemented->GetTypeAttr(&implementedAttributes));
        EXPECT_EQ(GuidText(*expected[i]), GuidText(implementedAttributes->guid));
        implemented->ReleaseTypeAttr(implementedAttributes);
        implemented->Release();
    }
    int flags = 0;
    // Index 0 is IChannelCollection by the loop above. As the default interface it is the one a
    // client gets when it names the class and no interface.
    ASSERT_EQ(S_OK, info->GetImplTypeFlags(0, &flags));
    EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
    info->Release();
}

// ---------------------------------------------------------------------------------------------------------------
// Registration. The test redirects HKEY_CLASSES_ROOT of this process to a private key, so that removing the
// registration cannot disturb other tests that run in the same prefix at the same time.

bool KeyExists(const std::wstring& path)
{
    // Follows the redirection made by TypeLibraryRegistration: within its tests HKEY_CLASSES_ROOT
    // means the private key. Any failure to open counts as absent, whatever the reason.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring VersionKey(const FrameTypeLibrary& library)
{
    wchar_t text[32] = {};
    // The registry writes both parts of a type library's version in hexadecimal. Version 1.20100
    // has the key "1.4e84", since 20100 is 0x4E84; with %u the key would not be found.
    wsprintfW(text, L"%x.%x", library.majorVersion, library.minorVersion);
    return text;
}

class TypeLibraryRegistration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Clears what an earlier run with the same process id may have left, so each test starts
        // from an empty key. That there is usually nothing to delete is no error, hence the
        // ignored result.
        RegDeleteTreeW(HKEY_CURRENT_USER, privateRootName_.c_str());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, privateRootName_.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &privateRoot_, nullptr));
        // From here on every access of this process to HKEY_CLASSES_ROOT goes to the private key,
        // including those made inside OLE Automation. Only this process is affected.
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, privateRoot_));
    }

    void TearDown() override
    {
        // The order matters: first HKEY_CLASSES_ROOT gets its normal meaning back, then the handle
        // is closed, then the key is deleted. This also runs when SetUp failed halfway, which is
        // why the handle is checked for null.
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (privateRoot_)
            RegCloseKey(privateRoot_);
        RegDeleteTreeW(HKEY_CURRENT_USER, privateRootName_.c_str());
        CoUninitialize();
    }

    // The process's id in the name: another run of this program in the prefix has a key of its own.
    const std::wstring privateRootName_ =
        L"Software\\KavorTests\\IdlRegistrationClasses_" + std::to_wstring(GetCurrentProcessId());
    HKEY privateRoot_ = nullptr;
};

TEST_F(TypeLibraryRegistration, RegisterWritesLibrariesAndInterfacesAndUnregisterRemovesThem)
{
    // Holds even where the prefix has the library registered, because the private key starts out
    // empty. It also shows that the keys found later come from the calls below.
    ASSERT_FALSE(KeyExists(L"TypeLib\\" + WideGuidText(LIBID_Fdt100)));

    ASSERT_EQ(S_OK, RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess()));
    ASSERT_EQ(S_OK, RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess())) << "registering twice";

    // The registration went to this test's private classes key, not to the prefix's.
    HKEY written = nullptr;
    // Opens the key through privateRoot_ and not through HKEY_CLASSES_ROOT. KeyExists would find
    // it in either place, so it could not show that the redirection was in force.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(privateRoot_, (L"TypeLib\\" + WideGuidText(LIBID_Fdt100)).c_str(), 0,
                                           KEY_READ, &written));
    RegCloseKey(written);

    for (const FrameTypeLibrary& library : FrameTypeLibraries())
    {
        SCOPED_TRACE(Narrow(library.fileName));
        // Below the version key follows the language, 0 for neutral, and then the platform, so the
        // full path has the form TypeLib, id, version, 0, win64 or win32.
        std::wstring libraryKey = L"TypeLib\\" + WideGuidText(*library.libraryId) + L"\\" + VersionKey(library);
        // The platform key follows the bitness of the process that registers.
        EXPECT_TRUE(KeyExists(libraryKey + (comkit::kBuildSysKind == SYS_WIN64 ? L"\\0\\win64" : L"\\0\\win32")));
        ITypeLib* loaded = nullptr;
        // Goes further than looking for the key: the library is found by id and version in the
        // registry, and the file named there is opened. The reference is needed only as proof and
        // is given back at once.
        EXPECT_EQ(S_OK, LoadRegTypeLib(*library.libraryId, library.majorVersion, library.minorVersion,
                                       LOCALE_NEUTRAL, &loaded));
        if (loaded)
            loaded->Release();
    }
    // Every interface is marshalled by the type-library marshaller.
    for (const ExpectedInterface& expected : Expected())
    {
        SCOPED_TRACE(expected.name);
        // Registering a library also writes a key for each of its oleautomation interfaces.
        // ProxyStubClsid32 names the marshaller's class and TypeLib the library it reads; without
        // them COM could not build a proxy for the interface. Only the presence of the two keys is
        // checked, not their values.
        std::wstring interfaceKey = L"Interface\\" + WideGuidText(*expected.iid);
        EXPECT_TRUE(KeyExists(interfaceKey + L"\\ProxyStubClsid32"));
        EXPECT_TRUE(KeyExists(interfaceKey + L"\\TypeLib"));
    }

    ASSERT_EQ(S_OK, UnregisterFrameTypeLibraries());
    for (const FrameTypeLibrary& library : FrameTypeLibraries())
    {
        SCOPED_TRACE(Narrow(library.fileName));
        // Looks for the version's key, since that is what is unregistered; a key left for the bare
        // library id would not fail this check.
        EXPECT_FALSE(KeyExists(L"TypeLib\\" + WideGuidText(*library.libraryId) + L"\\" + VersionKey(library)));
        ITypeLib* loaded = nullptr;
        // With the registration gone the lookup by id must fail too. The reference is released if
        // the load succeeds all the same, so a failed check leaks nothing.
        EXPECT_NE(S_OK, LoadRegTypeLib(*library.libraryId, library.majorVersion, library.minorVersion,
                                       LOCALE_NEUTRAL, &loaded));
        if (loaded)
            loaded->Release();
    }
    for (const ExpectedInterface& expected : Expected())
    {
        SCOPED_TRACE(expected.name);
        // The interface keys have to go along with the library, otherwise COM would still find a
        // marshaller for an interface whose description it can no longer load.
        EXPECT_FALSE(KeyExists(L"Interface\\" + WideGuidText(*expected.iid)));
    }
    EXPECT_EQ(S_OK, UnregisterFrameTypeLibraries()) << "unregistering what is not registered";
}

TEST_F(TypeLibraryRegistration, MissingFileIsReported)
{
    // Any failure code will do; the test does not depend on which one the system gives for a
    // missing file.
    EXPECT_TRUE(FAILED(RegisterFrameTypeLibraries(L"C:\\no-such-folder")));
    // FDT is the first library to be registered and registration stops at the first failure, so
    // its key must not have been written.
    EXPECT_FALSE(KeyExists(L"TypeLib\\" + WideGuidText(LIBID_Fdt100)));
}

}  // namespace
