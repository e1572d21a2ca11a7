#include "platform/SecureWipe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The wipe zeroes exactly the bytes it is given; a text is zeroed in its own storage and emptied, so no
// copy of a password is left behind in the buffer a string keeps.
TEST(PlatformSecureWipe, ZeroesExactlyTheGivenBytesAndEmptiesATextInPlace)
{
    std::vector<unsigned char> bytes(32, 0xA5);
    Platform::SecureWipe(bytes.data() + 8, 16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], i >= 8 && i < 24 ? 0 : 0xA5) << i;
    Platform::SecureWipe(nullptr, 16);
    Platform::SecureWipe(bytes.data(), 0);
    EXPECT_EQ(bytes[0], 0xA5);

    std::string password = "a password longer than any short-string buffer";
    const std::size_t length = password.size();
    const char* storage = password.data();
    Platform::SecureWipe(password);
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(password.data(), storage) << "the text keeps its storage";
    EXPECT_EQ(std::string(storage, length), std::string(length, '\0'));
}
