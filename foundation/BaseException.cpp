/*
 * Carries an error from its throw site to the COM boundary. A constructor turns a code, a free
 * message or a foreign exception into trace, details, message and code; handlers on the way out
 * put their location in front of the trace by AddTrace, Rethrow or the wrapping constructor. At
 * the end ToHResult publishes the error for the COM caller, or Format fills a text pattern. Both
 * take the user-facing text from GetMessage, which looks in the language support first and in the
 * default texts last.
 */
#include "foundation/BaseException.h"

#include "foundation/Conversions.h"
#include "foundation/DefaultErrorTexts.h"
#include "foundation/LanguageSupport.h"

#include <string>

namespace {

// Passes a null-terminated pointer, so the result ends at the first embedded null character of the
// text.
_bstr_t ToBstr(const std::wstring& text)
{
    return _bstr_t(text.c_str());
}

// Replaces the first occurrence of what in text; the text stays as it is when what does not occur.
std::wstring ReplaceFirstOf(const std::wstring& text, const std::wstring& what, const std::wstring& with)
{
    const std::size_t at = text.find(what);
    if (at == std::wstring::npos)
        return text;
    return text.substr(0, at) + with + text.substr(at + what.size());
}

// The system's text for an HRESULT without its trailing line break, or the fallback of the COM
// support library.
std::wstring SystemMessage(HRESULT hr)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and writes its address to buffer, hence
    // the cast of a pointer to the pointer and the LocalFree below. IGNORE_INSERTS leaves markers
    // such as %1 alone, since no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hr), LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) {
        text.assign(buffer, length);
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
            text.pop_back();
    }
    if (buffer != nullptr)
        ::LocalFree(buffer);
    if (!text.empty())
        return text;

    wchar_t fallback[40];
    // HRESULTToWCode yields 0 for values outside its dispatch range. When the system has no text,
    // 0x80040225 becomes "IDispatch error #37" (0x225 - 0x200), while 0x80040200 itself maps to 0
    // and is printed as "Unknown error 0x80040200".
    const WORD dispatchCode = _com_error::HRESULTToWCode(hr);
    if (dispatchCode != 0)
        swprintf(fallback, 40, L"IDispatch error #%u", static_cast<unsigned>(dispatchCode));
    else
        swprintf(fallback, 40, L"Unknown error 0x%0lX", static_cast<unsigned long>(hr));
    return fallback;
}

} // namespace

// ---- IBaseExceptionAdapter -------------------------------------------------------------------

IBaseExceptionAdapter::IBaseExceptionAdapter() {}
// The interface has no data members, so copying and assigning have nothing to transfer.
IBaseExceptionAdapter::IBaseExceptionAdapter(const IBaseExceptionAdapter&) {}
IBaseExceptionAdapter::~IBaseExceptionAdapter() {}
IBaseExceptionAdapter& IBaseExceptionAdapter::operator=(const IBaseExceptionAdapter&) { return *this; }

// ---- CBaseException --------------------------------------------------------------------------

CBaseException::CBaseException()
    : m_trace(L""), m_details(L""), m_message(L""), m_code(ERR_NOT_SPECIFIED), m_hasError(false)
{
}

CBaseException::CBaseException(const _bstr_t& trace, unsigned short code, const _bstr_t& details)
    : m_trace(trace), m_details(details), m_message(L""), m_code(code), m_hasError(true)
{
}

// ERR_NOT_SPECIFIED is what makes GetMessage return the free message; with another code it would
// look up a text instead.
CBaseException::CBaseException(const _bstr_t& trace, const _bstr_t& message, const _bstr_t& details)
    : m_trace(trace), m_details(details), m_message(message), m_code(ERR_NOT_SPECIFIED), m_hasError(true)
{
}

// The user sees the general text for ERR_COM_ERROR; what the COM error itself said is kept in the
// details.
CBaseException::CBaseException(const _bstr_t& trace, const _com_error& error)
    : m_trace(trace), m_details(FormatComErrorReport(error)), m_message(L""), m_code(ERR_COM_ERROR),
      m_hasError(true)
{
}

CBaseException::CBaseException(const _bstr_t& trace, const std::exception& error)
    : m_trace(trace), m_details(error.what() != nullptr ? error.what() : ""), m_message(L""), m_code(ERR_STD_EXCEPTION),
      m_hasError(true)
{
}

