// The user-interface built-ins of device methods: the method page (a MethodPage document with its layout, the
// control data of the static text and the default answer), the expansion of variable references in messages, and
// the acknowledge page with OK and Cancel.
#pragma once

#include "foundation/XMLTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class CMethodEnvironment;
class ILocalVariableAccess;

class CBuiltInUIBase {
public:
    // Answer codes: what the page's "clicked" says.
    enum : int32_t { AnswerCancel = 0, AnswerOk = 1, AnswerYes = 2, AnswerNo = 3, AnswerOther = 4 };

    explicit CBuiltInUIBase(const std::wstring& title);
    virtual ~CBuiltInUIBase();
    CBuiltInUIBase(const CBuiltInUIBase&) = delete;
    CBuiltInUIBase& operator=(const CBuiltInUIBase&) = delete;

    // Whether the library waits for an answer before Execute.
    virtual bool WaitsForResponse() = 0;
    // Runs after an answer that did not cancel.
    virtual void Execute() {}

    std::wstring GetPageText();
    int32_t GetAnswerCode() const { return m_answerCode; }
    // Loads the answer and makes it the page document; the first "clicked" attribute anywhere gives the code.
    // An answer that does not load throws the loader's error and leaves page and code.
    void SetResponse(const std::wstring& response);
    const std::wstring& GetTitle() const { return m_title; }
    IXMLDOMDocument2Ptr GetPage() { return m_page; }

    // The code of a "clicked" value: "cancel" 0, "ok" 1, "yes" 2, "No" 3, anything else 4.
    static int32_t AnswerCodeOf(const std::wstring& clicked);

protected:
    int32_t m_answerCode = AnswerOther;
    IXMLDOMDocument2Ptr m_page;
    std::wstring m_title;
};

class CBuiltInEmbedVarBase {
public:
    // variableIds may be null (no list).
    CBuiltInEmbedVarBase(CMethodEnvironment* environment, ILocalVariableAccess* locals,
                         const std::vector<int32_t>* variableIds);
    virtual ~CBuiltInEmbedVarBase() = default;

    // Replaces every reference "%[text]{name}": a number n shows the n-th listed device variable of the online
    // store (an enumeration by its translated text), another name the local of that name. A reference to no local
    // or to no listed variable throws invalid_message_exception. Values pass the XML-safe text filter.
    std::wstring ExpandMessage(const std::wstring& message);

protected:
    std::wstring DeviceValueText(unsigned long index);

    CMethodEnvironment* m_environment;
    ILocalVariableAccess* m_locals;
    std::vector<int32_t> m_variableIds;
    bool m_hasList;
};

// A text with OK and Cancel, the built-in of acknowledge pages and of the start screen.
class CBuiltInAcknowledge : public CBuiltInUIBase, public CBuiltInEmbedVarBase {
public:
    // With expand false the message is shown as it stands.
    CBuiltInAcknowledge(const std::wstring& title, CMethodEnvironment* environment, ILocalVariableAccess* locals,
                        const std::wstring& message, const std::vector<int32_t>* variableIds, bool expand = true);
    bool WaitsForResponse() override { return true; }

    // The static text's height for a text: 16 per line, at least 100.
    static int32_t StaticTextHeight(const std::wstring& text);
};
