// The shell embedded as a frame embeds it: Init and PrepareToRelease against the DTM's registration
// interfaces, the DTM information, the layout of the areas, notifications from the DTM's thread while the
// controller is busy, and the module-wide icons and hooks of two controls.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <memory>

#include "ControlHost.h"
#include "FakeDtm.h"
#include "OfflineTestSupport.h"
#include "Registration.h"
#include "areas/IconRegistry.h"
#include "areas/TooltipRelay.h"
#include "shell/ModuleObjects.h"
#include "winkit/Window.h"
#include "testkit/Wait.h"

using namespace offlinetest;

namespace {

// The kind decides which registration interface the control finds: Base answers as
// IDTMBaseServices, Extended as IActiveXControlRegistration with IDtmServicesEx, and Bare offers
// neither, so Init cannot register there.
enum class DtmKind { Base, Extended, Bare };

// One control in the bench's container with a scripted edit model, and one fake DTM.
struct Fixture {
    // The edit model is set before the control is embedded, so it is in place for any call the
    // embedding or a later Init makes to it.
    explicit Fixture(DtmKind kind = DtmKind::Base)
    {
        control = MakeControl();
        control->SetEditModel(&editModel);
        switch (kind) {
        case DtmKind::Base: {
            comkit::ComPtr<comkit::Object<bench::CFakeDtm>> d;
            comkit::Object<bench::CFakeDtm>::Create(d);
            // dtm holds the reference that keeps the fake alive after the local pointer goes; core
            // is a plain pointer into the same object and is valid only as long as dtm holds it.
            dtm = d.Get();
            core = d.Get();
            break;
        }
        case DtmKind::Extended: {
            comkit::ComPtr<comkit::Object<bench::CFakeDtmExtended>> d;
            comkit::Object<bench::CFakeDtmExtended>::Create(d);
            dtm = static_cast<IDtm*>(d.Get());
            core = d.Get();
            break;
        }
        case DtmKind::Bare: {
            comkit::ComPtr<comkit::Object<bench::CFakeDtmBare>> d;
            comkit::Object<bench::CFakeDtmBare>::Create(d);
            dtm = d.Get();
            core = d.Get();
            break;
        }
        }
        EXPECT_EQ(S_OK, host.Embed(control->ControllingUnknown(), 640, 480));
    }
    ~Fixture()
    {
        // The host lets go first, while the control, the fake DTM and the edit model still exist,
        // because closing the window can still call into them.
        host.Destroy();
        control = nullptr;
    }

    VARIANT_BOOL Init(const wchar_t* functionCall = kFunctionCall, bool withDtm = true)
    {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an Init that leaves its out
        // parameter unset fails the caller's comparison. The HRESULT is expected to be S_OK even
        // for a refused Init; the refusal travels in the out parameter alone.
        VARIANT_BOOL result = 7;
        EXPECT_EQ(S_OK, control->Init(_bstr_t(L"inv-1"), _bstr_t(functionCall), withDtm ? dtm.Get() : nullptr, &result));
        return result;
    }
    VARIANT_BOOL PrepareToRelease()
    {
        // As in Init, 7 shows up an answer that was not written. A refusal to close is also S_OK
        // with VARIANT_FALSE, not an error code.
        VARIANT_BOOL result = 7;
        EXPECT_EQ(S_OK, control->PrepareToRelease(&result));
        return result;
    }
    // The DTM's calls without the text look-ups.
    std::vector<std::wstring> DtmCalls() const
    {
        // Text look-ups depend on which texts the areas ask for, so they are filtered out by name
        // to keep the expected lists down to registration and information calls.
        std::vector<std::wstring> calls;
        for (auto& call : core->Calls()) {
            if (call.find(L"::GetText(") == std::wstring::npos) calls.push_back(call);
        }
        return calls;
    }

