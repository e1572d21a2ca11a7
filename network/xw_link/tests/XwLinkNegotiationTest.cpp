// The transport negotiation against every answer the simulator can give: each request accepted, refused,
// answered wrongly, with junk, cut short, late, not at all, with an error answer, or encrypted.

#include "XwLinkTestSupport.h"

namespace xwlink_test
{
namespace
{
using tsim::Reply;

constexpr const char* SERVER_NOT_FOUND = "Server with mentioned network address and port not found. Possibly "
                                         "you try to connect in non-work unit or "
                                         "use wrong network address or port.";
// Compared in full, so the space at the end counts; the locale cases that fail for another reason
// append their extended message straight after it.
constexpr const char* LOCALE_REFUSED = "Application error: Locale info: LanguageId 9, SubLanguageId 1, "
                                       "LanguageDialectId 1 not supported by server. ";

// One scripted answer and the outcome it must lead to. An empty failure means the connection has
// to come up, so a case that expects a loss must always give its text.
struct NegotiationCase
{
    const char* name;
    std::function<void(tsim::NegotiationScript&)> script;
    bool blockMode = false;  // the client asks for block encryption
    std::string failure;     // the transport's last error when the connection is lost; empty: it connects
    bool prefixOnly = false; // failure is the start of the text
};

class XwLinkNegotiation : public ::testing::TestWithParam<NegotiationCase>
{
};

TEST_P(XwLinkNegotiation, EndsAsTheAnswerSays)
{
    const NegotiationCase& c = GetParam();
    tsim::Options serverOptions;
    // The script edits the options before the server is built from them; run later, it could miss
    // the handshake.
    c.script(serverOptions.script);
    tsim::Server server(serverOptions);
    ClientOptions options;
    options.port = server.Port();
    options.checkTmo = 1; // answers that never come are waited for one second
    options.blockMode = c.blockMode;
    Client client(options);
    // Start rather than Connect: many cases are meant to fail in the negotiation, and that failure
    // is reported through events, not through this result.
    ASSERT_TRUE(client.Start()) << client.StartError();

    // The good path checks both ends: the simulator's session has to finish its side and the
    // client has to report NEGOTIATED, with no loss in between.
    if (c.failure.empty())
    {
        auto session = server.WaitSession(LONG_WAIT);
        ASSERT_TRUE(session);
        ASSERT_TRUE(session->WaitReady(LONG_WAIT)) << session->Failure();
        ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_NEGOTIATED, LONG_WAIT)) << client.LostError();
        EXPECT_EQ(client.Count(XW_TCP_EVENT_LOST), 0u);
        return;
    }
    // DESTROYED is awaited before counting, so that a second LOST or a stray NEGOTIATED would show
    // in the checks below.
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(client.Count(XW_TCP_EVENT_NEGOTIATED), 0u);
    EXPECT_EQ(client.Count(XW_TCP_EVENT_LOST), 1u);
    if (c.prefixOnly)
    {
        EXPECT_EQ(client.LostError().rfind(c.failure, 0), 0u) << client.LostError();
    }
    else
    {
        EXPECT_EQ(client.LostError(), c.failure);
    }
}

// Makes a script that changes the provider answer alone and leaves the other answers at their
// defaults. The reply is captured by value because the script runs long after this function has
// returned.
auto ProviderReply(Reply reply)
{
    return [reply](tsim::NegotiationScript& s) { s.provider = reply; };
}
// Block answers matter only in cases whose client asks for block mode. A refusal is no failure
// there: the connection comes up without blocks, while a malformed acceptance or an unusable block
// size ends it.
auto BlockReply(Reply reply)
{
    return [reply](tsim::NegotiationScript& s) { s.blockMode = reply; };
}
// Every faulty compression answer in the table ends in the same text, "Wrong protocol version.",
// without the APP prefix that the other steps carry.
auto CompressionReply(Reply reply)
{
    return [reply](tsim::NegotiationScript& s) { s.compression = reply; };
}
// A plain refusal gives LOCALE_REFUSED alone; a wrong, late or junk answer gives the same text
// followed by an extended message that names the real cause.
auto LocaleReply(Reply reply)
{
    return [reply](tsim::NegotiationScript& s) { s.locale = reply; };
}

// A std::string, not a char pointer like the texts above, so that APP + "..." and APP +
// SERVER_NOT_FOUND join into one string.
const std::string APP = "Application error: ";

