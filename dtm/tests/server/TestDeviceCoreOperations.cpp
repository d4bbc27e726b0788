// The test DTM's hooks for the operations on functions, information, parameters and named items, and the
// functions it registers: a user-interface function, two standard user-interface functions (FDT 1.2.1
// content), a command function and a plain function that the device core runs.

#include "TestDeviceCore.h"

#include "dtm/documents/DTMInformationDocument.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/documents/DeviceType.h"
#include "dtm/functions/Function.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/persistence/PersistenceManager.h"
#include "foundation/XMLUtilities.h"

namespace {

// Runs itself: the function manager hands it the invoke id and the DTM's notification face.
class CTestCommandFunction : public CFunctionBase, public IFunctionCommand {
public:
    explicit CTestCommandFunction(std::int32_t id) : CFunctionBase(id) {}
    // Finishes within the call, so the listener can hear the end before Execute has returned. The
    // run is counted first, even when there is no notification to signal.
    void Execute(const _bstr_t& invokeId, IDTMNotification* notification) override {
        ::InterlockedIncrement(&Script().commandRuns);
        if (notification != nullptr)
            notification->SignalFunctionFinished(invokeId, true);
    }
};

// The information document of the test DTM. DtmSchemaPaths is content only FDT 1.2.1 frames know.
const wchar_t* const kInformationDocument =
    L"<FDT xmlns='x-schema:DTMInformationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
    L"<DtmInfo name='TestDtm'/>"
    L"<DtmSchemaPaths><DtmSchemaPath busCategory='HART' path='HART'/></DtmSchemaPaths>"
    L"</FDT>";

// The functions template: the command function's element (its object is registered separately).
const wchar_t* const kFunctionsTemplate =
    L"<FDT xmlns='x-schema:DTMFunctionsSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml' "
    L"xmlns:appId='x-schema:FDTApplicationIdSchema.xml'>"
    L"<Functions label='Functions'>"
    L"<Function functionId='30' label='Command' printable='0' hasGUI='0'><Status enabled='0'/></Function>"
    L"</Functions></FDT>";

}  // namespace

// Adds the whole set in one go, with the command function as the marker: if it is already there, a
// repeated Callback_SetDeviceType adds nothing. Anything new belongs after that check, or it would
// be registered twice.
void CTestDeviceCore::RegisterTestFunctions() {
    CFunctionManagerImpl* functions = GetFunctionManager();
    if (functions == nullptr || functions->FindFunction(kTestCommandFunction) != nullptr)
        return;
    // The pointer owns the object until RegisterFunction has returned, so an exception there frees
    // it. Afterwards release() leaves it to the manager; keeping ownership here as well would
    // delete it twice.
    std::unique_ptr<CTestCommandFunction> command(new CTestCommandFunction(kTestCommandFunction));
    command->SetAvailabilityMode(FUNCTION_AVAILABLE_ALWAYS);
    functions->RegisterFunction(command.get());
    command.release();
    // The template describes the command function under the literal id 30, which has to stay in
    // step with the id of the object registered above.
    functions->LoadTemplate(kFunctionsTemplate);
    functions->AddActiveXFunction(kTestControlFunction, L"Offline", L"KavorTest.TestDtm", FUNCTION_AVAILABLE_ALWAYS,
                                  false);
    functions->AddStandardFunction(kTestStandardFunction, 10, L"KavorTest.NoSuchControl", FUNCTION_AVAILABLE_ALWAYS,
                                   true);
    functions->AddStandardFunction(kTestIdentifyFunction, 13, L"KavorTest.NoSuchControl", FUNCTION_AVAILABLE_ALWAYS,
                                   true);  // fdtIdentify
    // No function object is created here for this one; running it is left to the core's
    // Callback_ExecuteFunction.
    functions->AddFunction(kTestPlainFunction, L"Plain", FUNCTION_AVAILABLE_ALWAYS, false);
}

// Only records the call. Whatever the id, handled goes back as false and the text is left as it
// came, while the return value is true.
bool CTestDeviceCore::Callback_ExecuteFunction(std::int32_t functionId, const _bstr_t&, _bstr_t&, bool& handled) {
    ::InterlockedIncrement(&Script().executeFunctionCalls);
    ::InterlockedExchange(&Script().lastExecutedFunction, functionId);
    handled = false;
    return true;
}