    // Declared first and therefore destroyed last: the control keeps only the address given to
    // SetEditModel, so the model has to outlive the control.
    CScriptedEditModel editModel;
    Control control;
    comkit::ComPtr<IDtm> dtm;
    bench::CFakeDtmCore* core = nullptr;
    bench::ControlHost host;
};

using Calls = std::vector<std::wstring>;

// The buffer starts zeroed, so a missing item reads as an empty string. Texts are cut at 255
// characters plus the terminator.
std::wstring DialogItemText(HWND dialog, int id)
{
    wchar_t text[256] = {};
    ::GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

const wchar_t kRegisterLocked[] = L"IDTMBaseServices::RegisterActiveXControl(KavorOffline.UICtrl,inv-1,true)";
const wchar_t kBaseInfo[] = L"IDTMBaseServices::GetDTMInfo()";

// --- Init and PrepareToRelease ---------------------------------------------------------------------------------

struct InitCase {
    // Shown through SCOPED_TRACE, so that a failure inside the loop names its row.
    const char* name;
    DtmKind kind;
    // Changes the fake's answers before Init runs; a null function leaves the defaults, and the
    // loop tests for it before calling.
    std::function<void(bench::FakeDtmScript&)> script;
    const wchar_t* functionCall;
    bool withDtm;
    VARIANT_BOOL init;
    Calls dtmAfterInit;
    // Stands for the lock as well: the loop expects one lock on the DTM when this is true and none
    // otherwise, and the control and its controller have to agree on it.
    bool registered;
    bool holdsDtm;  // after Init: a failed Init lets go of the DTM at once
    Calls dtmAfterRelease;  // the calls PrepareToRelease adds
    // Zero in each row, whether the lock was granted, refused or not asked for: PrepareToRelease
    // must leave no lock behind.
    int locksAfterRelease;
};

TEST(ShellInitTest, InitAndPrepareToReleaseFollowTheDtmsAnswers)
{
    // Two rows are easy to misread. With "lock refused" Init still succeeds, the control is merely
    // not registered, and the later unregister call passes false for the lock. With "no
    // registration interface" Init answers VARIANT_FALSE but the DTM stays held until
    // PrepareToRelease, unlike the other failing rows.
    const InitCase cases[] = {
        {"null DTM", DtmKind::Base, nullptr, kFunctionCall, false, VARIANT_FALSE, {}, false, false, {}, 0},
        {"no function-call schema", DtmKind::Base, nullptr, L"<FDT xmlns=\"x-schema:Other.xml\"/>", true,
         VARIANT_FALSE, {}, false, false, {}, 0},
        {"schema inside another attribute", DtmKind::Base, nullptr,
         L"<FDT note=\"see x-schema:DTMFunctionCallSchema.xml\"/>", true, VARIANT_TRUE,
         {kRegisterLocked, kBaseInfo}, true, true,
         {L"IDTMBaseServices::UnregisterActiveXControl(inv-1,true)"}, 0},
        {"lock granted", DtmKind::Base, nullptr, kFunctionCall, true, VARIANT_TRUE, {kRegisterLocked, kBaseInfo}, true,
         true, {L"IDTMBaseServices::UnregisterActiveXControl(inv-1,true)"}, 0},
        {"lock refused", DtmKind::Base, [](bench::FakeDtmScript& s) { s.grantLock = false; }, kFunctionCall, true,
         VARIANT_TRUE, {kRegisterLocked, kBaseInfo}, false, true,
         {L"IDTMBaseServices::UnregisterActiveXControl(inv-1,false)"}, 0},
        {"other hosts' registration", DtmKind::Extended, nullptr, kFunctionCall, true, VARIANT_TRUE,
         {L"IActiveXControlRegistration::RegisterActiveXControl(KavorOffline.UICtrl,inv-1,true)",
          L"IDtmServicesEx::GetDTMInfo()"},
         true, true, {L"IActiveXControlRegistration::UnregisterActiveXControl(inv-1,true)"}, 0},
        {"no registration interface", DtmKind::Bare, nullptr, kFunctionCall, true, VARIANT_FALSE, {}, false, true, {}, 0},
        {"registration failing", DtmKind::Base, [](bench::FakeDtmScript& s) { s.registrationResult = E_FAIL; },
         kFunctionCall, true, VARIANT_FALSE, {kRegisterLocked}, false, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, since a control that has been through PrepareToRelease
        // accepts no further Init.
        Fixture f(c.kind);
        if (c.script) c.script(f.core->Script());
        EXPECT_EQ(c.init, f.Init(c.functionCall, c.withDtm));
        EXPECT_EQ(c.dtmAfterInit, f.DtmCalls());
        EXPECT_EQ(c.registered, f.control->IsRegistered());
        EXPECT_EQ(c.registered, f.control->Controller().IsRegistered());
        EXPECT_EQ(c.registered ? 1 : 0, f.core->Locks());
        EXPECT_EQ(c.holdsDtm, f.control->HoldsDtm());
        // Both records are emptied here so that the checks below see only what PrepareToRelease
        // adds.
        f.core->ClearCalls();
        f.editModel.calls.clear();

        // PrepareToRelease agrees even after an Init that failed or was given no DTM, so a frame
        // can call it without knowing how Init ended.
        EXPECT_EQ(VARIANT_TRUE, f.PrepareToRelease());
        EXPECT_EQ(c.dtmAfterRelease, f.DtmCalls());
        EXPECT_EQ(c.locksAfterRelease, f.core->Locks());
        EXPECT_FALSE(f.control->HoldsDtm());
        EXPECT_FALSE(f.core->HoldsControl());
        // The edit model is asked before anything is torn down, because it may refuse. The empty
        // check keeps front() from being called on an empty list, which would be undefined.
        EXPECT_EQ(L"QueryClose", f.editModel.calls.empty() ? L"" : f.editModel.calls.front());
    }
}

TEST(ShellInitTest, BuildsTheUserInterfaceWithTheEditModelOnlyForAHeldDtm)
{
    Fixture registered;
    ASSERT_EQ(VARIANT_TRUE, registered.Init());
    // The order matters to an edit model: it learns the user level first, then the DTM and
    // invocation id, then the function call, and the session starts last, when all of that is
    // known.
    EXPECT_EQ((Calls{L"SetUserLevel(planningEngineer)", L"Initialize(dtm,inv-1)", L"SetFunctionCall",
                     L"StartSession"}),
              registered.editModel.calls);
    // GetFocus reports the focus of the calling thread, which is the thread the control was
    // created on, so it can be compared directly with the tree.
    EXPECT_EQ(registered.control->NavigationArea().GetTree(), ::GetFocus());

    Fixture bare(DtmKind::Bare);
    ASSERT_EQ(VARIANT_FALSE, bare.Init());
    // The user interface is built although Init reports failure, because the DTM is held. No DTM
    // information is fetched from this kind of DTM, and SetUserLevel is absent from the list.
    EXPECT_EQ((Calls{L"Initialize(dtm,inv-1)", L"SetFunctionCall", L"StartSession"}), bare.editModel.calls);

    Fixture refused;
    ASSERT_EQ(VARIANT_FALSE, refused.Init(L"<FDT/>"));
    // Without a function-call schema the DTM is not taken, so the edit model must not hear of the
    // session at all.
    EXPECT_TRUE(refused.editModel.calls.empty());
}

TEST(ShellInitTest, ASecondInitOrOneAfterPrepareToReleaseChangesNothing)
{
    Fixture f;
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    f.core->ClearCalls();
    f.editModel.calls.clear();
    // The refusal has to leave the running session untouched: no second registration, no call to
    // the edit model, and still the one lock from the first Init.
    EXPECT_EQ(VARIANT_FALSE, f.Init());
    EXPECT_TRUE(f.DtmCalls().empty());
    EXPECT_TRUE(f.editModel.calls.empty());
    EXPECT_EQ(1, f.core->Locks());

    EXPECT_EQ(VARIANT_TRUE, f.PrepareToRelease());
    EXPECT_EQ(0, f.core->Locks());
    f.core->ClearCalls();
    // PrepareToRelease is final for this control, so the DTM is not even asked. That differs from
    // an Init that failed while building, after which a new attempt is accepted.
    EXPECT_EQ(VARIANT_FALSE, f.Init());
    EXPECT_TRUE(f.DtmCalls().empty());
    EXPECT_EQ(0, f.core->Locks());
    EXPECT_FALSE(f.control->HoldsDtm());
}

TEST(ShellInitTest, AnEditModelThatRefusesToCloseKeepsEverything)
{
    Fixture f;
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    f.core->ClearCalls();
    // The model now answers QueryClose with no. The control must then stop before unregistering,
    // or the DTM would drop the lock while the user is still editing.
    f.editModel.agreeToClose = false;
    EXPECT_EQ(VARIANT_FALSE, f.PrepareToRelease());
    EXPECT_TRUE(f.DtmCalls().empty());
    EXPECT_TRUE(f.control->HoldsDtm());
    EXPECT_EQ(1, f.core->Locks());

    // Once it agrees the session ends even when ending it fails, and the DTM lets go of the control.
    f.editModel.agreeToClose = true;
    // EndSession fails after the model has agreed. The failure must not reach the frame or skip
    // the unregister call, since the lock would otherwise stay with the DTM.
    f.editModel.failEnd = true;
    f.editModel.calls.clear();
    EXPECT_EQ(VARIANT_TRUE, f.PrepareToRelease());
    EXPECT_EQ((Calls{L"QueryClose", L"EndSession"}), f.editModel.calls);
    EXPECT_EQ((Calls{L"IDTMBaseServices::UnregisterActiveXControl(inv-1,true)"}), f.DtmCalls());
    EXPECT_EQ(0, f.core->Locks());
    EXPECT_FALSE(f.control->HoldsDtm());
    // The controller drops its pointer to the edit model at release, so later events cannot reach
    // a model whose session has ended.
    EXPECT_EQ(nullptr, f.control->Controller().GetEditModel());
}

TEST(ShellInitTest, AFailureWhileBuildingUndoesInitAndResumesDrawing)
{
    Fixture f;
    // The failure comes at StartSession, the last building step, when the control is already
    // registered and holds the lock; this gives the undo path the most to take back.
    f.editModel.failStart = true;
    EXPECT_EQ(VARIANT_FALSE, f.Init());
    // EndSession follows the failed StartSession, so an edit model has to cope with the end of a
    // session that did not start properly.
    EXPECT_EQ((Calls{L"SetUserLevel(planningEngineer)", L"Initialize(dtm,inv-1)", L"SetFunctionCall",
                     L"StartSession", L"EndSession"}),
              f.editModel.calls);
    // The lock was granted at registration, so the undo passes true when it unregisters, just as
    // PrepareToRelease would.
    EXPECT_EQ((Calls{kRegisterLocked, kBaseInfo, L"IDTMBaseServices::UnregisterActiveXControl(inv-1,true)"}),
              f.DtmCalls());
    EXPECT_EQ(0, f.core->Locks());
    EXPECT_FALSE(f.core->HoldsControl());
    EXPECT_FALSE(f.control->HoldsDtm());
    EXPECT_FALSE(f.control->IsRegistered());
    // Nothing stays locked for drawing.
    HWND probe = f.host.Window();
    // Windows allows one window at a time to be locked for drawing, so this call succeeds only if
    // Init released its own lock on the failure path as well.
    EXPECT_TRUE(::LockWindowUpdate(probe));
    ::LockWindowUpdate(nullptr);

    // The control can be initialised again afterwards.
    f.editModel.failStart = false;
    EXPECT_EQ(VARIANT_TRUE, f.Init());
    EXPECT_EQ(1, f.core->Locks());
}

TEST(ShellInitTest, BuildingLeavesADrawingLockOfTheFrameAlone)
{
    Fixture f;
    // The frame locks its window before Init. LockWindowUpdate(nullptr) releases whichever window
    // is locked, so a control that unlocked without having obtained the lock would end the frame's
    // lock here.
    ASSERT_TRUE(::LockWindowUpdate(f.host.Window()));
    EXPECT_EQ(VARIANT_TRUE, f.Init());
    // The frame's window is still the locked one: a second lock is refused until the frame lets go.
    EXPECT_FALSE(::LockWindowUpdate(f.control->NavigationArea().GetTree()));
    ::LockWindowUpdate(nullptr);
    // Shows that the refusal above came from the frame's lock and not from the tree window itself.
    EXPECT_TRUE(::LockWindowUpdate(f.control->NavigationArea().GetTree()));
    ::LockWindowUpdate(nullptr);
}

TEST(ShellInitTest, TheDtmInformationReachesTheAreasAndTheController)
{
    Fixture f;
    auto& script = f.core->Script();
    // The name attribute below carries this key, not the display text; the control has to look it
    // up at the DTM before showing it. So DEVICE_NAME in the XML becomes "Kavor gas detector" in
    // item 108.
    script.texts[L"DEVICE_NAME"] = L"Kavor gas detector";
    script.dtmInfo = L"<DTMInfo name=\"DEVICE_NAME\" deviceDescription=\"Rev. 7\" state=\"online\" "
                     L"dataSetState=\"invalidModified\" userLevel=\"maintenance\" isPrivateDialogEnabled=\"1\"/>";
    // The script has to be complete before this call, because Init fetches the DTM information
    // right after registering.
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    HWND band = f.control->IdentificationArea().GetWindow();
    EXPECT_EQ(L"Kavor gas detector", DialogItemText(band, 108));
    EXPECT_EQ(L"Rev. 7", DialogItemText(band, 110));
    CStatusArea& status = f.control->StatusArea();
    EXPECT_EQ(2, status.PaneIcon(0));  // "online" is not a state name: disconnected
    EXPECT_EQ(41, status.PaneIcon(3));  // invalidModified: the data set differs from the device
    // Compared with the text provider's own string instead of a literal, so the check holds in
    // whichever language the texts are loaded.
    EXPECT_EQ(std::wstring(f.control->TextProvider().GetUIText(47)), status.PaneText(7));
    EXPECT_EQ(_bstr_t(L"maintenance"), f.control->Controller().GetUserLevel());
    EXPECT_TRUE(f.control->Controller().IsPrivateDialogEnabled());
    // The same program id that the control passes to RegisterActiveXControl, as in
    // kRegisterLocked.
    EXPECT_EQ(_bstr_t(L"KavorOffline.UICtrl"), f.control->Controller().GetProgId());
    EXPECT_EQ(&f.control->TextProvider(), f.control->Controller().GetTextProvider());

    // Information that does not parse leaves the areas as they were.
    Fixture broken;
    // The XML breaks off inside an attribute. Init still has to succeed, because the information
    // only feeds the display and the registration is already done.
    broken.core->Script().dtmInfo = L"<DTMInfo name=";
    EXPECT_EQ(VARIANT_TRUE, broken.Init());
    EXPECT_EQ(L"", DialogItemText(broken.control->IdentificationArea().GetWindow(), 108));
    EXPECT_FALSE(broken.control->Controller().IsPrivateDialogEnabled());
}

TEST(ShellInitTest, APrepareToReleaseDuringTheRegistrationGivesTheRegistrationBack)
{
    struct Row {
        const char* name;
        DtmKind kind;
        // The unregister call has to repeat the DTM's answer: with true the expected argument is
        // true, with false it is false, although the control asked for the lock both times.
        bool grantLock;
        Calls dtmCalls;
    } rows[] = {
        {"lock granted", DtmKind::Base, true,
         {kRegisterLocked, L"IDTMBaseServices::UnregisterActiveXControl(inv-1,true)"}},
        {"lock refused", DtmKind::Base, false,
         {kRegisterLocked, L"IDTMBaseServices::UnregisterActiveXControl(inv-1,false)"}},
        {"other hosts' registration", DtmKind::Extended, true,
         {L"IActiveXControlRegistration::RegisterActiveXControl(KavorOffline.UICtrl,inv-1,true)",
          L"IActiveXControlRegistration::UnregisterActiveXControl(inv-1,true)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(row.kind);
        // The DTM pumps while it registers the control, and the frame lets go of the control meanwhile.
        VARIANT_BOOL released = 7;
        f.core->Script().grantLock = row.grantLock;
        // The callback re-enters the control while its Init is still on the stack. It captures
        // locals of this loop by reference, so it must not run after the row ends.
        f.core->Script().duringRegistration = [&] { EXPECT_EQ(S_OK, f.control->PrepareToRelease(&released)); };
        // After the registration call returns, Init has to notice that the control was released
        // meanwhile, hand the registration back and report failure instead of going on to build.
        EXPECT_EQ(VARIANT_FALSE, f.Init());
        EXPECT_EQ(VARIANT_TRUE, released);
        // GetDTMInfo is missing from these lists: Init stops straight after the registration and
        // asks the DTM nothing more.
        EXPECT_EQ(row.dtmCalls, f.DtmCalls());
        EXPECT_EQ(0, f.core->Locks());
        EXPECT_FALSE(f.core->HoldsControl());
        EXPECT_FALSE(f.control->HoldsDtm());
        EXPECT_FALSE(f.control->IsRegistered());
        // Nothing was built for the released control, and it takes no DTM any more.
        EXPECT_EQ(f.editModel.calls.end(),
                  std::find(f.editModel.calls.begin(), f.editModel.calls.end(), L"StartSession"));
        // Removed so that the second Init is judged on its own, without another release from
        // inside it.
        f.core->Script().duringRegistration = nullptr;
        EXPECT_EQ(VARIANT_FALSE, f.Init());
        EXPECT_EQ(0, f.core->Locks());
    }
}

// --- Layout ----------------------------------------------------------------------------------------------------

TEST(ShellLayoutTest, AreasTakeTheirHeightsInOrderOfPriorityAndTheSplitterTheRest)
{
    Fixture f;
    auto& c = *f.control;
    // The areas' own heights: the status bar's, the toolbar's and the two templates'.
    const int s = c.StatusArea().GetHeight(), t = c.ToolbarArea().GetHeight(), a = c.ActionArea().GetHeight(),
              i = c.IdentificationArea().GetHeight();
    // Zero heights would make several rows equal and let a wrong order of priority pass unnoticed.
    ASSERT_GT(s, 0);
    ASSERT_GT(t, 0);
    ASSERT_GT(a, 0);
    ASSERT_GT(i, a);
    HWND window = c.Handle();
    struct Row {
        int height;
        bool status, toolbar, action, identification;
        // The order on screen is not the order of priority. Space goes to the status bar, then the
        // toolbar, the action area and the identification area, and the splitter gets what is
        // left. At s + t + a + 10 the first three are served in full, the identification area gets
        // 10 and the splitter 0; at s + 5 the toolbar gets 5 and the others nothing.
        int I, T, P, A;  // expected heights, top to bottom
    } rows[] = {
        {400, true, true, true, true, i, t, 400 - s - t - a - i, a},
        {400, true, false, true, true, i, 0, 400 - s - a - i, a},
        {400, false, true, true, true, i, t, 400 - t - a - i, a},
        {400, true, true, false, false, 0, t, 400 - s - t, 0},
        {s + t + a + 10, true, true, true, true, 10, t, 0, a},
        {s + t + 5, true, true, true, true, 0, t, 0, 5},
        {s + 5, true, true, true, true, 0, 5, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "height " << r.height << " visible " << r.status << r.toolbar << r.action
                                        << r.identification);
        c.StatusArea().Show(r.status);
        c.ToolbarArea().Show(r.toolbar);
        c.ActionArea().Show(r.action);
        c.IdentificationArea().SetVisible(r.identification);
        // Rows two to four keep the size of the row before, and a resize to the same size brings
        // no WM_SIZE, so the message is sent explicitly. It carries a size of zero, so the layout
        // has to go by the window's real client area.
        f.host.Resize(500, r.height);
        ::SendMessageW(window, WM_SIZE, 0, 0);
        // Gives the area's top and height in the control's client coordinates; GetWindowRect alone
        // answers in screen coordinates, which depend on where the host stands.
        auto place = [&](HWND area) {
            RECT rc{};
            ::GetWindowRect(area, &rc);
            ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rc), 2);
            return std::make_pair(static_cast<int>(rc.top), static_cast<int>(rc.bottom - rc.top));
        };
        // The place of a hidden identification area is not checked. The hidden toolbar and action
        // area are, and must have height 0.
        if (r.identification) { EXPECT_EQ(std::make_pair(0, r.I), place(c.IdentificationArea().GetWindow())); }
        EXPECT_EQ(std::make_pair(r.I, r.T), place(c.ToolbarArea().Handle()));
        EXPECT_EQ(std::make_pair(r.I + r.T, r.P), place(c.Splitter().Handle()));
        EXPECT_EQ(std::make_pair(r.I + r.T + r.P, r.A), place(c.ActionArea().Handle()));
        // The status bar keeps its own height at the bottom edge.
        if (r.status) { EXPECT_EQ(std::make_pair(r.height - s, s), place(c.StatusArea().Handle())); }
        EXPECT_EQ(r.status, ::IsWindowVisible(c.StatusArea().Handle()) != FALSE);
        RECT splitter{};
        ::GetWindowRect(c.Splitter().Handle(), &splitter);
        EXPECT_EQ(500, splitter.right - splitter.left);
    }
}

// --- Notifications ---------------------------------------------------------------------------------------------

TEST(ShellNotificationTest, AppliedAtOnceWhenIdleAndRefusedWhenNotText)
{
    Fixture f;
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    // Attached after Init, so the recorder receives only the notifications sent below.
    CNotificationRecorder view;
    view.Attach(f.control->Controller());
    EXPECT_EQ(S_OK, f.control->UpdateUI(131, _variant_t(L"<Nav/>")));
    // Data that can be turned into text is accepted: the long 42 arrives as L"42".
    EXPECT_EQ(S_OK, f.control->UpdateUI(7, _variant_t(42L)));
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_I4, 0, 2);
    VARIANT notText;
    // The VARIANT only borrows the array. There is no VariantClear, so the test destroys the array
    // itself after the call.
    notText.vt = VT_ARRAY | VT_I4;
    notText.parray = array;
    // An array has no text form. The refusal reaches the caller at once, and code 8 must appear
    // neither at the view nor at the edit model.
    EXPECT_EQ(E_FAIL, f.control->UpdateUI(8, notText));
    ::SafeArrayDestroy(array);
    EXPECT_EQ((std::vector<std::pair<long, std::wstring>>{{131, L"<Nav/>"}, {7, L"42"}}), view.Received());
    // Compares only the last two calls, since the earlier ones belong to Init.
    EXPECT_EQ((Calls{L"UpdateUI(131)", L"UpdateUI(7)"}),
              Calls(f.editModel.calls.end() - 2, f.editModel.calls.end()));
}

TEST(ShellNotificationTest, NotificationsFromTheDtmsThreadDuringABusyDispatchApplyAfterwardsInOrder)
{
    Fixture f;
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    CNotificationRecorder view;
    auto& controller = f.control->Controller();
    view.Attach(controller);

    std::vector<HRESULT> first;
    bool drainedWhileBusy = false;
    // The lambda runs while the controller is in the middle of a dispatch, which is when UpdateUI
    // must queue a notification instead of applying it.
    DispatchDuring(controller, f.editModel, [&] {
        HANDLE sent = f.core->SendNotifications({{500, _variant_t(L"busy")}, {131, _variant_t(L"<Nav a='1'/>")}},
                                                &first);
        // The wait delivers the DTM's calls and also the control's own drain messages, still inside the dispatch.
        EXPECT_TRUE(testkit::WaitForHandle(sent, "the DTM's notifications from its thread"));
        ::CloseHandle(sent);
        testkit::DispatchMessages();
        // Both notices must still be queued after the messages were dispatched: a drain message
        // handled during the dispatch may not apply them, and may not lose them either. The result
        // is kept in a flag and checked once the dispatch is over.
        drainedWhileBusy = f.control->QueuedNotifications() == 2;
        EXPECT_TRUE(view.Received().empty());
    });
    EXPECT_TRUE(drainedWhileBusy);
    // S_OK tells the DTM that the notification was accepted. It comes back while the notice is
    // still queued, so the DTM's thread does not wait for the controller.
    EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK}), first);

    // A notification that comes before the waiting ones are applied queues behind them.
    EXPECT_EQ(S_OK, f.control->UpdateUI(502, _variant_t(L"idle")));
    // The controller is idle again, yet 502 may not be applied directly: it would overtake 500 and
    // 131. Idleness alone is not enough for the direct path; the queue has to be empty too.
    EXPECT_TRUE(view.Received().empty());
    testkit::DispatchMessages();
    EXPECT_EQ((std::vector<std::pair<long, std::wstring>>{{500, L"busy"}, {131, L"<Nav a='1'/>"}, {502, L"idle"}}),
              view.Received());
    EXPECT_EQ(0u, f.control->QueuedNotifications());
}

