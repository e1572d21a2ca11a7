/*
 * Exercises the questions, messages, activity line and text conversion that the library offers its
 * callers. Questions are tried in three ways: with nobody to ask, through a replaced hook, and on
 * a pseudo terminal that the MORDAL_PROMPT_TERMINAL setting names. On the terminal the question
 * runs on a second thread while the test waits for its prompt and types the answer. Hooks are
 * shared by the whole process, so each test that replaces one puts the previous one back.
 */
#include "Activity.h"
#include "MordalTesting.h"

#include "testsupport/PseudoTerminal.h"
#include "testsupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

#include <string>

using mordal_testing::MessageRecorder;

TEST(MordalPrompts, HeadlessAnswersAreTheClosingButtons)
{
    testsupport::ScopedEnvironment headless("MORDAL_PROMPT_TERMINAL", "");
    // Closing answers Cancel when it is offered, otherwise Abort, and V_INTERNAL when neither is
    // there to choose.
    const struct
    {
        uint32_t flags;
        vResult answer;
    } cases[] = {{0, V_CANCELLED},
                 {V_PROMPT_NO_ABORT, V_CANCELLED},
                 {V_PROMPT_NO_CANCEL, V_ABORTED},
                 {V_PROMPT_NO_CANCEL | V_PROMPT_NO_ABORT, V_INTERNAL}};
    for (const auto& c : cases)
    {
        vPromptOptions options{nullptr, nullptr, nullptr, c.flags};
        char buffer[80] = "untouched";
        EXPECT_EQ(vAskPwd(&options, buffer, sizeof buffer, "Enter password", "Password:"), c.answer)
            << c.flags;
        EXPECT_EQ(vAskString(&options, buffer, sizeof buffer, "Question", "Name of %s", "key"), c.answer);
        // 7 is neither yes nor no, so a write to the answer would show even though the question
        // failed.
        int answer = 7;
        EXPECT_EQ(vAskBool(&options, &answer, "Question", "Sure?"), c.answer);
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_EQ(answer, 7);
    }
    char buffer[8] = "x";
    // Null options behave like flags of 0: Cancel is offered and wins.
    EXPECT_EQ(vAskPwd(nullptr, buffer, sizeof buffer, "t", "p"), V_CANCELLED);
}

// The prompts have no window: arranging a prompt's buttons sets which of Cancel and Abort it offers and
// their captions, and so what closing it answers; the prompt's other flags stay.
TEST(MordalPrompts, ArrangingTheButtonsDecidesWhatClosingAnswers)
{
    testsupport::ScopedEnvironment headless("MORDAL_PROMPT_TERMINAL", "");
    // One options record goes through all the cases, so their order matters: a null caption keeps
    // the text an earlier case set, which is why "Skip" and "Stop" are still shown in the last
    // two.
    vPromptOptions options{"Cancel", "Abort", nullptr, V_PROMPT_CHOICE};
    const struct
    {
        uint32_t flags;
        const char* cancel;
        const char* abort;
        vResult answer;
        const char* cancelShown;
        const char* abortShown;
    } cases[] = {{V_PROMPT_NO_CANCEL, nullptr, "Stop", V_ABORTED, "Cancel", "Stop"},
                 {V_PROMPT_NO_CANCEL | V_PROMPT_NO_ABORT, "Skip", nullptr, V_INTERNAL, "Skip", "Stop"},
                 {V_PROMPT_NO_ABORT | V_PROMPT_PASSWORD, nullptr, nullptr, V_CANCELLED, "Skip", "Stop"},
                 {0, nullptr, nullptr, V_CANCELLED, "Skip", "Stop"}};
    for (const auto& c : cases)
    {
        vArrangeBtns(c.flags, c.cancel, c.abort, &options, 1);
        // The two button flags are replaced, not added to, so the last case clears them again.
        // Other flags passed in, such as V_PROMPT_PASSWORD in the third case, do not reach the
        // prompt.
        EXPECT_EQ(options.flags, V_PROMPT_CHOICE | (c.flags & (V_PROMPT_NO_CANCEL | V_PROMPT_NO_ABORT)))
            << c.flags;
        EXPECT_STREQ(options.cancel_caption, c.cancelShown) << c.flags;
        EXPECT_STREQ(options.abort_caption, c.abortShown) << c.flags;
        char buffer[16] = "untouched";
        EXPECT_EQ(vAskString(&options, buffer, sizeof buffer, "Question", "Name"), c.answer) << c.flags;
        EXPECT_STREQ(buffer, "untouched");
    }
    vArrangeBtns(V_PROMPT_NO_CANCEL, "x", "y", nullptr, 0); // no prompt to arrange
}

