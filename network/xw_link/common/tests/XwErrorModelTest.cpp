/*
 * Exercises the error model from the bottom up: category names per layer, the texts composed from
 * them, the system codes each layer keeps, and then LastError, which stores the result and hands
 * out copies. The composing tests are tables of input and expected text, run for one layer at a
 * time. Language 9 is passed wherever one is needed, so the expected system texts are the English
 * ones for Linux errno values. The last tests cover the protocol connection's fallback to its
 * transport and concurrent use of one object.
 */
#include "xw_common/ErrorModel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace xw_common;

TEST(XwErrorCategories, NamesDifferByLayer)
{
    struct Case
    {
        xw_error_category category;
        const char* link;
        const char* proto;
    };
    // The statuses 0 to 4 and the empty name of -8 belong to the link layer; the protocol layer
    // gives "Unknown error" for them. The values -2 and 5 lie in the gap below -1 and just past
    // the last status, so they check the edges of the known categories.
    const Case cases[] = {
        {-1, "", ""},
        {-3, "Application error", "Application error"},
        {-4, "System error", "System error"},
        {-5, "Net error", "Transport level error"},
        {-6, "Unknown error", "Unknown error"},
        {-7, "Crypto error", "Crypto error"},
        {-8, "", "Unknown error"},
        {0, "Connection was closed", "Unknown error"},
        {1, "Connection shutdown", "Unknown error"},
        {2, "Timeout has expired. Connection with server was lost.", "Unknown error"},
        {3, "Receiving queue is empty", "Unknown error"},
        {4, "Connection was closed by peer", "Unknown error"},
        {5, "Unknown error", "Unknown error"},
        {-2, "Unknown error", "Unknown error"},
        {1061, "Unknown error", "Unknown error"}, // a server's error code
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(CategoryName(Layer::Link, c.category), c.link) << c.category;
        EXPECT_STREQ(CategoryName(Layer::Proto, c.category), c.proto) << c.category;
    }
}

