#pragma once
// The one exception type of the module, its location texts and the exported adapter interface.

#include <windows.h>
#include <comdef.h>

#include <exception>

#include "foundation/ErrorCodes.h"

// Abstract exception that code built against the module may derive from and throw into the module's
// operations; their handler ladders catch it by reference. The class, its special members and its
// virtual table are exported, so they follow this compiler's C++ ABI: a client built with another
// compiler cannot derive from it.
class __declspec(dllexport) IBaseExceptionAdapter
{
public:
    IBaseExceptionAdapter();
    IBaseExceptionAdapter(const IBaseExceptionAdapter& other);
    virtual ~IBaseExceptionAdapter();
    IBaseExceptionAdapter& operator=(const IBaseExceptionAdapter& other);

    virtual unsigned short GetErrorCode() const = 0;
    virtual _bstr_t GetLocation() const = 0;
    virtual _bstr_t GetDescription() const = 0;
};

// Thrown by value, caught by reference. The trace lists the locations the exception passed, newest
// first, one per line.
class CBaseException
{
public:
    // No error: HasError is false, the code 512.
    CBaseException();
    // The throw site's constructor: trace is a FormatLocation text.
    CBaseException(const _bstr_t& trace, unsigned short code, const _bstr_t& details = _bstr_t(L""));
    // Code 512 with a free message.
    CBaseException(const _bstr_t& trace, const _bstr_t& message, const _bstr_t& details);
    // Code 549 with the COM error report as details.
    CBaseException(const _bstr_t& trace, const _com_error& error);
    // Code 550 with the text of what() as details.
    CBaseException(const _bstr_t& trace, const std::exception& error);
    // The adapter's code and description; the trace is the location followed by a line feed.
    CBaseException(const _bstr_t& location, const IBaseExceptionAdapter& error);
    // A copy of the caught exception with the location put in front of its trace.
    CBaseException(const _bstr_t& location, const CBaseException& caught);

    CBaseException(const CBaseException& other) = default;
    CBaseException& operator=(const CBaseException& other) = default;
    virtual ~CBaseException();

    // The user-facing text: the message for code 512, else the language text of the code, else its
    // default English text.
    virtual _bstr_t GetMessage() const;
    // Adds the location to the trace and throws a copy; never returns.
    [[noreturn]] virtual void Rethrow(const _bstr_t& location);

    unsigned short GetErrorCode() const { return m_code; }
    _bstr_t GetTrace() const { return m_trace; }
    _bstr_t GetDetails() const { return m_details; }
    void SetDetails(const _bstr_t& details) { m_details = details; }
    bool HasError() const { return m_hasError; }

    // The trace becomes location, line feed, old trace.
    void AddTrace(const _bstr_t& location);
    // The language key of the code ("ERROR_TEXT_" and the code).
    _bstr_t GetErrorTextKey() const;
    // Publishes the exception as the calling thread's COM error information and returns
    // 0x80040000 | code.
    HRESULT ToHResult(REFCLSID classId, REFIID interfaceId) const;
    // The template with its first "%m" replaced by GetMessage, then the first "%d" of that result by
    // the details, then the first "%s" of that result by the trace.
    _bstr_t Format(const _bstr_t& pattern) const;

private:
    _bstr_t m_trace;
    _bstr_t m_details;
    _bstr_t m_message;
    unsigned short m_code;
    bool m_hasError;
};

// "function (file:line)". An empty function gives a text that begins with the blank.
_bstr_t FormatLocation(const _bstr_t& function, const _bstr_t& sourceFile, long line);

// "Report:", then the lines "Description: ", "Error Message: " and "Source: " of the COM error.
_bstr_t FormatComErrorReport(const _com_error& error);

// The location of the current source line inside the named function.
#define KAVOR_LOCATION(function) ::FormatLocation((function), __FILE__, __LINE__)