TEST(MordalPrompts, APasswordPromptIsMarkedAndItsAnswerComesBack)
{
    // Static because the hook is a plain function pointer: a lambda that captures a local variable
    // could not be converted to it.
    static uint32_t seenFlags = 0;
    const vAskStringHook previous = vvAskString;
    vvAskString = [](vPromptOptions* options, char* buffer, int size, const char*, const char*,
                     va_list) -> vResult
    {
        seenFlags = options->flags;
        std::snprintf(buffer, static_cast<size_t>(size), "%s", "typed");
        options->flags |= V_PROMPT_CHANGED;
        return V_OK;
    };
    vPromptOptions options{nullptr, nullptr, nullptr, V_PROMPT_NO_ABORT};
    char buffer[80] = "";
    EXPECT_EQ(vAskPwd(&options, buffer, sizeof buffer, "Enter password", "Password:"), V_OK);
    // Put back before the results are examined, so later tests do not meet this hook.
    vvAskString = previous;
    // The password flag is there while the hook runs and gone from the caller's options
    // afterwards, whereas V_PROMPT_CHANGED, set by the hook, stays.
    EXPECT_EQ(seenFlags, V_PROMPT_NO_ABORT | V_PROMPT_PASSWORD);
    EXPECT_EQ(options.flags, V_PROMPT_NO_ABORT | V_PROMPT_CHANGED);
    EXPECT_STREQ(buffer, "typed");
}

TEST(MordalPrompts, HelpShowsItsPartsOneByOne)
{
    {
        MessageRecorder messages;
        // The carriage return separates the parts, each shown as its own message under the same
        // title. A part that has another after it comes with kind 65, the last with kind 64.
        EXPECT_EQ(vHelp("Help", "first %d\rsecond", 1), V_OK);
        ASSERT_EQ(messages.Messages().size(), 2u);
        EXPECT_EQ(messages.Messages()[0].kind, 65);
        EXPECT_EQ(messages.Messages()[0].text, "first 1");
        EXPECT_EQ(messages.Messages()[1].kind, 64);
        EXPECT_EQ(messages.Messages()[1].text, "second");
        EXPECT_EQ(messages.Messages()[1].title, "Help");
    }
    // Given V_ABORTED, the first message ends the help: the result is passed on and parts b and c
    // are not shown.
    MessageRecorder failing(V_ABORTED);
    EXPECT_EQ(vHelp("Help", "a\rb\rc"), V_ABORTED);
    EXPECT_EQ(failing.Messages().size(), 1u);
}

TEST(MordalPrompts, RandomInputAndKeyReadRetry)
{
    // For zero or a negative amount there is nothing to gather, so the call succeeds at once.
    EXPECT_EQ(vAskRandom(0), V_OK);
    EXPECT_EQ(vAskRandom(-5), V_OK);
    // The flags 0x89 and 0x09 differ only in bit 0x80. With it a missing file gives V_NOT_FOUND,
    // whether reported as an errno or as a library result; without it the answer is
    // V_FILE_NOT_FOUND.
    EXPECT_EQ(vKeyReadRetryAsk(0x89, 2, "keys.txk", 1), V_NOT_FOUND); // errno ENOENT
    EXPECT_EQ(vKeyReadRetryAsk(0x89, V_FILE_NOT_FOUND, "keys.txk", 1), V_NOT_FOUND);
    // Nobody at a terminal: the answer No, the error as a result (a missing base is "file not found").
    EXPECT_EQ(vKeyReadRetryAsk(0x09, 2, "keys.txk", 1), V_FILE_NOT_FOUND);
    EXPECT_EQ(vKeyReadRetryAsk(0x09, 5, "keys.txk", 1), V_IO_ERROR);
    // On Linux 5 is EIO and 12 is ENOMEM; both are translated to the library's own results.
    EXPECT_EQ(vKeyReadRetryFail(0, 5), V_IO_ERROR);
    EXPECT_EQ(vKeyReadRetryFail(0, 12), V_NO_MEMORY);
}

