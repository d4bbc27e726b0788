// The controls that carry text only: a caption ("FdtCaptionControl", bold, followed on its line by an etched line
// to the right edge of the finished layout) and a static text ("FdtStaticTextControl", a block of plain text that
// grows downwards to fit). Neither edits anything, raises events or follows read-only mode.
#pragma once

#include <windows.h>
#include <comdef.h>

#include "controls/FdtControlBase.h"
#include "controls/Separator.h"
#include "winkit/Window.h"

class CFdtCaptionControl : public winkit::ContainedWindow, public CFdtControlBase {
public:
    CFdtCaptionControl(int controlId, IApplicationView* view, IUIController* controller);
    ~CFdtCaptionControl() override;

    void Create() override;
    void Destroy() override;
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtCaptionControl"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    void ApplyReadOnly() override {}

    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;
    void SetLayoutWidth(int width) override;

    // Makes the separator again: from the end of the text (and a space) to the layout width; widens the caption
    // to the layout width when it is narrower.
    void LayoutSeparator();
    HWND SeparatorWindow() const { return separatorWindow_; }

    // The standard factory's branch: the caption of a layout element with its settings in the factory's order.
    static IFdtControl* MakeFromLayout(IXMLDOMNode* node, IApplicationView* view, IUIController* controller);

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    bool doNothing_ = false;
    HFONT font_ = nullptr;
    CSeparator separator_;
    HWND separatorWindow_ = nullptr;
};

class CFdtStaticTextControl : public winkit::ContainedWindow, public CFdtControlBase {
public:
    CFdtStaticTextControl(int controlId, IApplicationView* view, IUIController* controller);
    ~CFdtStaticTextControl() override;

    void Create() override;
    void Destroy() override;
    // Sets the text and makes the window high enough for the lines the text needs at its width.
    void SetLabelText(const _bstr_t& text) override;
    _bstr_t GetTypeName() override { return L"FdtStaticTextControl"; }
    void UpdateFromControlData(IXMLDOMNodePtr node) override;
    void ApplyReadOnly() override {}

    SIZE GetSize() override;
    POINT GetPosition() override;
    void MoveTo(int x, int y) override;

    bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // The standard factory's branch.
    static IFdtControl* MakeFromLayout(IXMLDOMNode* node, IApplicationView* view, IUIController* controller);

private:
    bool doNothing_ = false;
    HFONT font_ = nullptr;
};
