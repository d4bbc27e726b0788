#pragma once
// A function manager as the DTM sets it up: status over a real state machine, recording notification, the
// manager of open controls and scripted device hooks; the device DTM core's three functions; and a language
// table with the about box's label in two languages.

#include <gtest/gtest.h>

#include <string>

#include "UiBench.h"
#include "dtm/functions/FunctionManager.h"
#include "dtm/functions/UIManager.h"
#include "foundation/LanguageSupport.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace functiontest {

const wchar_t kAboutLabelKey[] = L"DTMCOREIMPL_ABOUTDTM_FUNCTION_LABEL";

const wchar_t kLanguages[] =
    L"<Language><languages><language lcid='1033' code='en'/><language lcid='1031' code='de'/></languages><texts>"
    L"<text key='DTMCOREIMPL_ABOUTDTM_FUNCTION_LABEL'><locale code='en'>About Kavor</locale>"
    L"<locale code='de'>Info zu Kavor</locale></text>"
    L"<text key='dtmFunctions'><locale code='en'>Functions</locale><locale code='de'>Funktionen</locale></text>"
    L"<text key='device_setup'><locale code='en'>Device setup</locale><locale code='de'>Einrichtung</locale></text>"
    L"<text key=''><locale code='en'>empty key</locale><locale code='de'>leerer Schluessel</locale></text>"
    L"<text key='a} and {b'><locale code='en'>one key</locale><locale code='de'>ein Schluessel</locale></text>"
    L"<text key='loop'><locale code='en'>{device_setup}</locale><locale code='de'>{device_setup}</locale></text>"
    L"</texts></Language>";

inline void UseLanguage(const wchar_t* lcid) { GetLanguageSupport()->SetLanguageFromString(kLanguages, lcid, false); }

inline std::wstring OperationPhase(const wchar_t* phase) {
    return std::wstring(L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='") + phase + L"'/>";
}

// COM, the process's language table and the loader's schema cache, each left as found.
class ComAndLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        uibench::RegisterFrameInterfaces();
        UseLanguage(L"1033");
    }
    void TearDown() override {
        GetLanguageSupport()->Clear();
        GetXMLLoader()->ReleaseSchemaCache();
    }

private:
    ComApartment m_com;
};

class FunctionManagerTest : public ComAndLanguage {
protected:
    void SetUp() override {
        ComAndLanguage::SetUp();
        status.machine.SetState(DtmState::Configured, true, L"");
        functions.Initialize(&status, &notification, &uiManager, &callback);
    }
    void TearDown() override {
        uiManager.Shutdown();
        controls.ReleaseAll();
        ComAndLanguage::TearDown();
    }

    // What the device DTM core adds when its device type becomes known.
    void AddDeviceCoreFunctions() {
        functions.AddStandardFunction(2, 10, L"KavorOffline.UICtrl", FUNCTION_AVAILABLE_ALWAYS, true);
        functions.AddStandardFunction(3, 12, L"KavorOnline.UICtrl", FUNCTION_AVAILABLE_COMMUNICATING, true);
        functions.AddActiveXFunction(10, kAboutLabelKey, L"Tarrowen.UICtrl", FUNCTION_AVAILABLE_ALWAYS, false);
    }

    // The functions document as the frame reads it.
    IXMLDOMDocument2Ptr GetXML(const wchar_t* phase = L"engineering") {
        return GetXMLLoader()->LoadFromString(functions.GetXML(OperationPhase(phase).c_str()), false,
                                              GetFdtCommonNamespaceManager());
    }

    static std::wstring Attribute(IXMLDOMNodePtr document, const std::wstring& query, const wchar_t* name) {
        return W(CXMLUtilities::GetAttributeValue(document, query.c_str(), name, false));
    }
    static std::wstring Enabled(IXMLDOMNodePtr document, int functionId) {
        return Attribute(document, L"//*[@functionId='" + std::to_wstring(functionId) + L"']/Status", L"enabled");
    }

    // Opens a control for the ProgID on the frame's UI thread.
    void OpenControl(const wchar_t* progId, const wchar_t* invokeId) {
        uibench::ControlSetup setup;
        setup.name = progId;
        IUnknown* control = uibench::CreateControl(&uibench::UiThread::Frame(), true, setup, [&](IUnknown* created) {
            uiManager.RegisterActiveXControl(progId, invokeId, created);
        });
        ASSERT_NE(nullptr, control);
        controls.Keep(&uibench::UiThread::Frame(), control);
    }

    fakes::FakeStatus status;
    uibench::RecordingNotification notification;
    uibench::ScriptedCallback callback;
    uibench::ControlHolder controls;
    CUIManager uiManager;
    CFunctionManagerImpl functions;
};

}  // namespace functiontest
