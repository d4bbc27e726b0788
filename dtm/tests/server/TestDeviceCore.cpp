/*
 * Gives the generic DTM layer a core that a test steers and observes through one shared block,
 * Script(). The hooks read their answers from it at the moment they are called, so a test sets a
 * field before the call it wants to influence, while counters and lastAction carry results back.
 * _StartMethod splits its text and hands it to RunAction, in place or on a worker thread that it
 * waits for, and the outcome or the error text of the action ends in lastAction. A late release
 * signal instead runs on a thread that this code does not wait for. The counters change through
 * interlocked calls because several threads can reach them.
 */
#include "TestDeviceCore.h"

#include <process.h>

#include <list>
#include <stdexcept>

#include "comkit/comkit.h"
#include "dtm/channels/ChannelHandlers.h"
#include "dtm/documents/DeviceType.h"
#include "fdt100.h"
#include "dtm/persistence/PersistenceManager.h"
#include "dtm/functions/UIManager.h"
#include "dtm/core/UserDialog.h"
#include "foundation/LanguageSupport.h"
#include "foundation/LanguageSupportImpl.h"
#include "foundation/MessageLoopWait.h"
#include "foundation/ThreadRunner.h"
#include "foundation/XMLLoader.h"
#include "testdtm.h"

namespace {

// Longer text is cut without an error: lstrcpynW writes at most capacity - 1 characters and a
// terminator, so a capacity of 64 keeps 63. A null text empties the target.
void CopyText(wchar_t* target, size_t capacity, const wchar_t* text) {
    lstrcpynW(target, text != nullptr ? text : L"", static_cast<int>(capacity));
}

// Takes the capacity from the array type, so it works only on real arrays such as the script's
// lastAction. A plain pointer needs the overload above with an explicit size.
template <size_t N>
void CopyText(wchar_t (&target)[N], const wchar_t* text) {
    CopyText(target, N, text);
}

std::wstring ModuleFolder() {
    // The buffer starts zeroed, so a failed name lookup yields an empty folder instead of reading
    // undefined characters.
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(comkit::ModuleInstance(), path, MAX_PATH);
    std::wstring folder(path);
    const size_t slash = folder.find_last_of(L"\\/");
    // The substring keeps the trailing separator, C:\bin\x.dll giving C:\bin\, because
    // Callback_SetLanguage appends its relative path without adding one.
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

// The match is exact and case-sensitive. An unknown name throws with RunAction as its location,
// since the name comes from the text of a State action.
DtmState StateByName(const std::wstring& name) {
    static const struct {
        const wchar_t* name;
        DtmState state;
    } states[] = {
        {L"GoingOnline", DtmState::GoingOnline}, {L"Online", DtmState::Online},
        {L"GoingOffline", DtmState::GoingOffline}, {L"CommunicationSet", DtmState::CommunicationSet},
        {L"Configured", DtmState::Configured},
    };
    for (const auto& entry : states)
        if (name == entry.name)
            return entry.state;
    throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::RunAction"), ERR_INVALID_ARGUMENT, name.c_str());
}

// A user-interface control as the frame would open one for the DTM (no window; it agrees to everything).
class CTestControl : public comkit::ObjectRoot<CTestControl>,
                     public comkit::Dispatch<IDtmActiveXControl, &LIBID_Fdt100, 1, 20100> {
public:
    using Interfaces = comkit::InterfaceMap<IDtmActiveXControl, comkit::Entry<IDispatch, IDtmActiveXControl>>;
    STDMETHODIMP Init(BSTR, BSTR, IDtm*, VARIANT_BOOL* result) override {
        if (result == nullptr)
            return E_POINTER;
        *result = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP PrepareToRelease(VARIANT_BOOL* result) override {
        if (result == nullptr)
            return E_POINTER;
        *result = VARIANT_TRUE;
        return S_OK;
    }
};

// Owned by _StartMethod, which deletes it after the thread has ended. The worker only reads it and
// must not free it.
struct WorkerActionArgs {
    CTestDeviceCore* core;
    std::wstring name;
    std::wstring argument;
};

unsigned __stdcall WorkerActionThread(void* parameter) {
    WorkerActionArgs* args = static_cast<WorkerActionArgs*>(parameter);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // No exception may leave a thread function, as that would end the process. The error text in
    // lastAction is therefore the one trace of a failed action on this thread.
    try {
        args->core->RunAction(args->name, args->argument);
    } catch (...) {
        // The conversion gets only a location, not the exception, so it has to be called inside
        // the handler, while the exception is still current.
        const CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"WorkerActionThread"));
        CopyText(Script().lastAction, static_cast<const wchar_t*>(error.GetMessage()));
    }
    ::CoUninitialize();
    return 0;
}

// The core's decoupler as the script sees it: how many live, and whether one was deleted while its window had gone
// and the window's final hook (which deletes it) still waited: a message of that window still on the stack would
// then run on a deleted object. A window that died inside its creation has no final hook.
class CWatchedDecoupler : public CMessageDecoupler {
public:
    CWatchedDecoupler() { ::InterlockedIncrement(&Script().liveDecouplers); }
    ~CWatchedDecoupler() override {
        // Counts a deletion between WM_NCDESTROY and OnFinalMessage. In the regular order the
        // window goes, OnFinalMessage sets m_inFinalHook and the base deletes the object, so
        // nothing is counted; a delete from elsewhere in that gap finds the flag still false.
        if (m_windowGone && !m_inFinalHook && GetThreadId() != 0)
            ::InterlockedIncrement(&Script().decouplersDeletedEarly);
        ::InterlockedDecrement(&Script().liveDecouplers);
    }
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override {
        // The flag is set before the base handles the message, so a deletion during that handling
        // already counts as early. No member is touched after the base call, when the object might
        // be gone.
        if (message == WM_NCDESTROY)
            m_windowGone = true;
        return CMessageDecoupler::ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
    }

protected:
    void OnFinalMessage(HWND window) override {
        // Must come before the base call: that call deletes the object, and the destructor reads
        // this flag.
        m_inFinalHook = true;
        CMessageDecoupler::OnFinalMessage(window);  // deletes the object
    }

private:
    bool m_windowGone = false;
    bool m_inFinalHook = false;
};

}  // namespace

