// The identification area: the white band at the top of the control (dialog template 107) with the device's
// picture at the left, the company logo at the right and three lines between them (name, description or
// category, manufacturer). A click on the logo opens the company's home page when the frame lets the DTM open its
// own dialogs; only web addresses are opened.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/UIInterfaces.h"
#include "winkit/Window.h"

// A window object that a host can place in the band, right of the text lines.
class IAttachedWindow {
public:
    virtual ~IAttachedWindow() = default;
    // Makes its window as a child of the band.
    virtual void Initialize(HWND parent) = 0;
    virtual HWND GetWindowHandle() = 0;
    virtual void OnNotification(long code, const _bstr_t& text) = 0;
};

class CIdentificationArea : public winkit::Dialog, public IIdentificationArea, public IInternalUpdateUI {
public:
    // Opens a target with the shell's "open" verb; tests put their own in.
    using Opener = std::function<void(const std::wstring& target)>;

    CIdentificationArea();
    ~CIdentificationArea() override;

    // The band as a child of the control window, from its template.
    HWND CreateArea(HWND parent);
    int GetHeight() const { return areaHeight_; }
    virtual void SetVisible(bool visible);
    virtual bool IsVisible() { return visible_; }
    void SetOpener(Opener opener);

    // What a click opens for a target: a web address ("http://" added to an address without scheme); false for
    // anything else (another scheme, a drive, a UNC or relative path, an empty text).
    static bool WebAddressOf(const std::wstring& target, std::wstring& address);

    // IIdentificationArea
    void SetFirstLine(const _bstr_t& text) override { SetLine(0, text); }
    void SetSecondLine(const _bstr_t& text) override { SetLine(1, text); }
    void SetThirdLine(const _bstr_t& text) override { SetLine(2, text); }
    void SetDevicePictureBitmap(HBITMAP bitmap) override;
    void SetDevicePictureResource(UINT resourceId) override;
    void SetDevicePictureFile(const _bstr_t& path) override;
    void SetCompanyLogoBitmap(HBITMAP bitmap) override;
    void SetCompanyLogoResource(UINT resourceId) override;
    void SetCompanyLogoFile(const _bstr_t& path) override;
    void SetCompanyLogoTargetAgain(const _bstr_t& target) override { SetCompanyLogoTarget(target); }
    void SetCompanyLogoTarget(const _bstr_t& target) override;
    void SetDevicePictureTarget(const _bstr_t& target) override;
    void SetController(IUIController* controller) override { controller_ = controller; }
    // The object is an IAttachedWindow; the area owns it from now on.
    void AttachWindow(void* window) override;
    void ShowAttachedWindow(bool show) override;
    HWND GetWindow() override { return hwnd_; }

    void UpdateUI(long code, const _bstr_t& text) override;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // For inspection.
    HWND DevicePicture() const { return devicePicture_.Handle(); }
    HWND CompanyLogo() const { return companyLogo_.Handle(); }
    int PictureHeightLimit() const { return pictureLimit_; }
    std::wstring CompanyLogoTarget() const { return logoTarget_; }

private:
    enum Picture { kDevicePicture = 0, kCompanyLogo = 1 };
    void OnInitDialog();
    void SetLine(int line, const _bstr_t& text);
    void Layout();
    // Loads a bitmap (file or resource) at its own size, again at the fitting size when it is too high.
    HBITMAP LoadFitting(HINSTANCE module, const wchar_t* name, UINT flags);
    void SetPicture(Picture which, HBITMAP bitmap);
    void OnClicked(Picture which);

    winkit::ContainedWindow devicePicture_;
    winkit::ContainedWindow companyLogo_;
    HBITMAP bitmaps_[2] = {nullptr, nullptr};
    std::wstring logoTarget_;
    std::wstring pictureTarget_;
    int lineWidths_[3] = {0, 0, 0};
    int areaHeight_ = 0;
    int pictureLimit_ = 0;
    HBRUSH whiteBrush_ = nullptr;
    IUIController* controller_ = nullptr;
    bool visible_ = true;
    std::unique_ptr<IAttachedWindow> attached_;
    bool attachedShown_ = false;
    Opener opener_;
};