// The fields are name, script, blockMode and failure. The two block size cases sit on either side
// of the usable range: 0, and 70000, which is more than the 65535 a 2-byte length can express.
INSTANTIATE_TEST_SUITE_P(
    Answers, XwLinkNegotiation,
    ::testing::Values(
        NegotiationCase{"AllAccepted", [](auto&) {}, false, ""},
        NegotiationCase{"ProviderRefused", ProviderReply(Reply::Refuse), false,
                        APP + "Cipher crypto provider \"Inerto\" not supported by server."},
        NegotiationCase{"ProviderOfAnotherId", ProviderReply(Reply::WrongValue), false,
                        APP + "Wait for cipher crypto provider identifier: wrong value received: 8"},
        NegotiationCase{"ProviderAnswerWithAnotherId", ProviderReply(Reply::WrongId), false,
                        APP + "Wait for XW_CHIPER_CRYPTO_PROVIDER_ID: wrong value received: 1001"},
        NegotiationCase{"ProviderJunk", ProviderReply(Reply::Junk), false, APP + SERVER_NOT_FOUND},
        NegotiationCase{"ProviderSilent", ProviderReply(Reply::Silent), false, APP + SERVER_NOT_FOUND},
        NegotiationCase{"ProviderLate",
                        [](auto& s)
                        {
                            s.provider = Reply::Late;
                            // The delay of 1.5 seconds outlasts the client's wait of 1 second, so
                            // the answer comes too late and the outcome equals that of
                            // ProviderSilent. Raising checkTmo above the delay would turn this
                            // into an accepted answer.
                            s.lateDelay = Milliseconds(1500);
                        },
                        false, APP + SERVER_NOT_FOUND},
        NegotiationCase{
            "ProviderShort", ProviderReply(Reply::Short), false,
            APP +
                "Read request answer: Wait for XW_START_REQUEST_ANSWER_MAGIC Connection was closed by peer"},
        NegotiationCase{"ProviderErrorAnswer", ProviderReply(Reply::ErrorAnswer), false,
                        APP + "Wait for XW_CHIPER_CRYPTO_PROVIDER_ID: wrong value received: 3"},
        NegotiationCase{"ProviderEncrypted", ProviderReply(Reply::Encrypted), false, ""},
        NegotiationCase{"ProviderEncryptedTooShort", ProviderReply(Reply::EncryptedTooShort), false,
                        APP + "Wrong size for request answer was received"},
        NegotiationCase{"BlockModeAccepted", [](auto&) {}, true, ""},
        NegotiationCase{"BlockModeRefused", BlockReply(Reply::Refuse), true, ""},
        NegotiationCase{"BlockModeBadAcceptance", BlockReply(Reply::WrongValue), true,
                        APP + "Wait for XW_ACCEPTED or XW_NOT_SUPPORTED magic: wrong value received: 7"},
        NegotiationCase{"BlockSizeZero", [](auto& s) { s.blockSize = 0; }, true,
                        APP + "Wait for BLOCK_CRYPT_SIZE. wrong value received: 0"},
        NegotiationCase{"BlockSizeBeyondAFrame", [](auto& s) { s.blockSize = 70000; }, true,
                        APP + "Wait for BLOCK_CRYPT_SIZE. wrong value received: 70000"},
        NegotiationCase{"CompressionAccepted", CompressionReply(Reply::Accept), false, ""},
        NegotiationCase{"CompressionBadAcceptance", CompressionReply(Reply::WrongValue), false,
                        "Wrong protocol version."},
        NegotiationCase{"CompressionAnswerWithAnotherId", CompressionReply(Reply::WrongId), false,
                        "Wrong protocol version."},
        NegotiationCase{"CompressionJunk", CompressionReply(Reply::Junk), false, "Wrong protocol version."},
        NegotiationCase{"CompressionShort", CompressionReply(Reply::Short), false, "Wrong protocol version."},
        NegotiationCase{"LocaleRefused", LocaleReply(Reply::Refuse), false, LOCALE_REFUSED},
        NegotiationCase{
            "LocaleAnswerWithAnotherId", LocaleReply(Reply::WrongId), false,
            std::string(LOCALE_REFUSED) +
                "\nExtended error message \"Wait for XW_LOCALE_INFO: wrong value received: 1002\"."},
        NegotiationCase{
            "LocaleLate",
            [](auto& s)
            {
                s.locale = Reply::Late;
                // Again longer than the 1 second wait. Unlike a late provider answer, this one
                // keeps the timeout visible, in the extended part of the text.
                s.lateDelay = Milliseconds(1500);
            },
            false,
            std::string(LOCALE_REFUSED) +
                "\nExtended error message \"Wait for begin locale info request answer: Timeout has "
                "expired. Connection with server was lost.\"."},
        NegotiationCase{
            "LocaleJunk", LocaleReply(Reply::Junk), false,
            std::string(LOCALE_REFUSED) +
                "\nExtended error message \"Wait for begin locale info request answer: received wrong "
                "size value 18516\"."}),
    [](const auto& info) { return std::string(info.param.name); });

