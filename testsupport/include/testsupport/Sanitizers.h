#pragma once
// What a sanitizer build cannot run: a test that ThreadSanitizer's own machinery makes meaningless skips
// itself there with the reason, and runs everywhere else.

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#define TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER(why) GTEST_SKIP() << "ThreadSanitizer: " << (why)
#else
#define TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER(why) static_cast<void>(0)
#endif