// The notifications the edit model was given, in order ("UpdateUI(code)").
Calls Notices(const CScriptedEditModel& model)
{
    Calls notices;
    for (const auto& call : model.calls) {
        // With start position 0, rfind can match only at the beginning, which makes this a prefix
        // test.
        if (call.rfind(L"UpdateUI(", 0) == 0) notices.push_back(call);
    }
    return notices;
}

TEST(ShellNotificationTest, ANoticeDuringInitWaitsUntilTheEditModelIsConnected)
{
    Fixture f;
    CNotificationRecorder view;
    view.Attach(f.control->Controller());
    // A DTM that notifies its controls while it registers one.
    f.core->Script().duringRegistration = [&] { EXPECT_EQ(S_OK, f.control->UpdateUI(131, _variant_t(L"<Nav/>"))); };
    // The notice arrives inside this call, before any session exists, and still must not make Init
    // fail.
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    testkit::DispatchMessages();
    EXPECT_EQ((std::vector<std::pair<long, std::wstring>>{{131, L"<Nav/>"}}), view.Received());
    auto started = std::find(f.editModel.calls.begin(), f.editModel.calls.end(), L"StartSession");
    ASSERT_NE(f.editModel.calls.end(), started);
    // The search starts at StartSession, so a notice passed to the edit model before its session
    // started would not be found and the test would fail.
    EXPECT_NE(f.editModel.calls.end(), std::find(started, f.editModel.calls.end(), L"UpdateUI(131)"));
    EXPECT_EQ(0u, f.control->QueuedNotifications());
}

