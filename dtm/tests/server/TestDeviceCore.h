#pragma once
// The device core of the test DTM: a CDTMBase whose hooks answer from the shared script (TestCoreScript.h),
// and whose device-core methods are test entries: ShowMessage and AskUser go through the user dialog, and
// the named actions of StartMethod call the device-side services of the generic layer on the frame's
// thread or on a worker thread. The other device-core methods answer E_NOTIMPL.

#include <string>

#include "dtm/core/DTMBase.h"
#include "foundation/StringObject.h"
#include "TestCoreScript.h"

TestCoreScript& Script();

class CTestDeviceCore : public CDTMBase {
public:
    CTestDeviceCore();
    ~CTestDeviceCore() override;

    bool Initialize(HINSTANCE module, IDtm* dtm) override;
    // A decoupler that the script counts (CWatchedDecoupler).
    CMessageDecoupler* NewMessageDecoupler() override;

    // Hooks
    void Callback_ConfigureLogging() override;
    void Callback_SetLanguage(const _bstr_t& languageId) override;
    bool Callback_IsDeviceTypeSupported(CDeviceType& deviceType) override;
    void Callback_SetDeviceType(CDeviceType& deviceType) override;
    _bstr_t Callback_GetTag() override;
    bool Callback_SetCommunication() override;
    bool Callback_PrepareToReleaseCommunication(bool& signalsLater) override;
    bool Callback_ReleaseCommunication() override;
    bool Callback_PrepareToRelease() override;
    bool Callback_PrepareToDelete() override;
    void Callback_GetClassID(CLSID* classId) override;
    IUnknown* OnCreateChannelCollection(IUnknown** collection) override;

    // Hooks of the operations on functions, information, parameters and items (TestDeviceCoreOperations.cpp).
    bool Callback_ExecuteFunction(std::int32_t functionId, const _bstr_t& invokeId, _bstr_t& text,
                                  bool& handled) override;
    void Callback_FillInformationDocument(CDTMInformationDocumentImpl& document) override;
    bool Callback_SetParameterDocument(CDTMParameterDocumentImpl& document) override;
    void Callback_FillParameterDocument(CDTMParameterDocumentImpl& document) override;
    void Callback_GetItem(const _bstr_t& name, VARIANT* value) override;
    bool Callback_SetItem(const _bstr_t& name, const VARIANT& value) override;
    _bstr_t Callback_GetDeviceIdentificationInformation(CDeviceType& deviceType, const _bstr_t& protocolId) override;
    // Registers the test functions with the function manager (once per DTM).
    void RegisterTestFunctions();

    // Device-core methods
    HRESULT _GetDocumentation(BSTR, BSTR*) { return E_NOTIMPL; }
    HRESULT _Cancel(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _DownloadRequest(BSTR, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _UploadRequest(BSTR, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _ShowMessage(long messageType, BSTR title, BSTR message);
    HRESULT _AskUser(long messageType, BSTR title, BSTR message, long buttons, long defaultButton, long* pressed);
    HRESULT _GetLayoutDescription(BSTR, long, BSTR*) { return E_NOTIMPL; }
    HRESULT _GetViewData(BSTR, long, long, BSTR*) { return E_NOTIMPL; }
    HRESULT _GetViewDataForControls(long, BSTR, BSTR*) { return E_NOTIMPL; }
    HRESULT _GetParameterDescription(long, long, long*, BSTR*) { return E_NOTIMPL; }
    HRESULT _SetEngineeringValue(long, long, BSTR, BSTR*) { return E_NOTIMPL; }
    HRESULT _EnqueueEditSessionAction(long, BSTR, long, VARIANT_BOOL, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _EnqueueEditSessionCommand(long, BSTR, long, VARIANT_BOOL, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _CancelEditSessionActions(BSTR, VARIANT_BOOL, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _CancelEditSessionCommands(BSTR, VARIANT_BOOL, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _ManageEditSession(long, long, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _GetFunctionId(BSTR, long*) { return E_NOTIMPL; }
    HRESULT _GetViewLayoutDescription(BSTR, long, long, BSTR*) { return E_NOTIMPL; }
    // progId "worker" runs the action on a new apartment thread, anything else on the calling thread.
    // The action text is "Name" or "Name:argument"; the outcome goes to the script's lastAction.
    HRESULT _StartMethod(BSTR progId, BSTR action, VARIANT_BOOL* started);
    HRESULT _AbortMethod(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _SetMethodResponse(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _GetObservedParameters(BSTR*) { return E_NOTIMPL; }

    // Runs one named action on the calling thread; throws what the service throws.
    void RunAction(const std::wstring& name, const std::wstring& argument);

private:
    // The thread of a later signal (Callback_PrepareToReleaseCommunication 2): it holds the DTM's COM object, which
    // the frame may release meanwhile, and the module.
    struct SignalLaterArgs;
    static unsigned __stdcall SignalLaterThread(void* parameter);

    // A persistence object that reports what it read to the script.
    class CRecordingObject : public CStringObject {
    public:
        explicit CRecordingObject(wchar_t* record) : m_record(record) {}
        void ReadFromXML(const _bstr_t& text) override;

    private:
        wchar_t* m_record;
    };

    std::wstring m_moduleFolder;
    CRecordingObject m_tag;
    CRecordingObject m_extra;
    _bstr_t m_tagText;
};