// m_tag and m_extra keep raw pointers into the script's buffers, so the script has to outlive
// every core. The tag reads TestDtm until Callback_SetDeviceType replaces it with the device
// type's name.
CTestDeviceCore::CTestDeviceCore()
    : m_moduleFolder(ModuleFolder()), m_tag(Script().loadedTag), m_extra(Script().loadedExtra),
      m_tagText(L"TestDtm") {
    ::InterlockedIncrement(&Script().liveCores);
}

// The thread id is stored before the count drops, so a test that waits for liveCores to fall then
// finds the id of the thread that ran this destructor.
CTestDeviceCore::~CTestDeviceCore() {
    ::InterlockedExchange(&Script().destroyedOnThread, static_cast<LONG>(::GetCurrentThreadId()));
    ::InterlockedDecrement(&Script().liveCores);
}

bool CTestDeviceCore::Initialize(HINSTANCE module, IDtm* dtm) {
    return CDTMBase::Initialize(module, dtm);
}

CMessageDecoupler* CTestDeviceCore::NewMessageDecoupler() {
    return new CWatchedDecoupler();
}

// The base reads first, so if it throws, the record keeps its former text. m_record is a bare
// pointer, hence the explicit 64: each buffer passed to the constructor must hold at least that
// many characters.
void CTestDeviceCore::CRecordingObject::ReadFromXML(const _bstr_t& text) {
    CStringObject::ReadFromXML(text);
    CopyText(m_record, 64, static_cast<const wchar_t*>(text));
}

// ---------------------------------------------------------------------------------------------------
// Hooks