TEST(ShellNotificationTest, DataByReferenceWaitsAsTheTextItHadWhenItCame)
{
    Fixture f;
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    CNotificationRecorder view;
    auto& controller = f.control->Controller();
    view.Attach(controller);

    // From this apartment: the caller's text changes and goes once the call returned.
    BSTR original = ::SysAllocString(L"first");
    // The VARIANT refers to this variable, not to the string, so the caller can exchange the text
    // behind it after UpdateUI returns.
    BSTR slot = original;
    VARIANT byReference;
    byReference.vt = VT_BYREF | VT_BSTR;
    byReference.pbstrVal = &slot;
    DispatchDuring(controller, f.editModel, [&] { EXPECT_EQ(S_OK, f.control->UpdateUI(5, byReference)); });
    // Exchanges the text before the queue is drained. A queue that kept the reference would now
    // deliver "second", and one that kept the BSTR itself would read freed memory; only a copy
    // made during the call gives "first".
    slot = ::SysAllocString(L"second");
    ::SysFreeString(original);
    testkit::DispatchMessages();
    ::SysFreeString(slot);

    // From the DTM's thread: the marshalled reference lives only as long as the call.
    BSTR remote = ::SysAllocString(L"from the DTM");
    VARIANT remoteReference;
    remoteReference.vt = VT_BYREF | VT_BSTR;
    remoteReference.pbstrVal = &remote;
    std::vector<HRESULT> answers;
    DispatchDuring(controller, f.editModel, [&] {
        // Copying a by-reference VARIANT copies the pointer, not the text, so the string still
        // belongs to this test, which frees it after the notification has been applied.
        HANDLE sent = f.core->SendNotifications({{6, _variant_t(remoteReference)}}, &answers);
        EXPECT_TRUE(testkit::WaitForHandle(sent, "the DTM's notification from its thread"));
        ::CloseHandle(sent);
    });
    testkit::DispatchMessages();
    ::SysFreeString(remote);
    EXPECT_EQ(std::vector<HRESULT>{S_OK}, answers);
    EXPECT_EQ((std::vector<std::pair<long, std::wstring>>{{5, L"first"}, {6, L"from the DTM"}}), view.Received());
}