TEST(MordalPrompts, TheActivityLineKeepsItsNewest255Characters)
{
    void* activity = vStartActivity(0, "Please, wait", "Generating %d bits", 128);
    ASSERT_NE(activity, nullptr);
    std::string sent;
    for (int i = 0; i < 300; ++i)
    {
        const char tick[2] = {static_cast<char>('0' + i % 10), '\0'};
        sent += tick;
        EXPECT_EQ(vTickActivity(activity, tick), 0);
    }
    // 300 ticks of one character each leave the last 255, so the first 45 have been dropped.
    EXPECT_EQ(mordal::ActivityProgress(activity), sent.substr(45));
    const std::string longText(300, 'L');
    vTickActivity(activity, longText.c_str());
    // One text longer than the line is cut the same way and pushes out everything before it.
    EXPECT_EQ(mordal::ActivityProgress(activity), std::string(255, 'L'));
    mordal::SetActivityStop(activity, V_ABORTED);
    // Once a stop value is set, the tick returns it, which is how a long calculation learns that
    // it should end.
    EXPECT_EQ(vTickActivity(activity, "."), V_ABORTED);
    vStopActivity(activity);
    EXPECT_EQ(vTickActivityDefault(nullptr, "x"), 0);

    // The setter returns the hook it replaces, which is needed to restore it at the end of the
    // test.
    const vTickActivityHook previous = vSetTickActivity([](void*, const char*) { return 9; });
    EXPECT_EQ(previous, &vTickActivityDefault);
    EXPECT_EQ(vTickActivity(nullptr, "x"), 9);
    vSetTickActivity(previous);
}

TEST(MordalPrompts, CodePageMarkers)
{
    const struct
    {
        // A first byte of 1 marks OEM text and 2 marks ANSI text. A conversion rewrites both the
        // text and the marker, so a second call in the same direction only skips the marker.
        std::string text;
        bool toAnsi;
        std::string after;  // what the call returns
        std::string marked; // the whole buffer afterwards
    } cases[] = {
        {"\x01\x8f\xe0\xa8", true, "\xcf\xf0\xe8", "\x02\xcf\xf0\xe8"},      // OEM "При" to ANSI
        {"\x02\xcf\xf0\xe8", false, "\x8f\xe0\xa8", "\x01\x8f\xe0\xa8"},     // and back
        {"\x02\xcf", true, "\xcf", "\x02\xcf"},                              // already ANSI: only skipped
        {std::string("\0", 1) + "x", true, "x", std::string("\0", 1) + "x"}, // marker 0: only skipped
        {"plain", true, "plain", "plain"},                                   // not marked
        {"\xcf\xf0", false, "\xcf\xf0", "\xcf\xf0"},                         // bit 7: not marked
    };
    for (const auto& c : cases)
    {
        std::string buffer = c.text + std::string(1, '\0');
        // The conversion works in place, so it needs a writable buffer. For marked text the result
        // starts after the marker byte; for unmarked text it is the whole text.
        char* after = c.toAnsi ? vANSI(buffer.data()) : vOEM(buffer.data());
        EXPECT_EQ(std::string(after), c.after);
        EXPECT_EQ(buffer.substr(0, c.marked.size()), c.marked);
    }
    EXPECT_EQ(vANSI(nullptr), nullptr);
}

