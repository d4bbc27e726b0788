/*
 * Implements an ActiveX control whose window is a dialog made from a template. A container sets a
 * site and calls DoVerb, which leads to InPlaceActivate, then to CreateControlWindow and, for some
 * verbs, to UIActivate; UIDeactivate and InPlaceDeactivate undo these steps in reverse. The flags
 * inPlaceActive_ and uiActive_ record how far activation has come, and they change before the
 * calls that could come back into the control. Focus messages of the window also lead to
 * UIActivate, and TranslateAccelerator sorts keys between the control's windows and the container.
 * Sizes are kept in HIMETRIC, window positions in pixels.
 */
#include "axkit/CompositeControl.h"

#include <commctrl.h>

#include <string>

namespace axkit {

namespace {

// HIMETRIC counts hundredths of a millimetre, and an inch is 25.4 mm.
constexpr LONG kHimetricPerInch = 2540;

// The modifier flags of IOleControlSite::TranslateAccelerator (KEYMODIFIERS; mingw's headers lack them).
constexpr DWORD kKeyModShift = 1;
constexpr DWORD kKeyModControl = 2;
constexpr DWORD kKeyModAlt = 4;

// Reads past a sz_Or_Ord field of a dialog template.
const WORD* SkipNameOrOrdinal(const WORD* p)
{
    // 0xFFFF announces an ordinal in the next word, so the field is two words long.
    if (*p == 0xFFFF) return p + 2;
    while (*p) ++p;
    // One past the terminating zero; an empty field is just that zero, so p moves by one word.
    return p + 1;
}

// IsChild is false for the window itself, hence the separate comparison. A null on either side
// gives false.
bool IsWindowOrDescendant(HWND root, HWND hwnd)
{
    return root && hwnd && (hwnd == root || ::IsChild(root, hwnd));
}

}  // namespace

// Works out the client size a dialog would get without creating it. No caption or border is added,
// and size stays untouched when false is returned.
bool DialogTemplatePixelSize(HINSTANCE module, UINT templateId, SIZE& size)
{
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(templateId), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    if (!resource) return false;
    HGLOBAL loaded = ::LoadResource(module, resource);
    auto* p = static_cast<const WORD*>(::LockResource(loaded));
    if (!p) return false;
    // An extended template starts with version 1 and signature 0xFFFF, where a plain one has its
    // style.
    bool extended = p[0] == 1 && p[1] == 0xFFFF;
    DWORD style;
    short cx, cy;
    const WORD* w;
    if (extended) {
        // The extended header is read by byte offset: version and signature take 4 bytes, help id
        // and extended style 8, so the style is at 12. Item count, x and y fill 16 to 21, then
        // come cx at 22, cy at 24 and the menu field at 26.
        auto* t = reinterpret_cast<const BYTE*>(p);
        style = *reinterpret_cast<const DWORD*>(t + 12);
        cx = *reinterpret_cast<const short*>(t + 22);
        cy = *reinterpret_cast<const short*>(t + 24);
        w = reinterpret_cast<const WORD*>(t + 26);
    } else {
        auto* t = reinterpret_cast<const DLGTEMPLATE*>(p);
        style = t->style;
        cx = t->cx;
        cy = t->cy;
        w = reinterpret_cast<const WORD*>(t + 1);
    }
    w = SkipNameOrOrdinal(w);  // menu
    w = SkipNameOrOrdinal(w);  // class
    while (*w) ++w;            // title
    // Past the title's terminator, to the point size if the template names a font.
    ++w;
    HDC dc = ::GetDC(nullptr);
    LOGFONTW lf{};
    HFONT font = nullptr;
    if (style & DS_SETFONT) {
        WORD points = *w++;
        // Only the extended form has a weight word and a word with italic and character set before
        // the face name; skipping them wrongly would misread the name.
        if (extended) {
            lf.lfWeight = *w++;
            lf.lfItalic = LOBYTE(*w);
            lf.lfCharSet = HIBYTE(*w);
            ++w;
        } else {
            lf.lfCharSet = DEFAULT_CHARSET;
        }
        // A negative height asks for the character height without internal leading: 8 points at 96
        // dpi give MulDiv(8, 96, 72) = 11, so -11.
        lf.lfHeight = -::MulDiv(points, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
        lstrcpynW(lf.lfFaceName, reinterpret_cast<const wchar_t*>(w), LF_FACESIZE);
        font = ::CreateFontIndirectW(&lf);
    }
    // A template without a font, or a font that could not be made, is measured with the system
    // font.
    HGDIOBJ previous = ::SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(SYSTEM_FONT));
    // The dialog base units as the dialog manager measures them: the mean width of the Latin letters and the
    // character height of the template's font.
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE letters{};
    ::GetTextExtentPoint32W(dc, kLetters, 52, &letters);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, previous);
    // Comes after the old object is selected back, because a font still selected into a device
    // context cannot be deleted. The stock font is not ours to delete.
    if (font) ::DeleteObject(font);
    ::ReleaseDC(nullptr, dc);
    // There are 52 letters, so dividing by 26 gives twice the mean width, and (n + 1) / 2 halves
    // it rounding up: a width of 338 gives 13, then 7.
    int baseX = (letters.cx / 26 + 1) / 2;
    int baseY = tm.tmHeight;
    // Horizontal dialog units are quarters of baseX, vertical ones eighths of baseY. With bases 6
    // and 13, a template of 100 by 50 units becomes 150 by 81 pixels.
    RECT rc{0, 0, ::MulDiv(cx, baseX, 4), ::MulDiv(cy, baseY, 8)};
    size.cx = rc.right;
    size.cy = rc.bottom;
    return true;
}

