/*
 * Waits for a thread's end on behalf of a teardown. JoinThread first answers the cases that need
 * no wait, then waits up to the log limit, logs once and goes on without a limit.
 */
#include "foundation/ThreadRunner.h"

#include "foundation/MessageLoopWait.h"

#include <objbase.h>

#include <cwchar>

namespace Threading {

bool InSingleThreadedApartment()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    // Without an apartment type to go by, the caller counts as not single-threaded.
    if (FAILED(::CoGetApartmentType(&type, &qualifier)))
        return false;
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

ThreadJoin JoinThread(const SharedThread& thread, const ThreadWait& how, bool insideCallerCall)
{
    if (!thread.IsValid())
        return ThreadJoin::Ended;
    if (thread.IsCurrent() || insideCallerCall)
        return ThreadJoin::LetGo;
    bool serving = how.servingCalls || InSingleThreadedApartment();
    const HANDLE handle = thread.Handle();
    const DWORD start = ::GetTickCount();
    bool logged = false;
    for (;;) {
        // Once logged, the wait has no limit, so the message cannot repeat.
        const DWORD limit = logged ? INFINITE : how.logAfterMs;
        const DWORD result = serving ? WaitForObjectServingCalls(handle, limit) : ::WaitForSingleObject(handle, limit);
        if (result == WAIT_OBJECT_0)
            return ThreadJoin::Ended;
        // A failed serving wait is retried as a plain one; only when that fails too is the answer
        // Failed.
        if (result != WAIT_TIMEOUT && serving) {
            serving = false;  // the serving wait failed: a plain one
            continue;
        }
        if (result != WAIT_TIMEOUT)
            return ThreadJoin::Failed;
        // Once, and then on without limit: the wait is not given up, only told of.
        const std::wstring doing = how.doing ? how.doing() : std::wstring();
        wchar_t text[96];
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // is 512 ms.
        std::swprintf(text, sizeof(text) / sizeof(text[0]), L"Still waiting after %lu ms for thread %u to end: ",
                      static_cast<unsigned long>(::GetTickCount() - start), thread.Id());
        std::wstring message = text + (how.what.empty() ? std::wstring(L"a thread") : how.what);
        if (!doing.empty())
            message += L", busy with " + doing;
        CLogger* logger = how.logger != nullptr ? how.logger : GetLogger();
        logger->Log(LOG_LEVEL_WARNING, L"", L"Threading::JoinThread", message.c_str(), L"");
        logged = true;
    }
}

} // namespace Threading
