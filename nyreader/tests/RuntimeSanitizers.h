#pragma once
// What a sanitizer build changes for the runtime's tests.

// ThreadSanitizer holds back a signal installed with SA_RESTART while its thread blocks in a call it
// intercepts, so the signal that takes another thread's stack does not arrive there.
#if defined(__SANITIZE_THREAD__)
#define NYTEST_SKIP_OTHER_THREAD_STACKS()                                                                    \
    GTEST_SKIP() << "ThreadSanitizer does not deliver the stack-taking signal to a blocked thread"
#else
#define NYTEST_SKIP_OTHER_THREAD_STACKS() static_cast<void>(0)
#endif
