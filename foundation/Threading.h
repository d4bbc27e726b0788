#pragma once
// All threading primitives: critical sections and scoped locks, events, mutexes, threads, waits that
// dispatch messages, the logical-thread lock and the worker queue.

#include "foundation/AutoLock.h"
#include "foundation/CriticalSection.h"
#include "foundation/Event.h"
#include "foundation/LogicalThreadLock.h"
#include "foundation/MessageLoopWait.h"
#include "foundation/Mutex.h"
#include "foundation/ThreadInfo.h"
#include "foundation/ThreadRunner.h"
#include "foundation/WorkerQueue.h"