TEST(ShellNotificationTest, OneDrainMessageWaitsAtATime)
{
    Fixture f;
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    // Clears away messages left over from Init, so that the count of drain messages below belongs
    // to the fifty notifications alone.
    testkit::DispatchMessages();
    CNotificationRecorder view;
    auto& controller = f.control->Controller();
    view.Attach(controller);
    const long count = 50;
    DispatchDuring(controller, f.editModel, [&] {
        // Fifty notices queue up behind one posted message. Posting one per notice could fill the
        // thread's message queue when a DTM notifies quickly.
        for (long code = 0; code < count; ++code) f.control->UpdateUI(code, _variant_t(L"n"));
    });
    // The drain messages in the control window's queue, taken out and then handled in their order.
    std::vector<MSG> drains;
    MSG msg;
    // The window and message filter takes out drain messages only and leaves everything else in
    // the queue. Because they are removed, the test has to dispatch them itself.
    while (::PeekMessageW(&msg, f.control->Handle(), WM_KAVOR_DEFERRED_UPDATE, WM_KAVOR_DEFERRED_UPDATE, PM_REMOVE))
        drains.push_back(msg);
    EXPECT_EQ(1u, drains.size());
    for (const MSG& drain : drains) ::DispatchMessageW(&drain);
    testkit::DispatchMessages();
    // An ASSERT, because the loop after it indexes up to count and would read past the end of a
    // shorter list.
    ASSERT_EQ(static_cast<size_t>(count), view.Received().size());
    for (long code = 0; code < count; ++code) EXPECT_EQ(code, view.Received()[code].first);
    EXPECT_EQ(0u, f.control->QueuedNotifications());
}