void CTestDeviceCore::Callback_ConfigureLogging() {
    // An empty file name leaves the logger as it is, so tests that do not ask for a log get no
    // configuration call.
    const std::wstring file = Script().logFile;
    if (file.empty())
        return;
    GetLogger()->Configure((L"<Configuration outFile='" + file + L"' truncate='0' logLevel='" +
                            std::to_wstring(Script().logLevel) + L"'/>")
                               .c_str());
}

// Tries the full id first, then its primary language, then 9, which is English. For 1031 (0x407)
// the mask 0x3FF leaves 7, plain German, so a file that lists only 7 still serves a regional id.
void CTestDeviceCore::Callback_SetLanguage(const _bstr_t& languageId) {
    std::wstring file = Script().languageFile;
    if (file.empty())
        file = m_moduleFolder + L"NLS\\Language.xml";
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromFile(file.c_str(), false, GetNullNamespaceManager());
    bool found = false;
    _bstr_t chosen = languageId;
    FindLanguageCode(document, languageId, found);
    bool supported = true;
    if (!found) {
        const long lcid = wcstol(static_cast<const wchar_t*>(languageId), nullptr, 10);
        chosen = std::to_wstring(lcid & 0x3FF).c_str();
        FindLanguageCode(document, chosen, found);
        if (!found) {
            chosen = L"9";
            supported = false;
        }
    }
    bool loaded = false;
    // The file is applied only when the chosen code differs from the current one. Asking again for
    // the same language neither reloads it nor notifies the controls.
    if (GetLanguageSupport()->GetLanguage() != chosen) {
        GetLanguageSupport()->SetLanguageFromFile(file.c_str(), chosen, true);
        loaded = true;
    }
    // Thrown only now so that the fallback language is already in place when the caller learns
    // that its id was refused.
    if (!supported)
        throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::Callback_SetLanguage"), L"Language ID not supported",
                             L"");
    if (loaded && HasImplementation())
        GetUIManager()->NotifyAllControls(1, L"<DTMInfo languageChanged='1'/>");
}

bool CTestDeviceCore::Callback_IsDeviceTypeSupported(CDeviceType& deviceType) {
    const _bstr_t name = deviceType.GetVerInfo_Name();
    // Unused slots are empty strings and are skipped; otherwise a device type without a name would
    // match one of them.
    for (const auto& supported : Script().supportedDeviceTypes)
        if (supported[0] != L'\0' && name == _bstr_t(supported))
            return true;
    return false;
}

// Values are set before the objects are handed to the persistence manager. The scripted failure
// sits between the two registrations on purpose of order: after it m_tag is registered, while
// m_extra and the test functions are not. The manager receives addresses of members, so the
// objects live exactly as long as this core.
void CTestDeviceCore::Callback_SetDeviceType(CDeviceType& deviceType) {
    ::InterlockedIncrement(&Script().setDeviceTypeCalls);
    m_tagText = deviceType.GetVerInfo_Name();
    m_tag.SetValue(m_tagText);
    m_extra.SetValue(Script().extraValue);
    CPersistenceManager* manager = GetPersistenceManager();
    manager->AddPersistenceObject(&m_tag);
    if (Script().setDeviceTypeFails != 0)
        throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::Callback_SetDeviceType"), L"Device set-up failed",
                             L"scripted");
    manager->AddPersistenceObject(&m_extra);
    RegisterTestFunctions();
}

_bstr_t CTestDeviceCore::Callback_GetTag() {
    return m_tagText;
}

namespace {

// Fixed, distinct answers let a test recognise each field after the exception has been converted.
class CScriptedAdapterError : public IBaseExceptionAdapter {
public:
    unsigned short GetErrorCode() const override { return 0x1234; }
    _bstr_t GetLocation() const override { return L"AdapterLocation"; }
    _bstr_t GetDescription() const override { return L"Adapter description"; }
};

}  // namespace

