/*
 * Pins down how an error category, a system code and a message become one text, and how LastError
 * keeps that text and hands it out. The first tests call the composing functions alone; the later
 * ones drive a LastError through Set, SetF, Store, Clear and Copy and read it back. SetF takes no
 * code argument, so errno is assigned right before each call. The final tests cover the fallback
 * from one LastError to another and use from several threads.
 */
#include "xw_shared/ErrorModel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace xw_shared;

TEST(XwErrorCompose, TransportRules)
{
    struct Case
    {
        xw_error_category category;
        uint32_t code;
        const char* message;
        std::string text;
    };
    // For -5 and -4 the text is the category name, the system's text for the code, then the
    // message on its own line; an empty message leaves no trailing newline. The errno wording
    // comes from the C library, so these rows depend on the platform.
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposeLinkErrorText(c.category, c.code, c.message, 9), c.text) << c.message;
    // A code the system has no text for composes nothing.
    EXPECT_EQ(ComposeLinkErrorText(-5, 4000, "Can't connect", 9), std::nullopt);
    // Read as a signed number this is -1, so the system category must also cope with a code
    // outside the errno range.
    EXPECT_EQ(ComposeLinkErrorText(-4, 0xFFFFFFFFu, "", 9), std::nullopt);
}

TEST(XwErrorCompose, TransportKeepsSystemCodesOfSystemAndNetErrors)
{
    EXPECT_EQ(LinkSystemCode(-5, ECONNRESET), static_cast<uint32_t>(ECONNRESET));
    EXPECT_EQ(LinkSystemCode(-4, EIO), static_cast<uint32_t>(EIO));
    // A crypto error drops the code it is given: EIO goes in and 0 comes out.
    EXPECT_EQ(LinkSystemCode(-7, EIO), 0u);
}

TEST(XwLastError, FreshSetClearAndIgnoredSuccess)
{
    LastError error;
    // A fresh object and a cleared one both have empty text, but only the cleared one has category
    // -1 and answers IsCleared. The fallback test below relies on this difference.
    EXPECT_EQ(error.Category(), 0);
    EXPECT_EQ(error.Text(), "");
    EXPECT_FALSE(error.IsCleared());

    char buffer[64] = "junk";
    errno = ECONNRESET;
    error.SetF(LINK_ERRORS, -5, 9, buffer, sizeof buffer, "Can't send %d bytes", 12);
    EXPECT_STREQ(buffer, "Net error: Connection reset by peer\nCan't send 12 bytes");
    EXPECT_EQ(error.Text(), buffer);
    EXPECT_EQ(error.Category(), -5);
    EXPECT_EQ(error.SystemCode(), static_cast<uint32_t>(ECONNRESET));

    // Success must leave the earlier error readable, so the category is still the -5 set above.
    error.Set(LINK_ERRORS, XW_SUCCESS, 0, "ignored", 9, buffer, sizeof buffer);
    EXPECT_EQ(error.Category(), -5);

    std::strcpy(buffer, "keep");
    // Category -1 is the clearing value: the message is dropped along with the stored text and
    // system code.
    error.Set(LINK_ERRORS, -1, 0, "anything", 9, buffer, sizeof buffer);
    EXPECT_TRUE(error.IsCleared());
    EXPECT_EQ(error.Category(), -1);
    EXPECT_EQ(error.SystemCode(), 0u);
    EXPECT_EQ(error.Text(), "");
    EXPECT_STREQ(buffer, "keep"); // clearing writes nothing to the caller

    // EIO is left in errno to show that an application error does not pick it up. The null buffer
    // of size 0 shows that the text is stored even when the caller wants no copy.
    errno = EIO;
    error.SetF(LINK_ERRORS, -3, 9, nullptr, 0, "no buffer");
    EXPECT_EQ(error.Text(), "Application error: no buffer");
    EXPECT_EQ(error.SystemCode(), 0u);
}