TEST(ShellNotificationTest, WaitingNoticesAreAppliedWhenTheHostDestroysTheWindow)
{
    struct Row {
        const char* name;
        // Chooses whether the window goes while the controller is still busy, or afterwards, when
        // a posted drain message is waiting for it.
        bool destroyInsideTheDispatch;
        bool activateAgainInsideTheDispatch;
    } rows[] = {
        {"destroyed while the drain message waits", false, false},
        {"destroyed during the dispatch", true, false},
        {"destroyed and made again during the dispatch", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        ASSERT_EQ(VARIANT_TRUE, f.Init());
        f.editModel.calls.clear();
        // The control is cast to the derived interface first and converted from there to
        // IOleInPlaceObject, the base the test needs.
        comkit::ComPtr<IOleInPlaceObject> inPlace(static_cast<IOleInPlaceObjectWindowless*>(f.control.Get()));
        comkit::ComPtr<IOleObject> object(static_cast<IOleObject*>(f.control.Get()));
        auto activate = [&] {
            EXPECT_EQ(S_OK, object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, f.control->ClientSite(), 0, nullptr,
                                           nullptr));
        };
        DispatchDuring(f.control->Controller(), f.editModel, [&] {
            f.control->UpdateUI(1, _variant_t(L"a"));
            f.control->UpdateUI(2, _variant_t(L"b"));
            // Destroying the window discards the messages posted to it, so the two queued notices
            // can no longer count on their drain message and have to be applied some other way.
            if (row.destroyInsideTheDispatch) inPlace->InPlaceDeactivate();
            if (row.activateAgainInsideTheDispatch) activate();
        });
        if (!row.destroyInsideTheDispatch) inPlace->InPlaceDeactivate();
        // Two of the rows end without a window. Activating makes one, so the third notice is
        // tested against a working control in each row.
        if (!f.control->Handle()) activate();
        testkit::DispatchMessages();
        EXPECT_EQ((Calls{L"UpdateUI(1)", L"UpdateUI(2)"}), Notices(f.editModel));
        // The control follows the DTM's latest notice at once, not one behind.
        f.control->UpdateUI(3, _variant_t(L"c"));
        testkit::DispatchMessages();
        EXPECT_EQ((Calls{L"UpdateUI(1)", L"UpdateUI(2)", L"UpdateUI(3)"}), Notices(f.editModel));
        EXPECT_EQ(0u, f.control->QueuedNotifications());
    }
}

// --- Module-wide icons and hooks -------------------------------------------------------------------------------

