// Turns a UILayoutDescription text into the entries of the navigation tree and into application views whose
// controls the control factories make. One parser per text: it keeps nothing, everything it builds is handed on
// (tree items to the navigation area, views to the controller, pages to their tabbed view, controls to their view).
#pragma once

#include <windows.h>
#include <comdef.h>

#include "foundation/XMLTypes.h"
#include "shell/UIController.h"

class CNavigationArea;
class CApplicationViewBase;

class CLayoutDescriptionParser {
public:
    CLayoutDescriptionParser() = default;
    virtual ~CLayoutDescriptionParser() = default;
    CLayoutDescriptionParser(const CLayoutDescriptionParser&) = delete;
    CLayoutDescriptionParser& operator=(const CLayoutDescriptionParser&) = delete;

    // The window that parents new views, the controller and the tree.
    void Init(HWND parentWindow, IUIController* controller, CNavigationArea* navigation);
    // The whole run: the navigation entries (when the text has any), then the views of the application area;
    // then the tree item of the view selected before (else the root) is selected and takes the focus. A text
    // that does not load changes nothing. An autoSizeLables value that is no flag ends the run with its error;
    // the views finished before stay.
    void Parse(const _bstr_t& text);

    // The steps, public for the tests.
    bool ParseNavigationArea(IXMLDOMNode* document);
    void ParseEntry(IXMLDOMNode* entry, HTREEITEM parentItem);
    void ParseApplicationArea(IXMLDOMNode* document);
    IApplicationView* ParseGenericView(IXMLDOMNode* node, HWND parentWindow);
    IApplicationView* ParseTabbedPage(IXMLDOMNode* node, HWND parentWindow);
    IApplicationView* ParseTabbedContainer(IXMLDOMNode* node, HWND parentWindow);
    // The widest ./*/@label text under the node in the view window's device context; 0 without labels.
    int MeasureLabelWidth(IXMLDOMNode* node, IApplicationView* view);

private:
    IApplicationView* ParseView(IXMLDOMNode* node, HWND parentWindow, bool page);
    void AddControls(IXMLDOMNode* node, CApplicationViewBase* view, unsigned long viewId);
    HWND TreeWindow() const;

    IUIController* controller_ = nullptr;
    CNavigationArea* navigation_ = nullptr;
    HWND parentWindow_ = nullptr;
};

// The controller's layout builder that runs the parser.
class CLayoutDescriptionBuilder : public ILayoutBuilder {
public:
    void Build(HWND viewParent, IUIController* controller, INavigationArea* navigation, ITextResource* texts,
               const _bstr_t& text) override;
    // The module's one (stateless) builder.
    static CLayoutDescriptionBuilder& Standard();
};
