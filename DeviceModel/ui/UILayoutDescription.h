// The writer of UILayoutDescription content: views and the controls of method pages, appended to a DOM document
// shared with the caller. The document carries no namespace; the writer catches nothing, so a failing DOM call
// leaves as the COM error of the call (E_POINTER for a missing document or a control added before any view).
#pragma once

#include "foundation/XMLTypes.h"

#include <cstdint>
#include <string>

class CUILayoutDescription {
public:
    // Keeps the document (its own reference) and finds or creates the UILayoutDescription root.
    explicit CUILayoutDescription(IXMLDOMDocument2Ptr document);
    virtual ~CUILayoutDescription();

    // The first element that "//UILayoutDescription" selects, else a new one appended to the document itself.
    void EnsureRootElement();
    // The first "//ApplicationArea" of the document, else a new one appended to the root.
    void EnsureApplicationArea();

    // Layout kind 1 gives "DummyLayout", every other kind "SingleColumnLayout"; autoSizeLables and
    // helpContextId are written only when set. The view becomes the current view.
    IXMLDOMElementPtr AddGenericView(uint32_t viewId, int32_t layoutKind, bool autoSizeLabels, uint32_t helpContextId);
    IXMLDOMElementPtr AddCaptionControl(uint32_t controlId, const std::wstring& label);
    // The tag only when it is not empty.
    IXMLDOMElementPtr AddStaticTextControl(uint32_t controlId, const std::wstring& tag, const std::wstring& label);
    // The tag also when it is empty.
    IXMLDOMElementPtr AddButtonControl(uint32_t controlId, const std::wstring& tag, const std::wstring& label,
                                       uint32_t actionId);
    // Appends an OverwriteSize to the current control, each size only when greater than 0; nothing without a
    // current control.
    void SetOverwriteSize(int32_t controlWidth, int32_t controlHeight);
    // False (and nothing changed) without a current control.
    bool SetGroupType(int32_t groupType);
    std::wstring GetXML();

    void SetCurrentView(IXMLDOMElementPtr view) { m_currentView = view; }
    void SetCurrentControl(IXMLDOMElementPtr control) { m_currentControl = control; }

private:
    IXMLDOMElementPtr CreateElement(const wchar_t* name);
    IXMLDOMElementPtr AddControl(const wchar_t* name);
    static void SetAttribute(IXMLDOMElementPtr element, const wchar_t* name, const std::wstring& value);

    IXMLDOMDocument2Ptr m_document;
    IXMLDOMElementPtr m_root;
    IXMLDOMElementPtr m_applicationArea;
    IXMLDOMElementPtr m_currentView;
    IXMLDOMElementPtr m_currentControl;
};
