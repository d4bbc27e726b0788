#pragma once
// What the device model is given of the device DTM core (kavor/DTMCoreImpl.h): the DTM base as the model sees
// it, the user-interface manager's notification queue and the frame's user dialog. The faces reach the DTM
// only while its implementation object exists; once the DTM has been released a notice goes nowhere and the
// user information is empty.

#include <cstdint>
#include <string>

#include "DeviceModel/BaseLibraryInterfaces.h"
#include "DeviceModel/hart/CommunicationService.h"
#include "DeviceModel/parameters/VirtualMemory.h"
#include "kavor/DTMCoreImpl.h"

class CDTMCoreImpl::CUIManagerFace : public IUIManager {
public:
    explicit CUIManagerFace(CDTMCoreImpl& core) : m_core(core) {}
    // Queued for the controls' notification thread; never fails towards the caller.
    void NotifyAllControls(std::int32_t code, const std::wstring& text) override;
    void NotifyControl(const std::wstring& controlKey, std::int32_t code, const std::wstring& text) override;
    // Looked up as NotifyControl looks its control up; false once the DTM has been released.
    bool IsControlOpen(const std::wstring& controlKey) override;

private:
    CDTMCoreImpl& m_core;
};

class CDTMCoreImpl::CBaseAccess : public IDTMBaseAccess {
public:
    explicit CBaseAccess(CDTMCoreImpl& core) : m_core(core) {}
    IUIManager* GetUIManager() override { return m_core.m_uiManagerFace.get(); }
    CDeviceType* GetDeviceType() override;
    CFunctionManager* GetFunctionManager() override;
    CPersistenceManager* GetPersistenceManager() override;
    IDTMNotification* GetNotification() override { return &m_core; }
    IDTMStatus* GetDTMStatus() override { return &m_core; }
    IContainerServices* GetContainerServices() override { return &m_core; }
    std::wstring GetUserInfo() override;

private:
    CDTMCoreImpl& m_core;
};

class CDTMCoreImpl::CUserDialogFace : public IUserDialog {
public:
    explicit CUserDialogFace(CDTMCoreImpl& core) : m_core(core) {}
    // The pressed button; 0 ("nobutton") when the frame could not be asked.
    std::int32_t ShowDialog(std::int32_t messageType, const std::wstring& title, const std::wstring& text,
                            std::int32_t buttons, std::int32_t defaultButton) override;

private:
    CDTMCoreImpl& m_core;
};
