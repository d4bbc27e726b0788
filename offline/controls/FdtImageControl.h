// The image control: a bitmap from a file or from a bitmap resource of the control module, in its own size or a
// given one, with the colour of its top-left pixel replaced by the button face's; a click on it raises an action
// when the layout gives one.
#pragma once

#include "controls/FdtControlBase.h"
#include "winkit/Window.h"

class CFdtImageControl : public winkit::ContainedWindow, public CFdtControlBase {
public:
    CFdtImageControl(int controlId, IApplicationView* view, IUIController* controller);
    ~CFdtImageControl() override;

    // IFdtControl
    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtImageControl"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    void ApplyReadOnly() override;

    // ILayoutItem
    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // An empty path makes the image resource-based; a path without a colon is taken in the module's folder.
    void SetImagePath(const _bstr_t& path);
    void SetResourceId(int id);
    // Own size when width or height is 0.
    void SetImageSize(int width, int height);
    void SetActionId(int id) { actionId_ = id; }
    // Loads the bitmap; false (and nothing changed) when it cannot be loaded.
    bool LoadBitmap();
    static COLORREF GetCornerColour(HBITMAP bitmap);
    bool HasBitmap() const { return bitmap_ != nullptr; }
    // Binds the control to an existing static window of a dialog.
    virtual void AttachWindow(HWND window);
    // True when the click raised an action.
    bool OnClick();

    _bstr_t GetImagePath() const { return imagePath_; }
    bool IsFileBased() const { return fileBased_; }
    int GetImageWidth() const { return width_; }
    int GetImageHeight() const { return height_; }
    HBITMAP GetDisplayBitmap() const { return display_; }
    COLORREF GetKeyColour() const { return key_; }
    // How often a bitmap was loaded (for inspection).
    int LoadCount() const { return loads_; }

private:
    void ShowDisplayBitmap();

    _bstr_t imagePath_{L""};
    int resourceId_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool ownSize_ = true;
    bool fileBased_ = true;
    int actionId_ = -1;
    HBITMAP bitmap_ = nullptr;
    HBITMAP display_ = nullptr;
    // The picture display_ replaced, on show until ShowDisplayBitmap puts the new one in.
    HBITMAP retired_ = nullptr;
    COLORREF key_ = 0;
    int loads_ = 0;
};