CompositeControl::CompositeControl() = default;

CompositeControl::~CompositeControl()
{
    // Destroying the window here lets the messages this causes still reach this class's handler;
    // the parts of a derived class are already gone by now.
    DestroyWindow();
}

// Converts the template's pixel size to HIMETRIC: 150 pixels at 96 dpi become 3969. If the
// template cannot be read, both extents keep their values.
void CompositeControl::CalcExtent()
{
    SIZE pixels{};
    if (!DialogTemplatePixelSize(TemplateModule(), TemplateId(), pixels)) return;
    HDC dc = ::GetDC(nullptr);
    natural_.cx = ::MulDiv(pixels.cx, kHimetricPerInch, ::GetDeviceCaps(dc, LOGPIXELSX));
    natural_.cy = ::MulDiv(pixels.cy, kHimetricPerInch, ::GetDeviceCaps(dc, LOGPIXELSY));
    ::ReleaseDC(nullptr, dc);
    // The container may change extent_ later through SetExtent; natural_ keeps the template's size
    // for GetNaturalExtent.
    extent_ = natural_;
}

// --- IOleObject -----------------------------------------------------------------------------------------------

STDMETHODIMP CompositeControl::SetClientSite(IOleClientSite* site)
{
    site_ = site;
    if (!site) {
        // The container lets go: so does the control, of everything it got from it.
        inPlaceSite_ = nullptr;
        frame_ = nullptr;
        uiWindow_ = nullptr;
        viewSink_ = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CompositeControl::GetClientSite(IOleClientSite** site)
{
    if (!site) return E_POINTER;
    site_.CopyTo(site);
    return S_OK;
}

STDMETHODIMP CompositeControl::Close(DWORD)
{
    // Deactivation comes first, while site and frame can still be told. The DestroyWindow after it
    // covers a window left without in-place activation, and the advise sinks hear of the close
    // last.
    InPlaceDeactivate();
    DestroyWindow();
    if (oleAdvise_) oleAdvise_->SendOnClose();
    return S_OK;
}

STDMETHODIMP CompositeControl::GetMoniker(DWORD assign, DWORD which, IMoniker** moniker)
{
    if (!moniker) return E_POINTER;
    *moniker = nullptr;
    if (!site_) return E_UNEXPECTED;
    return site_->GetMoniker(assign, which, moniker);
}

STDMETHODIMP CompositeControl::GetClipboardData(DWORD, IDataObject** data)
{
    if (data) *data = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CompositeControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT)
{
    // The verb's site is only a fallback for a container that never called SetClientSite; a site
    // already set is kept.
    if (site && !site_) SetClientSite(site);
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        return InPlaceActivate(verb);
    case OLEIVERB_HIDE:
        // Hiding gives up UI activity but stays active in place with its window kept, so a later
        // show verb only has to make it visible again.
        UIDeactivate();
        if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
        return S_OK;
    case OLEIVERB_OPEN:
    case OLEIVERB_PROPERTIES:
        return OLEOBJ_S_CANNOT_DOVERB_NOW;
    default:
        // Zero is the primary verb and is handled above. An unknown positive verb gets a success
        // code that says so, an unhandled negative one an error.
        return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

STDMETHODIMP CompositeControl::EnumVerbs(IEnumOLEVERB** verbs)
{
    if (!verbs) return E_POINTER;
    return ::OleRegEnumVerbs(ControlClassId(), verbs);
}

STDMETHODIMP CompositeControl::GetUserClassID(CLSID* clsid)
{
    if (!clsid) return E_POINTER;
    *clsid = ControlClassId();
    return S_OK;
}

STDMETHODIMP CompositeControl::GetUserType(DWORD form, LPOLESTR* type)
{
    if (!type) return E_POINTER;
    return ::OleRegGetUserType(ControlClassId(), form, type);
}

STDMETHODIMP CompositeControl::SetExtent(DWORD aspect, SIZEL* size)
{
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    extent_ = *size;  // the window follows SetObjectRects, not this
    return S_OK;
}

STDMETHODIMP CompositeControl::GetExtent(DWORD aspect, SIZEL* size)
{
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    *size = extent_;
    return S_OK;
}

STDMETHODIMP CompositeControl::Advise(IAdviseSink* sink, DWORD* cookie)
{
    if (!cookie) return E_POINTER;
    *cookie = 0;
    // The holder is made on the first Advise; until then Unadvise reports no connection, and
    // EnumAdvise succeeds with a null enumerator.
    if (!oleAdvise_) {
        HRESULT hr = ::CreateOleAdviseHolder(&oleAdvise_);
        if (FAILED(hr)) return hr;
    }
    return oleAdvise_->Advise(sink, cookie);
}

STDMETHODIMP CompositeControl::Unadvise(DWORD cookie)
{
    return oleAdvise_ ? oleAdvise_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP CompositeControl::EnumAdvise(IEnumSTATDATA** advises)
{
    if (!advises) return E_POINTER;
    *advises = nullptr;
    return oleAdvise_ ? oleAdvise_->EnumAdvise(advises) : S_OK;
}

STDMETHODIMP CompositeControl::GetMiscStatus(DWORD, DWORD* status)
{
    if (!status) return E_POINTER;
    *status = ControlMiscStatus();
    return S_OK;
}

// --- In-place activation --------------------------------------------------------------------------------------

HRESULT CompositeControl::CreateControlWindow(HWND parent, const RECT& position)
{
    // An existing window is moved to the new parent rather than made again, which keeps the state
    // of its child windows.
    if (hwnd_) {
        if (::GetParent(hwnd_) != parent) ::SetParent(hwnd_, parent);
    } else if (!Create(TemplateModule(), TemplateId(), parent)) {
        // Without the substitute code, a last error of zero would turn into S_OK and the failure
        // would look like success.
        return HRESULT_FROM_WIN32(::GetLastError() ? ::GetLastError() : ERROR_CANNOT_MAKE);
    }
    ::SetWindowPos(hwnd_, nullptr, position.left, position.top, position.right - position.left,
                   position.bottom - position.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CompositeControl::InPlaceActivate(LONG verb)
{
    if (!site_) return E_UNEXPECTED;
    // Calls to the site and the creation of the window can lead back here; the nested call reports
    // success and leaves the work to the outer one.
    if (activating_) return S_OK;
    activating_ = true;
    // Clears the flag on each way out, including the early returns below.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{activating_};

    if (!inPlaceActive_) {
        comkit::ComPtr<IOleInPlaceSite> inPlaceSite;
        if (FAILED(site_.QueryInterface(&inPlaceSite)) || !inPlaceSite) return E_NOINTERFACE;
        // Compared with S_OK, not tested with FAILED, because a site refuses with S_FALSE, which
        // counts as success.
        if (inPlaceSite->CanInPlaceActivate() != S_OK) return E_FAIL;
        HRESULT hr = inPlaceSite->OnInPlaceActivate();
        if (FAILED(hr)) return hr;
        inPlaceSite_ = inPlaceSite;
        // Set before the window is created, so messages arriving during creation already find the
        // control active in place.
        inPlaceActive_ = true;

        RECT position{}, clip{};
        OLEINPLACEFRAMEINFO frameInfo{};
        frameInfo.cb = sizeof frameInfo;
        frame_ = nullptr;
        uiWindow_ = nullptr;
        // The result is not checked: a site may supply no frame or document window, so later uses
        // of frame_ and uiWindow_ test for null.
        inPlaceSite_->GetWindowContext(&frame_, &uiWindow_, &position, &clip, &frameInfo);
        HWND parent = nullptr;
        inPlaceSite_->GetWindow(&parent);
        hr = parent ? CreateControlWindow(parent, position) : E_FAIL;
        // The site has already accepted OnInPlaceActivate, so it must get the matching
        // OnInPlaceDeactivate before its pointers are dropped.
        if (FAILED(hr)) {
            inPlaceActive_ = false;
            inPlaceSite_->OnInPlaceDeactivate();
            inPlaceSite_ = nullptr;
            frame_ = nullptr;
            uiWindow_ = nullptr;
            return hr;
        }
        position_ = position;
    }
    // Also runs when the control was active already, which brings back a window hidden by
    // OLEIVERB_HIDE. SW_SHOWNA shows it without activating it.
    if (hwnd_) ::ShowWindow(hwnd_, SW_SHOWNA);
    // The show and in-place verbs stop at a visible window; only these two go on to UI activity
    // and focus.
    if (verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_PRIMARY) {
        HRESULT hr = UIActivate();
        // A focus that is already on one of the control's windows stays there, so activation by a
        // click does not throw the user back to the first field.
        if (SUCCEEDED(hr) && hwnd_ && !IsWindowOrDescendant(hwnd_, ::GetFocus())) ::SetFocus(hwnd_);
        return hr;
    }
    return S_OK;
}

HRESULT CompositeControl::UIActivate()
{
    if (uiActive_) return S_OK;
    if (!inPlaceSite_) return E_UNEXPECTED;
    // The site is asked first and may refuse, in which case neither flag nor frame has changed.
    HRESULT hr = inPlaceSite_->OnUIActivate();
    if (FAILED(hr)) return hr;
    // Set before the frame is called, so a focus message caused by these calls does not start a
    // second activation.
    uiActive_ = true;
    if (frame_) {
        frame_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), nullptr);
        // A null border space means the control brings no toolbars, so the container can keep its
        // own.
        frame_->SetBorderSpace(nullptr);
    }
    if (uiWindow_) {
        uiWindow_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), nullptr);
        uiWindow_->SetBorderSpace(nullptr);
    }
    return S_OK;
}

STDMETHODIMP CompositeControl::UIDeactivate()
{
    if (!uiActive_) return S_OK;
    // Cleared before the calls out, so a nested UIDeactivate returns at once. Document window and
    // frame forget the active object before the site hears of the deactivation.
    uiActive_ = false;
    if (uiWindow_) uiWindow_->SetActiveObject(nullptr, nullptr);
    if (frame_) frame_->SetActiveObject(nullptr, nullptr);
    if (inPlaceSite_) inPlaceSite_->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP CompositeControl::InPlaceDeactivate()
{
    if (!inPlaceActive_) return S_OK;
    UIDeactivate();
    // Cleared before the window goes, so that WM_NCDESTROY does not take this for a destruction
    // from outside and a nested call returns at once.
    inPlaceActive_ = false;
    DestroyWindow();
    // The local reference keeps the site alive for the final call, which is made when the members
    // are already empty; a site that reacts by activating again starts from a clean state.
    comkit::ComPtr<IOleInPlaceSite> site = inPlaceSite_;
    inPlaceSite_ = nullptr;
    frame_ = nullptr;
    uiWindow_ = nullptr;
    if (site) site->OnInPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP CompositeControl::GetWindow(HWND* hwnd)
{
    if (!hwnd) return E_POINTER;
    *hwnd = hwnd_;
    return hwnd_ ? S_OK : E_FAIL;
}

STDMETHODIMP CompositeControl::SetObjectRects(LPCRECT position, LPCRECT)
{
    if (!position) return E_POINTER;
    // Remembered even without a window. The clip rectangle is ignored, so the window always takes
    // the full position.
    position_ = *position;
    if (hwnd_) {
        ::SetWindowPos(hwnd_, nullptr, position->left, position->top, position->right - position->left,
                       position->bottom - position->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return S_OK;
}

// Climbs from a window to the nearest one with WS_TABSTOP, as from the edit field inside a combo
// box to the combo box. Reaching the control window or running out of parents gives null.
HWND CompositeControl::TabStopOf(HWND hwnd) const
{
    while (hwnd && hwnd != hwnd_ && !(::GetWindowLongW(hwnd, GWL_STYLE) & WS_TABSTOP)) hwnd = ::GetParent(hwnd);
    return hwnd == hwnd_ ? nullptr : hwnd;
}

bool CompositeControl::IsOuterTabStop(HWND hwnd, bool backward) const
{
    // The dialog manager's order over the control's windows (areas marked WS_EX_CONTROLPARENT are walked into).
    HWND first = ::GetNextDlgTabItem(hwnd_, nullptr, FALSE);
    if (!first) return true;  // no tab stop at all: the key can only go on
    // Going back from the first stop wraps round to the last one.
    HWND last = ::GetNextDlgTabItem(hwnd_, first, TRUE);
    HWND stop = TabStopOf(hwnd);
    // With a single tab stop first and last are the same, so Tab leaves in both directions. Focus
    // on no tab stop counts as outer too.
    return !stop || stop == (backward ? first : last);
}

STDMETHODIMP CompositeControl::TranslateAccelerator(LPMSG msg)
{
    // The keys the control uses it answers S_OK; every other key the frame gets (S_FALSE): Enter, Escape, the
    // frame's accelerators and the Tab that leaves the control at its first or last tab stop.
    if (!msg || !hwnd_) return S_FALSE;
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return S_FALSE;
    // The container may offer each key of its message loop, including keys meant for other
    // windows.
    if (!IsWindowOrDescendant(hwnd_, msg->hwnd)) return S_FALSE;
    const bool shift = ::GetKeyState(VK_SHIFT) < 0, ctrl = ::GetKeyState(VK_CONTROL) < 0;
    const bool alt = ::GetKeyState(VK_MENU) < 0;
    // The message goes along in lParam, so the window can answer for this very key instead of in
    // general.
    const LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    auto toWindow = [msg] {
        ::TranslateMessage(msg);
        ::DispatchMessageW(msg);
        return S_OK;
    };
    // Tested before Tab and the arrows, so a window that wants all keys gets those as well, along
    // with key-up and character messages.
    if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return toWindow();
    const bool keyDown = msg->message == WM_KEYDOWN;
    const WPARAM key = msg->wParam;
    if (keyDown && key == VK_TAB && !ctrl && !alt) {
        if (code & DLGC_WANTTAB) return toWindow();
        // An inner Tab is left to the dialog manager, which moves the focus between the control's
        // own windows.
        if (!IsOuterTabStop(msg->hwnd, shift)) return ::IsDialogMessageW(hwnd_, msg) ? S_OK : S_FALSE;
        // The Tab leaves the control: the container moves the focus on (through its site, or in its own loop).
        comkit::ComPtr<IOleControlSite> controlSite;
        if (site_ && SUCCEEDED(site_.QueryInterface(&controlSite)) && controlSite) {
            // Ctrl and Alt are already ruled out by the condition above, so Tab passes 0 and
            // Shift+Tab passes 1.
            DWORD modifiers = (shift ? kKeyModShift : 0) | (ctrl ? kKeyModControl : 0) | (alt ? kKeyModAlt : 0);
            if (controlSite->TranslateAccelerator(msg, modifiers) == S_OK) return S_OK;
        }
        // The container's site did not take the Tab, so the frame's message loop gets its turn.
        return S_FALSE;
    }
    // The four arrow codes are consecutive: left, up, right, down.
    if (keyDown && key >= VK_LEFT && key <= VK_DOWN && !alt) {
        // The focus window's own arrows, or the dialog manager's moves inside a group of the control.
        return ::IsDialogMessageW(hwnd_, msg) ? S_OK : S_FALSE;
    }
    // Only the character message is taken here; the key-down of the same letter falls through to
    // S_FALSE, so the frame can still match it against its accelerators.
    if (msg->message == WM_CHAR && (code & DLGC_WANTCHARS)) return toWindow();
    // Enter on a focused push button of the control acts on that button.
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && key == VK_RETURN &&
        (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
        return toWindow();
    return S_FALSE;
}

// --- IOleControl ----------------------------------------------------------------------------------------------

STDMETHODIMP CompositeControl::GetControlInfo(CONTROLINFO* info)
{
    if (!info) return E_POINTER;
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

// --- IViewObjectEx --------------------------------------------------------------------------------------------

STDMETHODIMP CompositeControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                                    LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    // The bounds are required, as there is no window rectangle to fall back on when drawing into a
    // foreign device context.
    if (!dc || !bounds) return E_INVALIDARG;
    // The window draws itself while the control is active; elsewhere the control shows as an empty face.
    RECT rc{bounds->left, bounds->top, bounds->right, bounds->bottom};
    ::FillRect(dc, &rc, ::GetSysColorBrush(COLOR_BTNFACE));
    return S_OK;
}

STDMETHODIMP CompositeControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink)
{
    viewAspects_ = aspects;
    viewFlags_ = flags;
    // There is room for one view sink: a new one replaces the old, and null removes it.
    viewSink_ = sink;
    return S_OK;
}

STDMETHODIMP CompositeControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink)
{
    if (aspects) *aspects = viewAspects_;
    if (flags) *flags = viewFlags_;
    if (sink) viewSink_.CopyTo(sink);
    return S_OK;
}

STDMETHODIMP CompositeControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size)
{
    return GetExtent(aspect, size);
}

STDMETHODIMP CompositeControl::GetViewStatus(DWORD* status)
{
    if (!status) return E_POINTER;
    *status = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    return S_OK;
}

// PtInRect leaves out the right and bottom edges: in {0, 0, 10, 10} the point (9, 9) is a hit and
// (10, 10) is outside.
STDMETHODIMP CompositeControl::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG, DWORD* hit)
{
    if (!bounds || !hit) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_FAIL;
    *hit = ::PtInRect(bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP CompositeControl::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* hit)
{
    if (!bounds || !location || !hit) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_FAIL;
    // Rectangles that merely share an edge do not intersect: {0, 0, 10, 10} and {10, 0, 20, 10}
    // give outside. The common part itself is not used.
    RECT common{};
    *hit = ::IntersectRect(&common, bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP CompositeControl::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* info,
                                                LPSIZEL size)
{
    if (!info || !size) return E_POINTER;
    // Only the content mode is answered, with the template's size; a size proposed by the
    // container is not adjusted.
    if (aspect != DVASPECT_CONTENT || info->dwExtentMode != DVEXTENT_CONTENT) return E_NOTIMPL;
    *size = natural_;
    return S_OK;
}

// --- Persistence ----------------------------------------------------------------------------------------------

STDMETHODIMP CompositeControl::GetClassID(CLSID* clsid)
{
    if (!clsid) return E_POINTER;
    *clsid = ControlClassId();
    return S_OK;
}

STDMETHODIMP CompositeControl::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size) return E_POINTER;
    // Zero bytes: the control announces no state to be stored.
    size->QuadPart = 0;
    return S_OK;
}

// --- IQuickActivate -------------------------------------------------------------------------------------------

STDMETHODIMP CompositeControl::QuickActivate(QACONTAINER* container, QACONTROL* control)
{
    if (!container || !control) return E_POINTER;
    // The caller states the size of both structures; one that is too short is refused before any
    // field beyond cbSize is touched.
    if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
    HRESULT hr = SetClientSite(container->pClientSite);
    if (FAILED(hr)) return hr;
    // The same single sink slot as SetAdvise, so this replaces a sink set earlier.
    if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
    control->dwMiscStatus = ControlMiscStatus();
    control->dwViewStatus = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    // Zero cookies tell the container that no event or property sink was connected in this call.
    control->dwEventCookie = 0;
    control->dwPropNotifyCookie = 0;
    control->dwPointerActivationPolicy = 0;
    return S_OK;
}

STDMETHODIMP CompositeControl::SetContentExtent(LPSIZEL size)
{
    return SetExtent(DVASPECT_CONTENT, size);
}

STDMETHODIMP CompositeControl::GetContentExtent(LPSIZEL size)
{
    return GetExtent(DVASPECT_CONTENT, size);
}

// --- IDataObject ----------------------------------------------------------------------------------------------

STDMETHODIMP CompositeControl::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out)
{
    // The target device must be null even when the call fails, as callers may look at it
    // regardless.
    if (out) out->ptd = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CompositeControl::DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* cookie)
{
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!dataAdvise_) {
        HRESULT hr = ::CreateDataAdviseHolder(&dataAdvise_);
        if (FAILED(hr)) return hr;
    }
    // The holder gets this control as the data source, so it can fetch the data itself when it
    // notifies a sink.
    return dataAdvise_->Advise(static_cast<IDataObject*>(this), format, flags, sink, cookie);
}

STDMETHODIMP CompositeControl::DUnadvise(DWORD cookie)
{
    return dataAdvise_ ? dataAdvise_->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP CompositeControl::EnumDAdvise(IEnumSTATDATA** advises)
{
    if (!advises) return E_POINTER;
    *advises = nullptr;
    return dataAdvise_ ? dataAdvise_->EnumAdvise(advises) : S_OK;
}

// --- ISpecifyPropertyPages, IProvideClassInfo2 ----------------------------------------------------------------

STDMETHODIMP CompositeControl::GetPages(CAUUID* pages)
{
    if (!pages) return E_POINTER;
    // An empty list with S_OK: there are no property pages, and the caller has no array to free.
    pages->cElems = 0;
    pages->pElems = nullptr;
    return S_OK;
}

STDMETHODIMP CompositeControl::GetClassInfo(ITypeInfo** info)
{
    if (!info) return E_POINTER;
    *info = nullptr;
    comkit::ComPtr<ITypeLib> library;
    // The type library is found through the registry, so this fails where the control's library is
    // not registered.
    HRESULT hr = ::LoadRegTypeLib(TypeLibraryId(), TypeLibraryMajor(), TypeLibraryMinor(), LOCALE_NEUTRAL, &library);
    if (FAILED(hr)) return hr;
    return library->GetTypeInfoOfGuid(ControlClassId(), info);
}

STDMETHODIMP CompositeControl::GetGUID(DWORD kind, GUID* guid)
{
    if (!guid) return E_POINTER;
    *guid = GUID_NULL;
    // The control raises no events: it has no default source interface.
    return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? E_FAIL : E_INVALIDARG;
}

// --- Messages of the control window ---------------------------------------------------------------------------

bool CompositeControl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                             DWORD mapId)
{
    if (mapId != 0) return false;
    switch (message) {
    case WM_SETFOCUS:
        // The focus entering the control makes it the UI-active object; the dialog manager then hands the focus
        // on to the first of its windows.
        if (inPlaceActive_ && !uiActive_) UIActivate();
        return false;
    // A child window passes this message up to its parent by default, so a click also activates
    // the control when the clicked window takes no focus.
    case WM_MOUSEACTIVATE:
        if (inPlaceActive_ && !uiActive_) UIActivate();
        return false;
    case WM_NOTIFY:
        // One of the control's windows got the focus (a click, a key or the control's own doing).
        if (lParam && reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(NM_SETFOCUS) && inPlaceActive_ &&
            !uiActive_)
            UIActivate();
        return false;
    case WM_COMMAND:
        // Edit controls report focus through WM_COMMAND instead of WM_NOTIFY. A null lParam marks
        // a menu or accelerator command, which is not a focus change.
        if (HIWORD(wParam) == EN_SETFOCUS && lParam && inPlaceActive_ && !uiActive_) UIActivate();
        return false;
    case WM_NCDESTROY:
        // InPlaceDeactivate clears the flag before it destroys the window, so this branch runs
        // only when the window goes without it.
        if (hwnd == hwnd_ && inPlaceActive_) {
            // Destroyed by its container: the control is no longer active in place.
            uiActive_ = false;
            inPlaceActive_ = false;
        }
        result = 0;
        return false;
    default:
        return false;
    }
}

}  // namespace axkit