CBaseException::CBaseException(const _bstr_t& location, const IBaseExceptionAdapter& error)
    : m_trace(location + L"\n"), m_details(error.GetDescription()), m_message(L""),
      m_code(error.GetErrorCode()), m_hasError(true)
{
}

// Delegates to the copy constructor so that code, message, details and error flag carry over; the
// caught object keeps its own trace.
CBaseException::CBaseException(const _bstr_t& location, const CBaseException& caught)
    : CBaseException(caught)
{
    AddTrace(location);
}

CBaseException::~CBaseException() {}

void CBaseException::AddTrace(const _bstr_t& location)
{
    m_trace = ToBstr(ToWString(location) + L"\n" + ToWString(m_trace));
}

_bstr_t CBaseException::GetErrorTextKey() const
{
    return GetLanguageSupport()->GetErrorTextKey(m_code);
}

_bstr_t CBaseException::GetMessage() const
{
    // Builds a new string instead of sharing m_message's reference-counted buffer.
    _bstr_t message = ToBstr(ToWString(m_message));
    if (m_code == ERR_NOT_SPECIFIED)
        return message;
    CLanguageSupport* language = GetLanguageSupport();
    const _bstr_t key = GetErrorTextKey();
    // Asks before fetching, so that a code without a language text falls through to the default
    // table, which answers even an unknown code with a marker text.
    if (language->HasText(key))
        return language->GetText(key);
    return GetDefaultErrorTexts().GetText(m_code);
}

// Throws by the static type CBaseException: called on a derived object it loses the derived part,
// so a derived class that must keep its type has to override it. The location is also added to
// this object, before the copy is made.
void CBaseException::Rethrow(const _bstr_t& location)
{
    AddTrace(location);
    throw CBaseException(*this);
}

HRESULT CBaseException::ToHResult(REFCLSID classId, REFIID interfaceId) const
{
    // The code fills the low word: 549 is 0x225 and gives 0x80040225, 2402 is 0x962 and gives
    // 0x80040962.
    const HRESULT result = static_cast<HRESULT>(0x80040000UL | m_code);

    // Without an error object the caller still gets the HRESULT, only without a description.
    ICreateErrorInfo* create = nullptr;
    if (FAILED(::CreateErrorInfo(&create)) || create == nullptr)
        return result;
    create->SetGUID(interfaceId);
    LPOLESTR progId = nullptr;
    // A class without a registered ProgID leaves the source unset. The string is allocated by COM
    // and must go back through CoTaskMemFree.
    if (SUCCEEDED(::ProgIDFromCLSID(classId, &progId)) && progId != nullptr) {
        create->SetSource(progId);
        ::CoTaskMemFree(progId);
    }
    const _bstr_t description = GetMessage();
    // An empty _bstr_t may hold a null pointer, so an empty literal is passed in its place.
    create->SetDescription(description.length() ? static_cast<wchar_t*>(description)
                                                : const_cast<wchar_t*>(L""));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info != nullptr) {
        ::SetErrorInfo(0, info);
        // SetErrorInfo holds its own reference, so both local pointers are released here.
        info->Release();
    }
    create->Release();
    return result;
}

_bstr_t CBaseException::Format(const _bstr_t& pattern) const
{
    // The order matters: each pass searches the result of the pass before, inserted texts
    // included. With message "Timeout" and details "3 s", "%m: %d" becomes "Timeout: %d" and then
    // "Timeout: 3 s".
    std::wstring text = ReplaceFirstOf(ToWString(pattern), L"%m", ToWString(GetMessage()));
    text = ReplaceFirstOf(text, L"%d", ToWString(m_details));
    text = ReplaceFirstOf(text, L"%s", ToWString(m_trace));
    return ToBstr(text);
}

// ---- free functions --------------------------------------------------------------------------

_bstr_t FormatLocation(const _bstr_t& function, const _bstr_t& sourceFile, long line)
{
    return ToBstr(ToWString(function) + L" (" + ToWString(sourceFile) + L":" + std::to_wstring(line) + L")");
}

// Description and source may be null strings; ToWString turns them into empty ones, so the report
// keeps all its lines.
_bstr_t FormatComErrorReport(const _com_error& error)
{
    std::wstring report = L"Report:\n";
    report += L"Description: " + ToWString(error.Description()) + L"\n";
    report += L"Error Message: " + SystemMessage(error.Error()) + L"\n";
    report += L"Source: " + ToWString(error.Source()) + L"\n";
    return ToBstr(report);
}