TEST(MordalPrompts, TheEditorFilterFeedsKeystrokes)
{
    constexpr uint32_t KEY_DOWN = 0x100;
    // A message that is not a key press gives 0; for a key press the test only requires that the
    // result is not negative.
    EXPECT_EQ(vEditorFilter(nullptr, 0x0F, 'a', 0), 0);
    EXPECT_GE(vEditorFilter(nullptr, KEY_DOWN, 'q', 0), 0);
}

namespace
{
// Runs the question on its own thread, answers it on the terminal once its prompt shows, and gives
// what the terminal showed.
template <typename Ask>
std::string AnswerOnTerminal(const testsupport::PseudoTerminal& tty, const std::string& prompt,
                             const std::string& typed, Ask ask)
{
    // The question blocks until it gets an answer, so it needs a thread of its own while this one
    // plays the user.
    std::thread asking(ask);
    std::string shown = tty.ShownUntil(prompt);
    tty.Type(typed);
    // The join comes before any result is read: the question writes its answer into variables of
    // the calling test, and those writes must be finished first.
    asking.join();
    // Adds what appeared after the typing, so a password that was echoed would be found in the
    // returned text.
    return shown + tty.ShownNow();
}
} // namespace

TEST(MordalPrompts, TheTerminalTheSettingNamesIsAsked)
{
    testsupport::PseudoTerminal tty;
    // Without a terminal name the questions below could not be answered from here, so the test
    // stops at once.
    ASSERT_FALSE(tty.Name().empty());
    testsupport::ScopedEnvironment terminal("MORDAL_PROMPT_TERMINAL", tty.Name());

    vPromptOptions options{nullptr, nullptr, nullptr, 0};
    char password[80] = "";
    vResult result = -1;
    const std::string shown = AnswerOnTerminal(
        tty, "Enter password: Password: ", "hunter2\n",
        [&] { result = vAskPwd(&options, password, sizeof password, "Enter password", "Password:"); });
    EXPECT_EQ(result, V_OK);
    EXPECT_STREQ(password, "hunter2");
    EXPECT_EQ(options.flags & V_PROMPT_CHANGED, V_PROMPT_CHANGED);
    EXPECT_EQ(shown.find("hunter2"), std::string::npos);

    // Seven characters and the terminator fit, so "a longer name" comes back as "a longe". The old
    // text is shown in brackets as the answer that Enter keeps.
    char name[8] = "old";
    AnswerOnTerminal(tty, "[old]", "\n",
                     [&] { result = vAskString(nullptr, name, sizeof name, "Question", "Name"); });
    EXPECT_EQ(result, V_OK);
    EXPECT_STREQ(name, "old"); // Enter keeps the text
    AnswerOnTerminal(tty, "[old]", "a longer name\n",
                     [&] { result = vAskString(nullptr, name, sizeof name, "Question", "Name"); });
    EXPECT_STREQ(name, "a longe"); // cut to the buffer

    const struct
    {
        const char* typed;
        vResult result;
        int answer;
    } cases[] = {{"y\n", V_OK, 1}, {"No\n", V_OK, 0}, {"\n", V_CANCELLED, 7}};
    // Answers may be a single letter or a word. An empty line cancels and leaves the 7 in place,
    // which tells it apart from a No.
    for (const auto& c : cases)
    {
        int answer = 7;
        AnswerOnTerminal(tty, "empty to cancel", c.typed,
                         [&] { result = vAskBool(nullptr, &answer, "Question", "Replace %s?", "keys"); });
        EXPECT_EQ(result, c.result) << c.typed;
        EXPECT_EQ(answer, c.answer) << c.typed;
    }
    // A yes to "Try again?" gives V_OK, so the caller reads the file once more; the same error
    // with nobody at a terminal gave V_IO_ERROR.
    AnswerOnTerminal(tty, "Try again?", "y\n", [&] { result = vKeyReadRetryAsk(0, 5, "keys.txk", 1); });
    EXPECT_EQ(result, V_OK);
}