TEST(ShellSharingTest, TwoControlsShareTheIconsAndHooksUntilBothAreGone)
{
    ResourceLibraryInReach reach;
    // Held by pointers so that each control can be ended at a chosen point, in the order first,
    // then second.
    auto first = std::make_unique<Fixture>();
    HICON icon = GetIcon(1);
    ASSERT_NE(nullptr, icon);
    EXPECT_TRUE(IsTooltipRelayInstalled());
    auto second = std::make_unique<Fixture>();
    EXPECT_EQ(icon, GetIcon(1));  // loaded once
    // One owner for each living control. The shared hook may go only when this list is empty, not
    // when the control that installed it goes.
    EXPECT_EQ(2u, offline::ModuleObjects().dialogKeys.owners.size());
    first.reset();
    // The first control, whose creation loaded the icon, is gone, but the handle must be unchanged
    // because the second may still be drawing with it.
    EXPECT_EQ(icon, GetIcon(1));
    EXPECT_TRUE(IsTooltipRelayInstalled());
    EXPECT_TRUE(CDialogMessageHook::IsInstalled());  // the dialog-key hook stays for the other control
    second.reset();
    // With the last control gone the icons are released, and GetIcon answers null instead of a
    // stale handle.
    EXPECT_EQ(nullptr, GetIcon(1));
    EXPECT_FALSE(IsTooltipRelayInstalled());
    EXPECT_TRUE(offline::ModuleObjects().dialogKeys.owners.empty());
    EXPECT_FALSE(CDialogMessageHook::IsInstalled());
}

}  // namespace

namespace {

// --- The control's windows -------------------------------------------------------------------------------------

TEST(ShellWindowsTest, ATreeNotificationReachesTheAreaThroughSplitterAndControlAndItsAnswerComesBack)
{
    Fixture f;
    CNavigationArea& area = f.control->NavigationArea();
    HWND treeWindow = area.GetTree();
    // The tree's parent is the splitter, so its WM_NOTIFY goes there first and has to be forwarded
    // to reach the area.
    ASSERT_EQ(f.control->Splitter().Handle(), ::GetParent(treeWindow));
    TreeItemInfo* first = area.InsertItem(1, L"Device", TVI_ROOT, TVI_LAST);
    TreeItemInfo* second = area.InsertItem(2, L"Sensor", TVI_ROOT, TVI_LAST);
    ASSERT_TRUE(first && second);
    // The view change is asked for and refused: the refusal travels back from the area's reflected
    // TVN_SELCHANGINGW through the control and the splitter to the tree, which keeps its selection.
    CScriptedEditModel model;
    std::vector<std::pair<long, long>> asked;
    model.onEvent = [&](CUIEventBase& event) {
        if (auto* changing = dynamic_cast<CViewChangingEvent*>(&event)) {
            asked.push_back({changing->GetOldViewId(), changing->GetNewViewId()});
            // The list already holds the current request, so its size is 1 for the first change,
            // which is allowed, and 2 for the second, which is refused.
            changing->SetAllowed(asked.size() == 1);
        }
    };
    // Replaces the fixture's model for this test. The local model is destroyed before the fixture,
    // so it has to be taken out of the controller again at the end.
    f.control->Controller().SetEditModel(&model);
    f.control->Controller().SetConfirmViewChanges(true);
    ::SendMessageW(treeWindow, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first->item));
    ::SendMessageW(treeWindow, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(second->item));
    EXPECT_EQ(first->item, reinterpret_cast<HTREEITEM>(::SendMessageW(treeWindow, TVM_GETNEXTITEM, TVGN_CARET, 0)));
    ASSERT_EQ(2u, asked.size());
    // -1 stands for the old view when no view was selected yet.
    EXPECT_EQ(-1, asked[0].first);
    EXPECT_EQ(1, asked[0].second);
    EXPECT_EQ(1, asked[1].first);
    EXPECT_EQ(2, asked[1].second);
    f.control->Controller().SetConfirmViewChanges(false);
    f.control->Controller().SetEditModel(nullptr);
}

TEST(ShellWindowsTest, AnInitAtZeroWidthKeepsTheSplittersShareUntilTheControlHasAWidth)
{
    struct Row {
        const char* name;
        double proportion;
        int position;
        // At 600 the client is 596 wide. A share of 0.25 gives 596 * 0.25 = 149. A share of 0.0
        // means the middle, with the 4-pixel bar taken off first: (596 - 4) / 2 = 296.
        int expectedAt600;  // the splitter's client is 4 pixels narrower than the control (its edge)
    } rows[] = {
        {"the edit model's share", 0.25, -1, 149},
        {"the middle", 0.0, -1, 296},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.control->Controller().SetSplitterProportion(row.proportion);
        f.control->Controller().SetSplitterPosition(row.position);
        // Init now runs with no width to divide. A position worked out here would be 0 and would
        // stick, so the share has to be kept until the resize to 600.
        f.host.Resize(0, 400);
        ASSERT_EQ(VARIANT_TRUE, f.Init());
        f.host.Resize(600, 400);
        testkit::DispatchMessages();
        HWND tree = f.control->NavigationArea().GetTree();
        RECT rc{};
        ::GetClientRect(tree, &rc);
        // The first pane reaches exactly to the bar, so the tree's client width and the splitter
        // position are the same number.
        EXPECT_EQ(row.expectedAt600, rc.right);
        EXPECT_EQ(row.expectedAt600, f.control->Splitter().GetSplitterPos());
    }
}

TEST(ShellWindowsTest, ADoubleClickLeavesTheBarInPlaceAndReleasingRepaintsTheView)
{
    Fixture f;
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    auto& splitter = f.control->Splitter();
    HWND view = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, splitter.Handle(), nullptr,
                                  nullptr, nullptr);
    // The view becomes the pane to the right of the bar; being a child of the splitter, its window
    // goes together with the splitter's.
    splitter.SetPane(1, view);
    splitter.SetSplitterPos(120);
    ::SendMessageW(splitter.Handle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(121, 10));
    EXPECT_EQ(120, splitter.GetSplitterPos());
    // A drag: the bar moves on release, and the view is shown again.
    ::SendMessageW(splitter.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(121, 10));
    ::SendMessageW(splitter.Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(201, 10));
    // Moving the mouse does not move the bar yet; the position is taken over when the button is
    // released.
    EXPECT_EQ(120, splitter.GetSplitterPos());
    ::SendMessageW(splitter.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(201, 10));
    // The bar keeps its distance to the mouse: the drag goes from 121 to 201, which is 80 pixels,
    // and 120 + 80 = 200.
    EXPECT_EQ(200, splitter.GetSplitterPos());
    EXPECT_TRUE(::IsWindowVisible(view));
    RECT rc{};
    ::GetWindowRect(view, &rc);
    ::MapWindowPoints(nullptr, splitter.Handle(), reinterpret_cast<POINT*>(&rc), 2);
    // The view starts behind the bar, which is 4 pixels wide: 200 + 4 = 204.
    EXPECT_EQ(204, rc.left);
}

}  // namespace

