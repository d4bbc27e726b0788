#pragma once
// The device DTM core of Kavor: the generic DTM class specialised for the Kavor gas detector. It reads the
// DTM's settings (.\XML\DTMSettings.xml beside the module) once when the DTM object is created, configures the
// process-wide logger from them and answers the class id of the DTMCore coclass. The DTMCore COM object
// (kavor/server/) embeds one and forwards every method to it.
//
// The core's own COM methods (user interaction, parameter access, device methods, online parameters,
// documentation) answer E_NOTIMPL for now.

#include <windows.h>
#include <comutil.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "DeviceModel/services/BrandingManager.h"
#include "dtm/communication/HART/SlaveAddressInfo.h"
#include "dtm/core/DTMBase.h"
#include "foundation/StringObject.h"

class CDTMCoreImpl : public CDTMBase {
public:
    // The length of the tag character table: characters at or above it are refused.
    static const unsigned kTagCharacterTableLength = 128;

    CDTMCoreImpl();
    ~CDTMCoreImpl() override;

    // Module folder, settings, branding data, then the generic layer.
    bool Initialize(HINSTANCE module, IDtm* dtm) override;

    // Reads .\XML\DTMSettings.xml of the module folder; never fails (what could not be read keeps its value).
    void ReadSettings();

    // Hooks
    void Callback_ConfigureLogging() override;
    void Callback_GetClassID(CLSID* classId) override;
    bool Callback_IsDeviceTypeSupported(CDeviceType& deviceType) override;
    // Functions, name and tag, bus address, persisted objects (once per object: a retried set-up after a failed
    // first InitNew or Load registers the persisted objects again, nothing else).
    void Callback_SetDeviceType(CDeviceType& deviceType) override;
    _bstr_t Callback_GetTag() override;
    void Callback_FillParameterDocument(CDTMParameterDocumentImpl& document) override;
    // Takes the frame's tag and bus information over when both pass their checks; true when the document was
    // taken over (also when nothing in it differs). A refused document changes nothing.
    bool Callback_SetParameterDocument(CDTMParameterDocumentImpl& document) override;

    // Language, information documents, items (the items that need the device model answer nothing yet).
    void Callback_SetLanguage(const _bstr_t& languageId) override;
    void Callback_FillInformationDocument(CDTMInformationDocumentImpl& document) override;
    _bstr_t Callback_GetDeviceIdentificationInformation(CDeviceType& deviceType, const _bstr_t& protocolId) override;
    void Callback_GetItem(const _bstr_t& name, VARIANT* value) override;
    bool Callback_SetItem(const _bstr_t& name, const VARIANT& value) override;
    // Without effect for this DTM.
    void Callback_OnEvent(std::uint32_t) override {}
    void Callback_OnFunctionsXML(IXMLDOMDocument*, const _bstr_t&) override {}
    bool Callback_ExecuteFunction(std::int32_t, const _bstr_t&, _bstr_t&, bool&) override { return false; }

    // The language code to load for an LCID (decimal text) from a language file: the LCID itself when the
    // file lists it, else its primary language (low 10 bits) when listed, else "9" with found false. A file
    // that cannot be read or searched counts as not found ("9"). The file is loaded with validation.
    static _bstr_t LookupLanguageCode(const _bstr_t& path, const _bstr_t& lcid, bool& found);
    // The same on the language file as loaded (a null document counts as not found).
    static _bstr_t LookupLanguageCodeIn(IXMLDOMDocument2Ptr document, const _bstr_t& lcid, bool& found);
    // User-interface contexts: the parameter store of a context, and whether it is an online view.
    static std::int32_t MapContextToMemoryId(std::int32_t context);
    static bool IsOnlineViewContext(std::int32_t context);
    // 0 not known, 1 the connected device matches, 2 it does not.
    void SetIdentityState(std::int32_t state) { m_identityState = state; }

    // The three functions of the DTM (offline and online parameterisation, about), registered once.
    void RegisterFunctions();
    // Checks the tag of a parameter document: at most 8 characters, each one of the tag characters; throws
    // 512 with the message of the broken rule.
    static void CheckTag(const _bstr_t& tag);

    // True when the character may stand in a tag.
    static bool IsTagCharacter(wchar_t character);

    // The settings as read.
    const std::wstring& GetModuleFolder() const { return m_moduleFolder; }
    const std::wstring& GetLogFilename() const { return m_logFilename; }
    const std::wstring& GetLogLevel() const { return m_logLevel; }
    const std::wstring& GetLogTruncate() const { return m_logTruncate; }
    const std::wstring& GetLogAppBaseRelativePath() const { return m_logAppBaseRelativePath; }
    const std::wstring& GetLogMaxSizeInBytes() const { return m_logMaxSizeInBytes; }
    const std::wstring& GetLogNumberOfMaxLogFiles() const { return m_logNumberOfMaxLogFiles; }
    bool GetDispatchMessageOnWaitForResponse() const { return m_dispatchMessageOnWaitForResponse; }
    unsigned GetCyclicTimeInterval() const { return m_cyclicTimeInterval; }
    std::int32_t GetMaxNumberOfWorkerQueueItems() const { return m_maxNumberOfWorkerQueueItems; }

    // Device-core methods of the DTMCore object (not built yet).
    HRESULT _GetDocumentation(BSTR, BSTR*) { return E_NOTIMPL; }
    HRESULT _Cancel(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _DownloadRequest(BSTR, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _UploadRequest(BSTR, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _ShowMessage(long, BSTR, BSTR) { return E_NOTIMPL; }
    HRESULT _AskUser(long, BSTR, BSTR, long, long, long*) { return E_NOTIMPL; }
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
    HRESULT _StartMethod(BSTR, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _AbortMethod(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _SetMethodResponse(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }
    HRESULT _GetObservedParameters(BSTR*) { return E_NOTIMPL; }

protected:
    // Seams of the logger configuration: the operating system's major version, the user's application-data
    // folder, and where the configuration document goes (the process-wide logger).
    virtual DWORD OperatingSystemMajorVersion();
    virtual _bstr_t ApplicationDataFolder();
    virtual void ApplyLoggerConfiguration(const _bstr_t& configuration);
    // Shows the HTML help file at the context id (a window, or null).
    virtual HWND ShowHelpFile(const _bstr_t& path, DWORD contextId);
    // For tests that read settings of a folder of their own.
    void SetModuleFolder(const std::wstring& folder) { m_moduleFolder = folder; }

private:
    // The tag: written on the frame's thread, read on every thread (traces, documents, the data set).
    class CTag : public CStringObject {
    public:
        void ReadFromXML(const _bstr_t& text) override;
        _bstr_t WriteToXML() override;
        bool IsModified() override;
        void ResetModified() override;
        void Set(const _bstr_t& text);
        _bstr_t Get();

    private:
        std::mutex m_lock;
    };

    CTag m_tag;
    std::wstring m_moduleFolder;
    std::wstring m_logFilename;
    std::wstring m_logLevel;
    std::wstring m_logTruncate;
    std::wstring m_logAppBaseRelativePath;
    std::wstring m_logMaxSizeInBytes;
    std::wstring m_logNumberOfMaxLogFiles;
    bool m_dispatchMessageOnWaitForResponse;
    CBrandingManager m_brandingManager;
    unsigned m_cyclicTimeInterval;
    std::atomic<std::int32_t> m_maxNumberOfWorkerQueueItems;
    std::wstring m_deviceTypeName;
    std::atomic<std::int32_t> m_identityState{0};
    CSlaveAddressInfo m_slaveAddressInfo;
};
