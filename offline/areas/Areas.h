// The areas of the control window: the window base of the areas (a height and a visibility flag) and each area's
// own header.
#pragma once

#include <windows.h>
#include <comdef.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "shell/UIInterfaces.h"
#include "winkit/Window.h"

class IUIController;

class CAreaWindow : public winkit::Window, public IWindowVisibility, public IInternalUpdateUI {
public:
    explicit CAreaWindow(int height) : height_(height) {}

    // Creates the area's window as a child of the control window.
    virtual HWND CreateArea(HWND parent);
    int GetHeight() const { return height_; }
    void SetHeight(int height) { height_ = height; }
    void SetController(IUIController* controller) { controller_ = controller; }

    void Show(bool visible) override;
    bool IsVisible() override { return visible_; }
    void UpdateUI(long, const _bstr_t&) override {}

    // The face calls this area got, as "Operation(arguments)", in order.
    const std::vector<std::wstring>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

protected:
    ClassInfo GetClassInfo() const override;
    void Record(const std::wstring& call) { calls_.push_back(call); }
    std::vector<std::wstring> calls_;

    IUIController* controller_ = nullptr;
    int height_;
    bool visible_ = true;
};

#include "areas/ActionArea.h"
#include "areas/NavigationArea.h"
#include "areas/DialogMessageHook.h"
#include "areas/IdentificationArea.h"
#include "areas/StatusArea.h"
#include "areas/ToolbarArea.h"
