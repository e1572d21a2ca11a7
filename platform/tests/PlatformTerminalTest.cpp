#include "platform/Terminal.h"

#include "platform/FileFaults.h"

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

// A secret is never read while the terminal would show it: when its modes cannot be read or echo cannot
// be turned off, the question is not asked at all (no prompt, nothing read), and the error is answered.
TEST(PlatformTerminal, ASecretIsNotAskedWhenEchoCannotBeTurnedOff)
{
    testsupport::PseudoTerminal tty;
    ASSERT_FALSE(tty.Name().empty());
    for (const int after : {0, 1}) // the modes read, then the change of them
    {
        tty.Type("s3cret\n");
        Platform::FailFileStep(Platform::FileStep::TerminalModes, EIO, 1, after);
        std::string answer = "untouched";
        EXPECT_EQ(Platform::AskOnTerminal(tty.Name(), "Password: ", true, answer), EIO) << after;
        Platform::ClearFileFaults();
        EXPECT_EQ(answer, "untouched") << after;
        EXPECT_EQ(tty.ShownNow().find("Password: "), std::string::npos) << after;
    }
    // The terminal is left as it was: the next secret is asked with echo off.
    int result = -1;
    std::string answer;
    std::thread asking([&] { result = Platform::AskOnTerminal(tty.Name(), "Password: ", true, answer); });
    const std::string prompt = tty.ShownUntil("Password: ");
    tty.Type("0ther\n");
    asking.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answer, "0ther");
    EXPECT_EQ((prompt + tty.ShownNow()).find("0ther"), std::string::npos);
    // A question whose answer may show needs no modes.
    Platform::FailFileStep(Platform::FileStep::TerminalModes, EIO, 10);
    tty.Type("visible\n");
    EXPECT_EQ(Platform::AskOnTerminal(tty.Name(), "Name: ", false, answer), 0);
    Platform::ClearFileFaults();
    EXPECT_EQ(answer, "visible");
}
