#pragma once
// The process-wide logger: one ring of size-limited text files, reached through GetLogger().

#include <windows.h>
#include <comutil.h>

// Log levels: 1 error, 2 warning, 3 info, 4 trace, 5 library trace.
enum : long
{
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_WARNING = 2,
    LOG_LEVEL_INFO = 3,
    LOG_LEVEL_TRACE = 4,
    LOG_LEVEL_LIBRARY_TRACE = 5
};

class CLogger
{
public:
    // Writes the text as one line of its own (with the time and thread prefix). False while logging is off.
    virtual bool LogText(const _bstr_t& text) = 0;
    // Writes one entry when logging is on and the level is at or below the configured level.
    virtual bool Log(long level, const _bstr_t& context, const _bstr_t& location, const _bstr_t& message,
                     const _bstr_t& details) = 0;
    // Applies a <Configuration .../> document once; returns whether logging is on.
    virtual bool Configure(const _bstr_t& configuration) = 0;
    virtual ~CLogger() {}
};

// The one logger of the module. Never fails, takes no lock.
CLogger* GetLogger();
