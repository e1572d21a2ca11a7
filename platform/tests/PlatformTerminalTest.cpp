#include "platform/Terminal.h"

#include "testsupport/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

TEST(PlatformTerminal, AsksAndReadsOneLineWithOrWithoutEcho)
{
    testsupport::PseudoTerminal tty;
    ASSERT_FALSE(tty.Name().empty());
    std::string answer;
    tty.Type("visible answer\n");
    EXPECT_EQ(Platform::AskOnTerminal(tty.Name(), "Name: ", false, answer), 0);
    EXPECT_EQ(answer, "visible answer");
    EXPECT_NE(tty.ShownUntil("Name: ").find("Name: "), std::string::npos);

    // The secret is typed once the prompt shows, as a user would.
    int result = -1;
    std::thread asking([&] { result = Platform::AskOnTerminal(tty.Name(), "Password: ", true, answer); });
    const std::string prompt = tty.ShownUntil("Password: ");
    tty.Type("s3cret\n");
    asking.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answer, "s3cret");
    EXPECT_NE(prompt.find("Password: "), std::string::npos);
    EXPECT_EQ((prompt + tty.ShownNow()).find("s3cret"), std::string::npos);
}

TEST(PlatformTerminal, WhatIsNoTerminalIsRefused)
{
    std::string answer;
    EXPECT_EQ(Platform::AskOnTerminal("/dev/null", "x", false, answer), ENOTTY);
    EXPECT_EQ(Platform::AskOnTerminal("/nonexistent/tty", "x", false, answer), ENOENT);
}
