/*
 * Sets up the offline control around its own edit model and passes each window message through up
 * to three handlers, stopping at the first that takes it.
 */
#include "shell/UICtrl.h"

#include "shell/resource.h"

const wchar_t kUICtrlProgId[] = L"KavorOffline.UICtrl";

CUICtrl::CUICtrl()
{
    CalcExtent();
}

HRESULT CUICtrl::FinalConstruct()
{
    SetProgId(kUICtrlProgId);
    SetQueueWhileBusy(true);
    // The shell gets the address of a member, so the model lasts exactly as long as the control.
    SetEditModel(&editModel_);
    return S_OK;
}

void CUICtrl::FinalRelease()
{
    // The window's last messages still reach the shell's parts: it goes before they do.
    DestroyWindow();
}

HINSTANCE CUICtrl::TemplateModule() const
{
    return comkit::ModuleInstance();
}

UINT CUICtrl::TemplateId() const
{
    return IDD_UICTRL;
}

bool CUICtrl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                   DWORD mapId)
{
    if (CFdtActiveXImpl::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId)) return true;
    if (axkit::CompositeControl::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId)) return true;
    // Reflection comes last, and only for message map 0.
    return mapId == 0 && winkit::ReflectNotifications(hwnd, message, wParam, lParam, result);
}