TEST(XwLastError, ACodeWithoutSystemTextEmptiesTheBufferAndKeepsTheStoredText)
{
    LastError error;
    char buffer[64];
    // Stores a known text first, so the loop can tell a kept text from an emptied one.
    error.Set(LINK_ERRORS, -3, 0, "Wrong handle", 9, buffer, sizeof buffer);
    ASSERT_STREQ(buffer, "Application error: Wrong handle");

    // errno values the system has no text for: the category and code change, the text stays.
    struct Case
    {
        xw_error_category category;
        int threadError;
    };
    for (const Case c : {Case{-5, 4000}, Case{-4, 0x7FFFFFFF}})
    {
        std::strcpy(buffer, "junk");
        // Set after the strcpy so that nothing comes between errno and the SetF that reads it.
        errno = c.threadError;
        error.SetF(LINK_ERRORS, c.category, 9, buffer, sizeof buffer, "Can't connect");
        EXPECT_STREQ(buffer, "") << c.threadError;
        EXPECT_EQ(error.Text(), "Application error: Wrong handle") << c.threadError;
        EXPECT_EQ(error.Category(), c.category);
        EXPECT_EQ(error.SystemCode(), static_cast<uint32_t>(c.threadError));
        EXPECT_FALSE(error.IsCleared());
    }
}

TEST(XwLastError, KeepsAtMost1023CharactersAndCutsToTheCallersBuffer)
{
    LastError error;
    const std::string longMessage(3000, 'm');
    char small[10];
    error.Set(LINK_ERRORS, -3, 0, longMessage.c_str(), 9, small, sizeof small);
    EXPECT_STREQ(small, "Applicati");
    // The prefix takes 19 characters, so 1004 of the 3000 letters remain: 19 + 1004 = 1023.
    EXPECT_EQ(error.Text().size(), 1023u);
    EXPECT_EQ(error.Text().substr(0, 19), "Application error: ");

    char copy[8];
    uint32_t code = 99;
    // Copy answers the characters written without the terminator: 8 bytes hold 7 characters and
    // the null.
    EXPECT_EQ(error.Copy(copy, sizeof copy, &code), 7u);
    EXPECT_STREQ(copy, "Applica");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(error.Copy(nullptr, 0), 0u);
}

TEST(XwLastError, StoredServerErrorsKeepTheirCodeAndText)
{
    LastError transport;
    const char text[] = "User blocked";
    // Stored text gets no category prefix. The length passed is 13, counting the terminator, yet
    // the text reads back as 12 characters.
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
    EXPECT_EQ(CopyProtocolLastError(own, &transport, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");

    // After connecting the own error is cleared: the transport's text shows.
    own.Clear();
    EXPECT_EQ(CopyProtocolLastError(own, &transport, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "server text");
    // Without a transport a cleared error yields empty text, and the result is still 1.
    EXPECT_EQ(CopyProtocolLastError(own, nullptr, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");

    // After a server error answer: -5 with an empty text, while the transport keeps the server's text.
    own.Store(-5, 0, "", 0);
    // The fallback depends on the cleared state, not on empty text: here the own text is empty but
    // its category is -5, so the transport's text must not show.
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
                    // Each thread writes a single repeated letter in its own length, for instance
                    // twelve times 'c' for t = 2. A text mixed from two writes would therefore
                    // contain two letters.
                    const std::string message(10 + t, static_cast<char>('a' + t));
                    error.Set(LINK_ERRORS, -3, 0, message.c_str(), 9, nullptr, 0);
                    // Another thread may have set the error since, so the check accepts any
                    // thread's letter and only requires that all are equal. The tail cannot be
                    // empty, because this thread has already set a text and every message has at
                    // least 10 letters.
                    const std::string text = error.Text();
                    const std::string tail = text.substr(std::string("Application error: ").size());
                    EXPECT_EQ(tail, std::string(tail.size(), tail[0]));
                }
            });
    for (auto& thread : threads)
        thread.join();
}
