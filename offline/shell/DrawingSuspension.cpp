#include "shell/DrawingSuspension.h"

namespace {

// The nesting depth of this thread's suspensions, and whether the outermost one got the lock.
thread_local int t_depth = 0;
thread_local bool t_locked = false;

}  // namespace

CDrawingSuspension::CDrawingSuspension(HWND hwnd)
{
    if (t_depth++ == 0) {
        outermost_ = true;
        t_locked = hwnd && ::LockWindowUpdate(hwnd);
    }
}

CDrawingSuspension::~CDrawingSuspension()
{
    --t_depth;
    if (outermost_) {
        if (t_locked) ::LockWindowUpdate(nullptr);
        t_locked = false;
    }
}

bool CDrawingSuspension::Active()
{
    return t_depth > 0 && t_locked;
}