// Apart from 0 and 1, each value throws a different C++ type: a string, an int, an adapter, a
// standard exception, a COM error and the layer's own exception. Any value outside 0 to 5 and 6
// takes the last path.
bool CTestDeviceCore::Callback_SetCommunication() {
    ::InterlockedIncrement(&Script().setCommunicationCalls);
    switch (Script().setCommunication) {
    case 0:
        return true;
    case 1:
        return false;
    case 2:
        throw _bstr_t(L"Communication set-up failed");
    case 3:
        throw 42;
    case 4:
        throw CScriptedAdapterError();
    case 5:
        throw std::runtime_error("standard failure");
    case 6:
        throw _com_error(E_ACCESSDENIED);
    default:
        throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::Callback_SetCommunication"),
                             ERR_PARAMETER_DOCUMENT_NOT_ACCEPTED, L"scripted details");
    }
}

// The thread copies and deletes this block; if it cannot start, the callback deletes it. The block
// carries one reference on held, which must be given back exactly once. The gates are borrowed
// handles that are not closed here, and a null gate means no wait.
struct CTestDeviceCore::SignalLaterArgs {
    CTestDeviceCore* core;
    IDtm* held;
    HANDLE gate;
    HANDLE endGate;
};

bool CTestDeviceCore::Callback_PrepareToReleaseCommunication(bool& signalsLater) {
    switch (Script().prepareToReleaseCommunication) {
    case 0:
        return true;
    case 1:
        return false;
    default: {
        // The reference is taken before the thread starts. Taken inside the thread, it could come
        // too late, after the frame had released the DTM.
        IDtm* held = GetComObject();
        if (held != nullptr)
            held->AddRef();
        SignalLaterArgs* args = new SignalLaterArgs{this, held, Script().signalGate, Script().signalEndGate};
        // The thread may outlive the DTM: started holding its module, it keeps the server from unloading until its
        // very last instruction.
        Threading::ThreadInfo thread =
            Threading::StartHoldingModule(&CTestDeviceCore::SignalLaterThread, args, L"the test core's late signal");
        // Without a thread nobody else would return the reference or free the block, so both are
        // undone here and signalsLater stays untouched.
        if (!thread.IsValid()) {
            if (held != nullptr)
                held->Release();
            delete args;
            return false;
        }
        // Closing gives up only the handle; the thread runs on. signalsLater is set after the
        // start has succeeded, so no caller is told to expect a signal that cannot come.
        thread.Close();
        signalsLater = true;
        return true;
    }
    }
}

unsigned __stdcall CTestDeviceCore::SignalLaterThread(void* parameter) {
    // Copies the block to the stack and frees the heap copy at once, so nothing is left to clean
    // up after the waits below.
    const SignalLaterArgs args = *static_cast<SignalLaterArgs*>(parameter);
    delete static_cast<SignalLaterArgs*>(parameter);
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The first gate lets a test decide what happens between the return of the callback and the
    // signal, for example that the frame drops its reference.
    if (args.gate != nullptr)
        ::WaitForSingleObject(args.gate, INFINITE);
    ::InterlockedExchange(&Script().signalledLaterThread, static_cast<LONG>(::GetCurrentThreadId()));
    args.core->SignalPreparedToReleaseCommunication();
    // This may be the last reference: its release goes to the DTM's own thread. Nothing of the DTM is touched
    // afterwards.
    if (args.held != nullptr)
        args.core->ReleaseOnOwnThread(args.held);
    // The second gate keeps the thread running after the DTM's reference has been handed back, so
    // a test can examine that stretch. From here on only args and the script may be used.
    if (args.endGate != nullptr)
        ::WaitForSingleObject(args.endGate, INFINITE);
    ::CoUninitialize();
    return 0;
}

bool CTestDeviceCore::Callback_ReleaseCommunication() { return Script().releaseCommunication != 0; }
bool CTestDeviceCore::Callback_PrepareToRelease() { return Script().prepareToRelease != 0; }
bool CTestDeviceCore::Callback_PrepareToDelete() { return Script().prepareToDelete != 0; }

