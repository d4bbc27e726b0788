/*
 * Sorts the exception in flight by throwing it again inside a local try block, so that one list of
 * handlers serves every catch (...) block that calls in here. One function writes the outcome to
 * the log, one turns it into a CBaseException and the third throws it on. An exception must be in
 * handling at the call: a bare throw without one ends in std::terminate.
 */
#include "foundation/ExceptionLadder.h"

#include <string>

namespace {

_bstr_t WidenWhat(const std::exception& error)
{
    const char* what = error.what();
    return _bstr_t(what != nullptr ? what : "");
}

} // namespace

void LogCaughtException(CLogger* logger, const _bstr_t& context, const _bstr_t& location) noexcept
{
    if (logger == nullptr)
        return;
    // The outer block swallows what the handlers throw themselves, such as a failed string
    // allocation; leaving a noexcept function with an exception would terminate the process.
    try {
        try {
            throw;
        } catch (const CBaseException& error) {
            // A CBaseException brings its own trace, which is logged in place of the location
            // passed in.
            logger->Log(LOG_LEVEL_ERROR, context, error.GetTrace(), error.GetMessage(), error.GetDetails());
        } catch (const _com_error& error) {
            logger->Log(LOG_LEVEL_ERROR, context, location, L"COM exception", FormatComErrorReport(error));
        } catch (const _bstr_t& text) {
            logger->Log(LOG_LEVEL_ERROR, context, location, text, L"");
        } catch (const std::exception& error) {
            logger->Log(LOG_LEVEL_ERROR, context, location, L"C++ Exception", WidenWhat(error));
        } catch (const IBaseExceptionAdapter& error) {
            const std::wstring message =
                L"IBaseExceptionAdapter Exception, ErrorCode=" + std::to_wstring(error.GetErrorCode());
            logger->Log(LOG_LEVEL_ERROR, context, error.GetLocation(), message.c_str(), error.GetDescription());
        } catch (...) {
            logger->Log(LOG_LEVEL_ERROR, context, location, L"Unhandled Exception", L"");
        }
    } catch (...) {
        // Logging must not make the failure worse.
    }
}

CBaseException ConvertCaughtException(const _bstr_t& location)
{
    try {
        throw;
    } catch (const CBaseException& error) {
        return CBaseException(location, error);
    } catch (const _com_error& error) {
        return CBaseException(location, error);
    } catch (const _bstr_t& text) {
        return CBaseException(location, text, _bstr_t(L""));
    } catch (const std::exception& error) {
        return CBaseException(location, error);
    } catch (const IBaseExceptionAdapter& error) {
        return CBaseException(location, error);
    } catch (...) {
        return CBaseException(location, ERR_UNKNOWN, _bstr_t(L""));
    }
}

void RethrowCaughtException(const _bstr_t& location)
{
    try {
        throw;
    } catch (CBaseException& error) {
        // An error that is already a CBaseException rethrows itself with the location; the other
        // kinds are converted to a new one first.
        error.Rethrow(location);
    } catch (...) {
        throw ConvertCaughtException(location);
    }
    // Only reached when an override of Rethrow returned.
    throw CBaseException(location, static_cast<unsigned short>(ERR_UNKNOWN), _bstr_t(L""));
}
