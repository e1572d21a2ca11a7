#pragma once
// What a sanitizer build changes for the runtime's tests.

#include "testsupport/Sanitizers.h"

// ThreadSanitizer holds back a signal installed with SA_RESTART while its thread blocks in a call it
// intercepts, so the signal that takes another thread's stack does not arrive there.
#define NYTEST_SKIP_OTHER_THREAD_STACKS()                                                                    \
    TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER("it does not deliver the stack-taking signal to a blocked "      \
                                            "thread")