void CTestDeviceCore::Callback_GetClassID(CLSID* classId) {
    if (classId != nullptr)
        *classId = CLSID_TestDtm;
}

IUnknown* CTestDeviceCore::OnCreateChannelCollection(IUnknown** collection) {
    // The error names the base's method as its location, so it reads as though the creation there
    // had failed.
    if (Script().withholdSatellite != 0)
        throw CBaseException(KAVOR_LOCATION(L"CDTMBase::OnCreateChannelCollection"), ERR_COM_OBJECT_CREATION,
                             L"CChannelDictionary");
    return CDTMBase::OnCreateChannelCollection(collection);
}

// ---------------------------------------------------------------------------------------------------
// Test entries

HRESULT CTestDeviceCore::_ShowMessage(long messageType, BSTR title, BSTR message) {
    // Exceptions are turned into an HRESULT here and do not reach the caller. The button that
    // closed the dialog is not reported; _AskUser does that.
    try {
        CUserDialog(this).ShowDialog(messageType, _bstr_t(title), _bstr_t(message));
        return S_OK;
    } catch (...) {
        const CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CTestDeviceCore::_ShowMessage"));
        return error.ToHResult(GUID_NULL, GUID_NULL);
    }
}

HRESULT CTestDeviceCore::_AskUser(long messageType, BSTR title, BSTR message, long buttons, long defaultButton,
                                  long* pressed) {
    // Checked before the dialog opens, so nobody is asked a question whose answer could not be
    // delivered.
    if (pressed == nullptr)
        return E_POINTER;
    *pressed = CUserDialog(this).ShowDialog(messageType, _bstr_t(title), _bstr_t(message), buttons, defaultButton);
    return S_OK;
}

// Names are matched exactly. The outcome stays ok unless a branch replaces it, and it is written
// at the very end, so an action that throws leaves lastAction to the caller's handler.
void CTestDeviceCore::RunAction(const std::wstring& name, const std::wstring& argument) {
    std::wstring outcome = L"ok";
    if (name == L"State") {
        // Online|ready sets Online with the text ready. Without a bar, find returns npos, so the
        // whole argument is the state and the text is empty; further bars stay in the text.
        const size_t bar = argument.find(L'|');
        const std::wstring state = argument.substr(0, bar);
        const std::wstring text = bar == std::wstring::npos ? std::wstring() : argument.substr(bar + 1);
        SetState(StateByName(state), false, text.c_str());
    } else if (name == L"Busy") {
        SetBusy(argument == L"1");
    } else if (name == L"StatusText") {
        SetStatusText(argument.c_str());
    } else if (name == L"ParameterChanged") {
        SignalParameterChanged();
    } else if (name == L"Error") {
        SignalError(argument.c_str());
    } else if (name == L"PreparedToReleaseCommunication") {
        SignalPreparedToReleaseCommunication();
    } else if (name == L"FdtVersion") {
        SetFdtVersion(_wtoi(argument.c_str()));
    } else if (name == L"GetState") {
        outcome = std::to_wstring(static_cast<int>(GetState()));
    } else if (name == L"Modify") {
        m_extra.SetValue(argument.c_str());
    } else if (name == L"Publish") {
        LockPublishUnlockSequence();
    } else if (name == L"HasCommunication") {
        IFdtCommunication* communication = GetFdtCommunication();
        outcome = communication != nullptr ? L"1" : L"0";
        // The getter's result carries a reference, which this branch must give back, as it only
        // asks whether an interface exists.
        if (communication != nullptr)
            reinterpret_cast<IUnknown*>(communication)->Release();
    } else if (name == L"AskUser") {
        // A yes/no question (buttons 3, default yes); the outcome is the pressed button's value.
        outcome = std::to_wstring(CUserDialog(this).ShowDialog(1, L"Question", argument.c_str(), 3, 6));
    } else if (name == L"OpenControl") {
        // This pointer gives up its reference at the end of the branch, so the control lives on
        // only through references taken elsewhere.
        comkit::ComPtr<comkit::Object<CTestControl>> control;
        if (FAILED(comkit::Object<CTestControl>::Create(control)))
            throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::RunAction"), ERR_CANNOT_CREATE_OBJECT, L"control");
        GetUIManager()->RegisterActiveXControl(L"KavorTest.Control", argument.c_str(),
                                               static_cast<IDtmActiveXControl*>(control.Get()));
    } else if (name == L"CloseControl") {
        // Needs the same argument text that OpenControl registered the control under.
        GetUIManager()->UnregisterActiveXControl(argument.c_str());
    } else if (name == L"CloseLater") {
        // The frame hears the close request from the creating thread's message loop.
        outcome = CloseActiveXRequest(argument.c_str(), true) ? L"ok" : L"refused";
    } else if (name == L"AddChannel") {
        IFdtChannel* channel =
            CreateChannel(CHANNEL_KIND_SUBTOPOLOGY, GetChannelOwner(), nullptr, nullptr, 1);
        if (channel == nullptr)
            throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::RunAction"), ERR_CANNOT_CREATE_OBJECT, L"CChannel");
        AddChannel(argument.c_str(), channel);
        // Gives back the creator's own reference once the channel has been added.
        channel->Release();
    } else if (name == L"Children") {
        std::list<_bstr_t> tags;
        GetChildren(argument.c_str(), tags);
        // Clears the default ok so that the tags A and B give A,B and a DTM without children gives
        // an empty outcome.
        outcome.clear();
        for (const _bstr_t& tag : tags)
            outcome += (outcome.empty() ? L"" : L",") + std::wstring(static_cast<const wchar_t*>(tag));
    } else {
        throw CBaseException(KAVOR_LOCATION(L"CTestDeviceCore::RunAction"), ERR_INVALID_ARGUMENT, name.c_str());
    }
    CopyText(Script().lastAction, outcome.c_str());
}

