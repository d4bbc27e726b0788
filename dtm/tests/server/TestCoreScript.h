#pragma once
// The script of the test DTM's device core, shared by the test DTM server (testdtm.dll) and the tests that
// load it in-process: the tests reach it through the server's export TestDtmScript. Plain data only (the
// DLL and the test program have separate heaps).

#include <windows.h>

struct TestCoreScript {
    // Device-type names that Callback_IsDeviceTypeSupported accepts (empty entries end the list).
    wchar_t supportedDeviceTypes[4][64];
    // Callback_SetDeviceType: 0 sets up, 1 registers the tag object and then fails (before the rest).
    LONG setDeviceTypeFails;
    // Callback_SetCommunication: 0 true, 1 false; throws 2 a text, 3 an int, 4 an IBaseExceptionAdapter with
    // code 0x1234, 5 a standard exception, 6 a COM error (E_ACCESSDENIED), 7 a CBaseException 541.
    LONG setCommunication;
    // Callback_PrepareToReleaseCommunication: 0 agrees at once, 1 refuses, 2 agrees and signals later from
    // a thread of its own, once signalGate is set (at once when it is null). That thread lets the DTM go, then
    // ends once signalEndGate is set (at once when it is null).
    LONG prepareToReleaseCommunication;
    HANDLE signalGate;
    HANDLE signalEndGate;
    // Answers of Callback_ReleaseCommunication, Callback_PrepareToRelease, Callback_PrepareToDelete (1 true).
    LONG releaseCommunication;
    LONG prepareToRelease;
    LONG prepareToDelete;
    // The text the extra persistence object saves.
    wchar_t extraValue[64];
    // Language file of Callback_SetLanguage; empty: NLS\Language.xml beside the module.
    wchar_t languageFile[MAX_PATH];
    // Callback_ConfigureLogging points the server's logger at this file (appending) with this level;
    // empty: the logger is left as it is.
    wchar_t logFile[MAX_PATH];
    LONG logLevel;

    // 1: the channel collection of the frame-side satellite cannot be made (534), as without the satellite.
    LONG withholdSatellite;

    // Observations.
    LONG liveCores;               // device cores constructed and not yet destroyed
    LONG liveDecouplers;          // the cores' decouplers constructed and not yet destroyed
    LONG decouplersDeletedEarly;  // decouplers deleted while their window had gone and its final hook still waited
    LONG setDeviceTypeCalls;
    LONG setCommunicationCalls;
    LONG signalledLaterThread;    // thread id that signalled PreparedToReleaseCommunication later
    LONG destroyedOnThread;       // thread id on which the last device core was destroyed
    wchar_t loadedTag[64];        // what the tag object read at the last load
    wchar_t loadedExtra[64];      // what the extra object read at the last load
    wchar_t lastAction[128];      // the last named action's outcome ("ok", or the failure text)

    // Functions, information, parameters (TestDeviceCoreOperations.cpp).
    LONG setParameterDocument;       // Callback_SetParameterDocument: 0 takes it, 1 declines, 2 throws a reason
    LONG failInformation;            // 1: Callback_FillInformationDocument throws 556
    LONG setParameterDocumentCalls;
    LONG executeFunctionCalls;       // Callback_ExecuteFunction
    LONG lastExecutedFunction;
    LONG commandRuns;                // the command function ran
    LONG identificationCalls;        // Callback_GetDeviceIdentificationInformation
    LONG semanticInformation;        // 1: the parameter document's device carries FDT 1.2.1 content
};

// Puts the script back to its defaults: "TestDevice" supported, every hook agreeing, nothing observed
// (liveCores and liveDecouplers stay).
inline void ResetTestCoreScript(TestCoreScript& script) {
    const LONG live = script.liveCores;
    const LONG liveDecouplers = script.liveDecouplers;
    ZeroMemory(&script, sizeof(script));
    lstrcpyW(script.supportedDeviceTypes[0], L"TestDevice");
    script.releaseCommunication = 1;
    script.prepareToRelease = 1;
    script.prepareToDelete = 1;
    lstrcpyW(script.extraValue, L"extra");
    script.logLevel = 5;
    script.liveCores = live;
    script.liveDecouplers = liveDecouplers;
}

// The test core's functions: a user-interface function, a standard user-interface function (FDT 1.2.1
// content, its ProgID unknown to COM), a standard function of an application FDT 1.2 frames know only as a
// plain function, a command function and a plain function the core runs.
enum TestFunctionId : LONG {
    kTestControlFunction = 1,
    kTestStandardFunction = 2,
    kTestIdentifyFunction = 3,
    kTestCommandFunction = 30,
    kTestPlainFunction = 40,
};

using TestDtmScriptFunction = TestCoreScript* (*)();
