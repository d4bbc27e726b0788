// Suspends the drawing of a window (LockWindowUpdate) for the life of the object. Suspensions nest: a rebuild
// inside a rebuild does not end the outer one's suspension, only the outermost locks and unlocks. The system
// allows one locked window at a time; a lock the frame holds is left alone (the suspension then does nothing).
#pragma once

#include <windows.h>

class CDrawingSuspension {
public:
    explicit CDrawingSuspension(HWND hwnd);
    ~CDrawingSuspension();
    CDrawingSuspension(const CDrawingSuspension&) = delete;
    CDrawingSuspension& operator=(const CDrawingSuspension&) = delete;

    // Whether some suspension of this thread holds the lock now.
    static bool Active();

private:
    bool outermost_ = false;
};