HRESULT CTestDeviceCore::_StartMethod(BSTR progId, BSTR action, VARIANT_BOOL* started) {
    if (started == nullptr)
        return E_POINTER;
    *started = VARIANT_FALSE;
    const std::wstring text = action != nullptr ? action : L"";
    // Splits at the first colon only: State:Online|ready becomes State and Online|ready, and later
    // colons belong to the argument. Without a colon the argument is empty.
    const size_t colon = text.find(L':');
    const std::wstring name = text.substr(0, colon);
    const std::wstring argument = colon == std::wstring::npos ? std::wstring() : text.substr(colon + 1);
    // Emptied first so that the outcome of an earlier action cannot be taken for this one's.
    CopyText(Script().lastAction, L"");
    if (progId != nullptr && std::wstring(progId) == L"worker") {
        WorkerActionArgs* args = new WorkerActionArgs{this, name, argument};
        const uintptr_t thread = _beginthreadex(nullptr, 0, WorkerActionThread, args, 0, nullptr);
        // _beginthreadex reports failure as 0. The worker never ran then, so its block is freed
        // here.
        if (thread == 0) {
            delete args;
            return E_FAIL;
        }
        // The worker calls the frame, whose objects live in this apartment: serve them while waiting.
        Threading::WaitForObjectServingCalls(reinterpret_cast<HANDLE>(thread));
        ::CloseHandle(reinterpret_cast<HANDLE>(thread));
        // Only after the wait, because the worker reads the block for as long as its action runs.
        delete args;
    } else {
        try {
            RunAction(name, argument);
        } catch (...) {
            const CBaseException error = ConvertCaughtException(KAVOR_LOCATION(L"CTestDeviceCore::_StartMethod"));
            CopyText(Script().lastAction, static_cast<const wchar_t*>(error.GetMessage()));
            // A failed action is still a successful call: S_OK, with started left false and the
            // message in lastAction. On the worker path started becomes true even if the action
            // failed, so a test has to read lastAction there.
            return S_OK;
        }
    }
    *started = VARIANT_TRUE;
    return S_OK;
}
