/*
 * Checks that the last-error helpers follow errno and render a code as "(code):text".
 */
#include "foundation/Utils/LastError.h"

#include <cerrno>
#include <gtest/gtest.h>

TEST(LastError, FormatsCodeAndTextWithoutTrailingBlanks)
{
    errno = ENOENT;
    EXPECT_EQ(Library::Utils::GetLastErrorText(), "(2):No such file or directory");
    // A code without a system text still gives the prefix.
    const std::string unknown = Library::Utils::GetErrorText(99999);
    // Searching backwards from position 0 tests the prefix alone, because the wording for unknown
    // codes differs between C libraries.
    EXPECT_EQ(unknown.rfind("(99999):", 0), 0u);
}

TEST(LastError, CodeAndComparisonReadTheThreadsLastError)
{
    errno = EACCES;
    EXPECT_EQ(Library::Utils::GetLastErrorCode(), EACCES);
    EXPECT_TRUE(Library::Utils::LastErrorEquals(EACCES));
    EXPECT_FALSE(Library::Utils::LastErrorEquals(ENOENT));
}