TEST(XwErrorCompose, TransportRules)
{
    struct Case
    {
        xw_error_category category;
        uint32_t code;
        const char* message;
        std::string text;
    };
    // The first row traced: the name "Net error", then ": ", the system text of ECONNRESET, a line
    // feed because system text and message are both present, and the message. For -8 the name is
    // empty, so the message stands without a separator. Code 4000 is 0x0fa0, shown as four hex
    // digits.
    const Case cases[] = {
        {-5, ECONNRESET, "Can't send data", "Net error: Connection reset by peer\nCan't send data"},
        {-5, ECONNRESET, "", "Net error: Connection reset by peer"},
        {-7, 0, "Crypto error: provider refused", "Crypto error: provider refused"},
        {-7, 0, "Crypto errors aside", "Crypto errors aside"}, // begins with the name: kept as it is
        {-7, 0, "bad block", "Crypto error: bad block"},
        {-3, 0, "Wrong handle", "Application error: Wrong handle"},
        {-8, 0, "Wrong protocol version.", "Wrong protocol version."},
        {-8, 0, "Net error: x", "Net error: x"},
        {2, 0, "", "Timeout has expired. Connection with server was lost."}, // a status alone
        {4, 0, "", "Connection was closed by peer"},
        {-4, ENOMEM, "Can't map", "System error: Cannot allocate memory\nCan't map"},
        // A code without a system text keeps its message.
        {-5, 4000, "Can't connect", "Net error: System error 0x0fa0\nCan't connect"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposeErrorText(Layer::Link, c.category, c.code, c.message, 9), c.text) << c.message;
}

TEST(XwErrorCompose, ProtocolRules)
{
    struct Case
    {
        xw_error_category category;
        uint32_t code;
        const char* message;
        std::string text;
    };
    // Unlike the link layer, this one does not look for a name already at the start of the
    // message, so the -7 row doubles it. The separator stays even before an empty message.
    const Case cases[] = {
        {-3, 0, "msg", "Application error: msg"},
        {-5, 0, "msg", "Transport level error:\nmsg"},
        {-5, 0, "", "Transport level error:\n"},
        {-7, 0, "Crypto error: x", "Crypto error: Crypto error: x"},
        {-6, 0, "", "Unknown error: "},
        {-4, ENOMEM, "not shown", "System error: Cannot allocate memory"},
        {-4, 4000, "not shown", "System error: System error 0x0fa0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposeErrorText(Layer::Proto, c.category, c.code, c.message, 9), c.text) << c.message;
}

TEST(XwErrorCompose, SystemCodesKeptPerLayer)
{
    EXPECT_EQ(SystemCodeFor(Layer::Link, -5, ECONNRESET), static_cast<uint32_t>(ECONNRESET));
    EXPECT_EQ(SystemCodeFor(Layer::Link, -4, EIO), static_cast<uint32_t>(EIO));
    EXPECT_EQ(SystemCodeFor(Layer::Link, -7, EIO), 0u);
    // A code kept here would make the protocol text show the system error in place of the message,
    // so -5 gives 0 although errno is set.
    EXPECT_EQ(SystemCodeFor(Layer::Proto, -5, ECONNRESET), 0u);
    EXPECT_EQ(SystemCodeFor(Layer::Proto, -4, EIO), static_cast<uint32_t>(EIO));
    EXPECT_EQ(SystemCodeFor(Layer::Proto, -3, EIO), 0u);
}

TEST(XwLastError, FreshSetClearAndIgnoredSuccess)
{
    LastError error;
    // A new object has category 0, not -1, and so does not count as cleared; the fallback to the
    // transport depends on that difference.
    EXPECT_EQ(error.Category(), 0);
    EXPECT_EQ(error.Text(), "");
    EXPECT_FALSE(error.IsCleared());

    char buffer[64] = "junk";
    // SetF reads errno on entry, so it is set directly before the call; a library call in between
    // could change it.
    errno = ECONNRESET;
    error.SetF(Layer::Link, -5, 9, buffer, sizeof buffer, "Can't send %d bytes", 12);
    EXPECT_STREQ(buffer, "Net error: Connection reset by peer\nCan't send 12 bytes");
    EXPECT_EQ(error.Text(), buffer);
    EXPECT_EQ(error.Category(), -5);
    EXPECT_EQ(error.SystemCode(), static_cast<uint32_t>(ECONNRESET));

    error.Set(Layer::Link, XW_SUCCESS, 0, "ignored", 9, buffer, sizeof buffer);
    EXPECT_EQ(error.Category(), -5);

    std::strcpy(buffer, "keep");
    error.Set(Layer::Link, -1, 0, "anything", 9, buffer, sizeof buffer);
    EXPECT_TRUE(error.IsCleared());
    EXPECT_EQ(error.Category(), -1);
    EXPECT_EQ(error.SystemCode(), 0u);
    EXPECT_EQ(error.Text(), "");
    EXPECT_STREQ(buffer, "keep"); // clearing writes nothing to the caller

    errno = EIO;
    error.SetF(Layer::Proto, -3, 9, nullptr, 0, "no buffer");
    EXPECT_EQ(error.Text(), "Application error: no buffer");
    EXPECT_EQ(error.SystemCode(), 0u);
}

TEST(XwLastError, KeepsAtMost1023CharactersAndCutsToTheCallersBuffer)
{
    LastError error;
    const std::string longMessage(3000, 'm');
    char small[10];
    // The composed text has 19 + 3000 characters, of which the object keeps 1023. The caller's 10
    // bytes take 9 characters and the terminator, and this shorter cut leaves the kept text alone.
    error.Set(Layer::Link, -3, 0, longMessage.c_str(), 9, small, sizeof small);
    EXPECT_STREQ(small, "Applicati");
    EXPECT_EQ(error.Text().size(), 1023u);
    EXPECT_EQ(error.Text().substr(0, 19), "Application error: ");

    char copy[8];
    uint32_t code = 99;
    EXPECT_EQ(error.Copy(copy, sizeof copy, &code), 7u);
    EXPECT_STREQ(copy, "Applica");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(error.Copy(nullptr, 0), 0u);
}

TEST(XwLastError, StoredServerErrorsKeepTheirCodeAndText)
{
    LastError transport;
    const char text[] = "User blocked";
    transport.Store(1061, 0, text, sizeof text);
    EXPECT_EQ(transport.Category(), 1061);
    EXPECT_EQ(transport.Text(), "User blocked");
    // A server code of -1 does not clear the text nor count as cleared.
    transport.Store(-1, 0, text, sizeof text);
    EXPECT_EQ(transport.Text(), "User blocked");
    EXPECT_FALSE(transport.IsCleared());
    // The length bounds the copy even without a terminator; 1023 characters at most.
    const std::string unterminated(2000, 's');
    transport.Store(3, 0, unterminated.data(), unterminated.size());
    EXPECT_EQ(transport.Text().size(), 1023u);
    transport.Store(3, 0, "abcdef", 3);
    EXPECT_EQ(transport.Text(), "abc");
}

TEST(XwLastError, ProtocolConnectionFallsBackToItsTransportWhileCleared)
{
    LastError own;
    LastError transport;
    char buffer[64];

    // Fresh: the protocol connection's own (empty) text.
    transport.Store(5, 0, "server text", 64);
    // The fallback depends on the cleared state, not on an empty text, so the transport's text
    // stays hidden here.
    EXPECT_EQ(CopyProtocolLastError(own, &transport, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");

    // After connecting the own error is cleared: the transport's text shows.
    own.Clear();
    EXPECT_EQ(CopyProtocolLastError(own, &transport, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "server text");
    // The buffer still holds "server text" from the call before, so the empty result shows that it
    // is overwritten even without a transport.
    EXPECT_EQ(CopyProtocolLastError(own, nullptr, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");

    // After a server error answer: -5 with an empty text, while the transport keeps the server's text.
    own.Store(-5, 0, "", 0);
    EXPECT_EQ(CopyProtocolLastError(own, &transport, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(own.Category(), -5);
    uint32_t code = 1;
    transport.Copy(buffer, sizeof buffer, &code);
    EXPECT_STREQ(buffer, "server text");
    EXPECT_EQ(code, 0u);
}

TEST(XwLastError, ThreadsSetAndReadWithoutTearing)
{
    LastError error;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&error, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // Each thread writes its own letter at its own length, from 10 times 'a' to 13
                    // times 'd'. A reader may get another thread's text, so the check is only that
                    // what follows the common prefix is one repeated letter; a mixture would mean
                    // a read in the middle of a write.
                    const std::string message(10 + t, static_cast<char>('a' + t));
                    error.Set(Layer::Proto, -3, 0, message.c_str(), 9, nullptr, 0);
                    const std::string text = error.Text();
                    const std::string tail = text.substr(std::string("Application error: ").size());
                    EXPECT_EQ(tail, std::string(tail.size(), tail[0]));
                }
            });
    // The threads hold the error by reference, so they must end before it goes out of scope;
    // destroying a joinable std::thread would also terminate the program.
    for (auto& thread : threads)
        thread.join();
}