namespace {

// A modeless dialog of the kit made from the control's template, whose handler fails.
class CFailingDialog : public winkit::Dialog {
public:
    // Returning false leaves the message to the dialog's default handling; returning true makes
    // result the answer to the sender.
    bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) override
    {
        if (message == WM_INITDIALOG) {
            initialised = true;
            result = TRUE;
            return true;
        }
        // An exception must not leave a window procedure, because the system's code lies between
        // it and the sender. The dialog base has to catch it.
        if (message == WM_APP) throw std::runtime_error("handler failed");
        if (message == WM_APP + 1) {
            result = 7;
            return true;
        }
        return false;
    }
    // Records that the window is completely gone, so a test can tell this from a mere request to
    // close.
    void OnFinalMessage(HWND) override { finished = true; }
    bool initialised = false;
    bool finished = false;
};

TEST(ShellWindowsTest, ADialogFromATemplateSurvivesAFailingHandler)
{
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                    nullptr);
    CFailingDialog dialog;
    HWND hwnd = dialog.Create(::GetModuleHandleW(nullptr), 104, parent);
    ASSERT_NE(nullptr, hwnd);
    EXPECT_TRUE(dialog.initialised);
    // The sender gets 0 for the message whose handler threw, and the next line shows that the
    // dialog still answers afterwards.
    EXPECT_EQ(0, ::SendMessageW(hwnd, WM_APP, 0, 0));
    EXPECT_EQ(7, ::SendMessageW(hwnd, WM_APP + 1, 0, 0));  // the answer of a handled message
    ::DestroyWindow(parent);
    // The parent's destruction takes the dialog with it, and the object must notice although
    // nobody called it directly.
    EXPECT_TRUE(dialog.finished);
    // The object outlives its window here, so it has to forget the handle; otherwise its
    // destructor would act on a window that no longer exists.
    EXPECT_EQ(nullptr, dialog.Handle());
}

// A dialog object that goes before its window takes the window with it.
TEST(ShellWindowsTest, ADialogThatGoesTakesItsWindowWithIt)
{
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                    nullptr);
    HWND hwnd = nullptr;
    {
        CFailingDialog dialog;
        hwnd = dialog.Create(::GetModuleHandleW(nullptr), 104, parent);
        ASSERT_NE(nullptr, hwnd);
    }
    // The parent still exists at this point, so the window can only have gone through the dialog
    // object's destructor.
    EXPECT_FALSE(::IsWindow(hwnd));
    ::DestroyWindow(parent);
}

}  // namespace

namespace {

TEST(ShellActivationTest, InPlaceThenUIActiveWhenItsTreeTakesTheFocusAndCloseEndsBoth)
{
    Fixture f;
    // The dialog manager gives the first tab stop (the tree) the focus when the window is made.
    EXPECT_EQ((Calls{L"OnInPlaceActivate", L"OnUIActivate", L"SetActiveObject"}), f.host.SiteCalls());
    HWND window = f.control->Handle();
    ASSERT_NE(nullptr, window);

    // The window follows SetObjectRects only; SetExtent is recorded and answered back.
    comkit::ComPtr<IOleObject> object(static_cast<IOleObject*>(f.control.Get()));
    RECT before{};
    ::GetWindowRect(window, &before);
    SIZEL extent{1000, 500};
    EXPECT_EQ(S_OK, object->SetExtent(DVASPECT_CONTENT, &extent));
    SIZEL answered{};
    object->GetExtent(DVASPECT_CONTENT, &answered);
    // SetExtent's value is returned unchanged, while the window keeps its width: the extent is in
    // HIMETRIC units and says nothing about pixels on the screen.
    EXPECT_EQ(1000, answered.cx);
    RECT after{};
    ::GetWindowRect(window, &after);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    // In the container's client coordinates: 305 - 5 = 300 wide and 206 - 6 = 200 high.
    RECT position{5, 6, 305, 206};
    comkit::ComPtr<IOleInPlaceObject> inPlace(static_cast<IOleInPlaceObjectWindowless*>(f.control.Get()));
    EXPECT_EQ(S_OK, inPlace->SetObjectRects(&position, &position));
    ::GetWindowRect(window, &after);
    EXPECT_EQ(300, after.right - after.left);
    EXPECT_EQ(200, after.bottom - after.top);

    // Deactivated and the focus elsewhere, the tree taking the focus in BuildUI makes the control UI-active.
    EXPECT_EQ(S_OK, inPlace->UIDeactivate());
    // Only the UI-active state has ended; the control is still active in place and keeps its
    // window, which Init needs below.
    EXPECT_FALSE(f.control->IsUIActive());
    ::SetFocus(f.host.Window());
    ASSERT_EQ(VARIANT_TRUE, f.Init());
    EXPECT_TRUE(f.control->IsUIActive());
    const Calls activation{L"OnInPlaceActivate", L"OnUIActivate", L"SetActiveObject"};
    const Calls deactivation{L"SetActiveObject(null)", L"OnUIDeactivate"};
    Calls expected = activation;
    expected.insert(expected.end(), deactivation.begin(), deactivation.end());
    // Starts at the second entry: the control stayed in-place active, so the site hears
    // OnUIActivate and SetActiveObject again but no second OnInPlaceActivate.
    expected.insert(expected.end(), activation.begin() + 1, activation.end());
    EXPECT_EQ(expected, f.host.SiteCalls());

    EXPECT_EQ(S_OK, object->Close(OLECLOSE_NOSAVE));
    // Close ends the states from the inside out: first the UI-active state, then the in-place one,
    // whose end destroys the window.
    expected.insert(expected.end(), deactivation.begin(), deactivation.end());
    expected.push_back(L"OnInPlaceDeactivate");
    EXPECT_EQ(expected, f.host.SiteCalls());
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(nullptr, f.control->Handle());
    EXPECT_FALSE(f.control->IsInPlaceActive());
    // Activated again, the control makes a new window.
    EXPECT_EQ(S_OK, object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, f.control->ClientSite(), 0, nullptr, nullptr));
    // Close does not use up the control. The state it keeps apart from the window has to survive,
    // so that the same object can be shown again.
    EXPECT_TRUE(::IsWindow(f.control->Handle()));
}

}  // namespace