// What the client asked for, and what it does with the answers it accepted.
TEST(XwLinkNegotiationEffects, BlockModeAndCompressionFollowTheAnswers)
{
    struct Effect
    {
        Reply block;
        Reply compression;
        bool blockMode;
        int compressionEnabled;
    };
    // One round with both requests accepted and one with both refused, each with its own server
    // and client. A failed ASSERT leaves the whole test, so the second round runs only if the
    // first got through.
    for (const Effect& e :
         {Effect{Reply::Accept, Reply::Accept, true, 1}, Effect{Reply::Refuse, Reply::Refuse, false, 0}})
    {
        tsim::Options serverOptions;
        serverOptions.script.blockMode = e.block;
        serverOptions.script.compression = e.compression;
        tsim::Server server(serverOptions);
        ClientOptions options;
        options.port = server.Port();
        // Asked for in both rounds, so that the refused round shows a client falling back and not
        // one that never asked.
        options.blockMode = true;
        Client client(options);
        ASSERT_TRUE(client.Connect()) << client.LostError();
        auto session = server.WaitSession(LONG_WAIT);
        ASSERT_TRUE(session && session->WaitReady(LONG_WAIT));
        // True even in the round where the server refuses: it records the request, not the
        // outcome.
        EXPECT_TRUE(session->Negotiation().blockRequested);
        EXPECT_EQ(xw_tcp_is_compression_enabled(client.Handle()), e.compressionEnabled);

        // Frames travel as blocks only when the server took block mode; otherwise one by one.
        ASSERT_EQ(xw_tcp_send(client.Handle(), "alone", 5, nullptr, 0), 1);
        // This frame goes through the send queue with a flush, and the queue is what gets packed
        // into blocks. The one sent by xw_tcp_send arrives bare in both rounds.
        ASSERT_EQ(xw_do_tcp_send(client.Handle(), "queued", 6, 1, 0, nullptr, 0), 1);
        auto alone = session->NextFrame(LONG_WAIT);
        auto queued = session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(alone && queued);
        EXPECT_EQ(ToText(*alone), "alone");
        if (e.blockMode)
        {
            // In block mode NextFrame returns the whole block, so it has to be cut at its 2-byte
            // inner prefixes. It holds exactly one frame, which proves that "alone" was not packed
            // with it.
            const auto inner = tsim::Session::SplitBlock(*queued, 2);
            ASSERT_EQ(inner.size(), 1u);
            EXPECT_EQ(ToText(inner[0]), "queued");
            // The other direction: one block from the server must reach the client as two separate
            // frames, in their order inside the block.
            ASSERT_TRUE(session->SendBlock({ToBytes("one"), ToBytes("two")}));
            ASSERT_TRUE(client.WaitFrames(2, LONG_WAIT));
            EXPECT_EQ(ToText(client.Frames()[0]), "one");
            EXPECT_EQ(ToText(client.Frames()[1]), "two");
        }
        else
        {
            EXPECT_EQ(ToText(*queued), "queued");
        }
    }
}

// Both ends have to agree to skip the negotiation: the server is told not to expect it and the
// client uses mode 0. Otherwise one side would read the other's frames as answers.
TEST(XwLinkNegotiationEffects, NoNegotiationInModeZero)
{
    tsim::Options serverOptions;
    serverOptions.negotiation = false;
    tsim::Server server(serverOptions);
    ClientOptions options;
    options.port = server.Port();
    options.negotiationMode = 0;
    Client client(options);
    ASSERT_TRUE(client.Connect()) << client.LostError();
    auto session = server.WaitSession(LONG_WAIT);
    // The failure text is built when either half of the condition is false, so a null session must
    // be ruled out before Failure is called on it.
    ASSERT_TRUE(session && session->WaitReady(LONG_WAIT)) << (session ? session->Failure() : "");
    // Zero shows that the simulator recorded no provider request, so the handshake was really
    // skipped and not just quick.
    EXPECT_EQ(session->Negotiation().providerId, 0u);

    ClientOptions unknown;
    unknown.port = server.Port();
    // The client does not reject an unknown mode in Start, which still succeeds; the error arrives
    // as the reason for the lost connection.
    unknown.negotiationMode = 3;
    Client refused(unknown);
    ASSERT_TRUE(refused.Start());
    ASSERT_TRUE(refused.WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(refused.LostError(), "Application error: Unknown handshake mode was set: 3.");
}

// The table's ProviderErrorAnswer case checks only the transport's own error, a wrong identifier.
// Here the same reply must also hand the server's text and code to the application, through a
// separate SERVER_ERROR event.
TEST(XwLinkNegotiationEffects, AnErrorAnswerInPlaceOfAnAnswerIsReported)
{
    tsim::Options serverOptions;
    serverOptions.script.provider = Reply::ErrorAnswer;
    // The code and text are set by the test, so finding 40 and "Unknown user" at the client proves
    // that they crossed the wire.
    serverOptions.script.errorCode = 40;
    serverOptions.script.errorText = "Unknown user";
    tsim::Server server(serverOptions);
    ClientOptions options;
    options.port = server.Port();
    Client client(options);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    // Exactly one event: the error answer must not be reported again when the connection is torn
    // down after it.
    EXPECT_EQ(client.Count(XW_TCP_EVENT_SERVER_ERROR), 1u);
    EXPECT_EQ(client.ServerText(), "Unknown user");
    EXPECT_EQ(client.ServerCode(), 40);
}
} // namespace
} // namespace xwlink_test
