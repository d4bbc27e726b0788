#pragma once
// The handler ladder that every public operation puts behind its try block.
//
// Each form catches everything and sorts it, in this order: CBaseException, _com_error, a thrown
// _bstr_t, std::exception, IBaseExceptionAdapter, anything else.
//
//   Log form (the operation logs at level 1 and returns its failure value behind the block):
//       try { ...; return true; } KAVOR_CATCH_LOG(m_tag, L"CFoo::Bar")
//       return false;
//   Rethrow form (the error leaves as a CBaseException with the operation's location in its trace):
//       try { ... } KAVOR_CATCH_RETHROW(L"CFoo::Bar")
//   Store form (the error is kept in a local exception that the operation examines afterwards):
//       CBaseException error;
//       try { ... } KAVOR_CATCH_STORE(error, L"CFoo::Bar")
//       if (error.HasError()) return error.ToHResult(GUID_NULL, GUID_NULL);
//
// The functions behind the macros may also be called directly inside any catch handler, with a
// location built another way (FormatLocation with an explicit source name).

#include "foundation/BaseException.h"
#include "foundation/Logger.h"

// Log form: writes the exception being handled as one level-1 entry. Throws nothing.
// Call only while an exception is being handled (inside a catch block).
void LogCaughtException(CLogger* logger, const _bstr_t& context, const _bstr_t& location) noexcept;

inline void LogCaughtException(const _bstr_t& context, const _bstr_t& location) noexcept
{
    LogCaughtException(GetLogger(), context, location);
}

// Rethrow form: throws the exception being handled as a CBaseException that carries the location.
[[noreturn]] void RethrowCaughtException(const _bstr_t& location);

// Store form: the exception being handled converted to a CBaseException that carries the location.
CBaseException ConvertCaughtException(const _bstr_t& location);

#define KAVOR_CATCH_LOG(context, function) \
    catch (...) { ::LogCaughtException((context), KAVOR_LOCATION(function)); }

#define KAVOR_CATCH_RETHROW(function) \
    catch (...) { ::RethrowCaughtException(KAVOR_LOCATION(function)); }

#define KAVOR_CATCH_STORE(exception, function) \
    catch (...) { (exception) = ::ConvertCaughtException(KAVOR_LOCATION(function)); }