void CTestDeviceCore::Callback_FillInformationDocument(CDTMInformationDocumentImpl& document) {
    // Thrown before the template is loaded, so a scripted failure leaves the document as it was
    // handed in.
    if (Script().failInformation != 0)
        throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::Callback_FillInformationDocument"),
                             ERR_INFORMATION_NOT_AVAILABLE);
    document.LoadTemplate(kInformationDocument);
}

// The document is not looked at; the script alone decides. 0 accepts, 1 refuses without a reason,
// and any other value refuses with a message, so both kinds of refusal can be tested.
bool CTestDeviceCore::Callback_SetParameterDocument(CDTMParameterDocumentImpl&) {
    ::InterlockedIncrement(&Script().setParameterDocumentCalls);
    switch (Script().setParameterDocument) {
    case 0:
        return true;
    case 1:
        return false;
    default:
        throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::Callback_SetParameterDocument"),
                             L"The tag should only contain Packed ASCII characters.", L"");
    }
}

void CTestDeviceCore::Callback_FillParameterDocument(CDTMParameterDocumentImpl& document) {
    // With the switch at 0 the document keeps exactly the content it arrived with.
    if (Script().semanticInformation == 0)
        return;
    IXMLDOMDocument2Ptr dom = document.GetDocument();
    IXMLDOMNodePtr semantic;
    // The null test comes first, so createNode is not called without a document. createNode is
    // used because it takes a namespace, which MSXML's createElement cannot bind to the fdt
    // prefix.
    if (dom == nullptr ||
        FAILED(dom->createNode(_variant_t(static_cast<long>(NODE_ELEMENT)), _bstr_t(L"fdt:SemanticInformation"),
                               _bstr_t(L"x-schema:FDTDataTypesSchema.xml"), &semantic)))
        throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::Callback_FillParameterDocument"),
                             ERR_CANNOT_CREATE_OBJECT, L"fdt:SemanticInformation");
    CXMLUtilities::SetAttributeValue(semantic, L"", L"semanticId", L"gas-concentration");
    // A node made by createNode belongs to the document but has no place in its tree, so without
    // this step the element would not appear in the output.
    CXMLUtilities::AddChildNodeAt(dom, L"/FDT/DtmDevice", semantic, false, false);
}

// Clearing first frees what the caller's variant held and leaves it empty, so it must be an
// initialised variant. An unknown name therefore yields an empty value and no error. The Detach
// calls move the content out of the temporary, whose destructor would otherwise free a string the
// caller still holds.
void CTestDeviceCore::Callback_GetItem(const _bstr_t& name, VARIANT* value) {
    ::VariantClear(value);
    // "Test." items read the generic layer's state for the tests.
    if (name == _bstr_t(L"Test.Language")) {
        *value = _variant_t(GetLanguage()).Detach();
    } else if (name == _bstr_t(L"Test.LockCount")) {
        *value = _variant_t(static_cast<long>(GetPersistenceManager()->GetLockCount())).Detach();
    } else if (name == _bstr_t(L"Test.DataSetState")) {
        *value = _variant_t(static_cast<long>(GetDataSetState())).Detach();
    } else if (name == _bstr_t(L"Manufacturer")) {
        // The string is newly allocated and belongs to the caller, who frees it by clearing the
        // variant.
        value->vt = VT_BSTR;
        value->bstrVal = ::SysAllocString(L"Orvane");
    } else if (name == _bstr_t(L"Fail")) {
        throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::Callback_GetItem"), ERR_INVALID_ARGUMENT, name);
    }
}

// The value is ignored and nothing is stored. Only Accept succeeds and Fail throws; other names,
// including those Callback_GetItem can read, return false.
bool CTestDeviceCore::Callback_SetItem(const _bstr_t& name, const VARIANT&) {
    if (name == _bstr_t(L"Fail"))
        throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::Callback_SetItem"), ERR_INVALID_ARGUMENT, name);
    return name == _bstr_t(L"Accept");
}

_bstr_t CTestDeviceCore::Callback_GetDeviceIdentificationInformation(CDeviceType& deviceType,
                                                                   const _bstr_t& protocolId) {
    ::InterlockedIncrement(&Script().identificationCalls);
    // For a device named D1 and the protocol HART the attributes read device='D1' and
    // protocol='HART', so a test can tell which pair was asked for.
    return _bstr_t(L"<Identification device='") + deviceType.GetVerInfo_Name() + L"' protocol='" +
           protocolId + L"'/>";
}
