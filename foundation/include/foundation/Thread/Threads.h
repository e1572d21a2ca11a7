#pragma once
// Chief header of Library::Thread: locks, threads, events, waiters, timers and sleeps.

#include "foundation/Thread/Event.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Thread/TerminateWaiter.h"
#include "foundation/Thread/Thread.h"
#include "foundation/Thread/WaitTimer.h"
