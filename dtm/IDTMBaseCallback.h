#pragma once
// The device-specific hooks of the generic DTM layer. CDTMBaseCallbackDefaults gives every hook the
// behaviour of the generic DTM class; the device DTM core overrides what it needs.

#include <cstdint>

#include <objbase.h>
#include <oaidl.h>
#include <comutil.h>

#include "dtm/FrameTypes.h"

class IDTMBaseCallback {
public:
    virtual ~IDTMBaseCallback() {}
    virtual void Callback_SetLanguage(const _bstr_t& languageId) = 0;
    virtual bool Callback_IsDeviceTypeSupported(CDeviceType& deviceType) = 0;
    virtual _bstr_t Callback_GetVersionInfo() = 0;
    virtual void Callback_FillInformationDocument(CDTMInformationDocumentImpl& document) = 0;
    virtual _bstr_t Callback_GetInformation() = 0;
    virtual void Callback_GetClassID(CLSID* classId) = 0;
    virtual void Callback_ConfigureLogging() = 0;
    // The device type became known: the core sets itself up and registers its persistence objects. A
    // first load that fails afterwards leaves the DTM without device type and registrations; the next
    // load or InitNew calls this again, and the core must then set itself up anew (replacing what the
    // failed call built) without registering anything twice.
    virtual void Callback_SetDeviceType(CDeviceType& deviceType) = 0;
    virtual _bstr_t Callback_GetTag() = 0;
    virtual bool Callback_SetCommunication() = 0;
    // signalsLater: set when the device DTM core will signal PreparedToReleaseCommunication itself.
    virtual bool Callback_PrepareToReleaseCommunication(bool& signalsLater) = 0;
    virtual bool Callback_ReleaseCommunication() = 0;
    virtual bool Callback_PrepareToRelease() = 0;
    virtual bool Callback_PrepareToDelete() = 0;
    // handled: set when the callback reports the end of the function itself.
    virtual bool Callback_ExecuteFunction(std::int32_t functionId, const _bstr_t& invokeId, _bstr_t& text,
                                          bool& handled) = 0;
    virtual void Callback_FillParameterDocument(CDTMParameterDocumentImpl& document) = 0;
    virtual bool Callback_SetParameterDocument(CDTMParameterDocumentImpl& document) = 0;
    // Event codes: 2 import of the data set begins, 3 import ends, 4 export begins, 5 export ends.
    virtual void Callback_OnEvent(std::uint32_t eventCode) = 0;
    // Takes over the reference to the functions document.
    virtual void Callback_OnFunctionsXML(IXMLDOMDocument* functionsDocument, const _bstr_t& operationPhase) = 0;
    // value arrives empty; unknown names leave it empty.
    virtual void Callback_GetItem(const _bstr_t& name, VARIANT* value) = 0;
    virtual bool Callback_SetItem(const _bstr_t& name, const VARIANT& value) = 0;
    virtual void Callback_OnChildParameterChanged(const _bstr_t& text) = 0;
    virtual _bstr_t Callback_GetDeviceIdentificationInformation(CDeviceType& deviceType,
                                                                const _bstr_t& protocolId) = 0;
};

class CDTMBaseCallbackDefaults : public IDTMBaseCallback {
public:
    void Callback_SetLanguage(const _bstr_t&) override {}
    bool Callback_IsDeviceTypeSupported(CDeviceType&) override { return false; }
    _bstr_t Callback_GetVersionInfo() override { return _bstr_t(L""); }
    void Callback_FillInformationDocument(CDTMInformationDocumentImpl&) override {}
    _bstr_t Callback_GetInformation() override { return _bstr_t(L""); }
    void Callback_GetClassID(CLSID* classId) override {
        if (classId != nullptr)
            *classId = GUID_NULL;
    }
    void Callback_ConfigureLogging() override {}
    void Callback_SetDeviceType(CDeviceType&) override {}
    _bstr_t Callback_GetTag() override { return _bstr_t(L"_tag_not_available"); }
    bool Callback_SetCommunication() override { return true; }
    bool Callback_PrepareToReleaseCommunication(bool&) override { return true; }
    bool Callback_ReleaseCommunication() override { return true; }
    bool Callback_PrepareToRelease() override { return true; }
    bool Callback_PrepareToDelete() override { return true; }
    bool Callback_ExecuteFunction(std::int32_t, const _bstr_t&, _bstr_t&, bool& handled) override {
        handled = false;
        return false;
    }
    void Callback_FillParameterDocument(CDTMParameterDocumentImpl&) override {}
    bool Callback_SetParameterDocument(CDTMParameterDocumentImpl&) override { return false; }
    void Callback_OnEvent(std::uint32_t) override {}
    // Releases the reference to the functions document.
    void Callback_OnFunctionsXML(IXMLDOMDocument* functionsDocument, const _bstr_t& operationPhase) override;
    void Callback_GetItem(const _bstr_t&, VARIANT*) override {}
    bool Callback_SetItem(const _bstr_t&, const VARIANT&) override { return true; }
    void Callback_OnChildParameterChanged(const _bstr_t&) override {}
    _bstr_t Callback_GetDeviceIdentificationInformation(CDeviceType&, const _bstr_t&) override {
        return _bstr_t(L"");
    }
};
