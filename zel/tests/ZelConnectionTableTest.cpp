// The connection table and the life of a connection over the scripted network: opening and waiting,
// failures and their texts, closing from either side, handles out of range, slot exhaustion, the
// one-time initialisation of the network library and the late destruction of end points.

#include <atomic>
#include <thread>

#include "ZelConnectionFixture.h"
#include "testsupport/Waiting.h"

namespace
{
using zel_test::ConnectionTest;
using zel_test::Recorder;

// Slots are handed out from the lowest free index, so two connects in a fresh table get 0 and 1,
// and closing 0 leaves 1 untouched.
TEST_F(ConnectionTest, ConnectOpensTheFirstFreeSlotAndDisconnectFreesIt)
{
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    EXPECT_EQ(handle, 0u);
    // Open fills the buffer with 'x' beforehand, so an empty text shows that a successful connect
    // writes the terminator itself.
    EXPECT_EQ(error, "");
    EXPECT_EQ(connection_array[0].state, 1);
    EXPECT_EQ(Entry(0)->connection_id(), 0u);
    // The answer reads like an error code: 0 means connected, 1 means not.
    EXPECT_EQ(is_connected(0), 0u);
    uint32_t second = 0;
    char text[ZEL_ERROR_BUFFER_SIZE];
    ASSERT_EQ(zel_connect("conn", (dir / "zel.ini").c_str(), &second, ZEL_CONNECTION_DATA, text), 0u) << text;
    EXPECT_EQ(second, 1u);

    EXPECT_EQ(zel_disconnect(0), 0u);
    // The slot is free by now, so the check goes through the network's own record of the
    // connection and not through Entry(0).
    EXPECT_TRUE(
        fake::Network::Of(net.Connections()[0] ? fake::Network::Handle(net.Connections()[0]) : nullptr)
            ->disconnectCalled);
    EXPECT_EQ(connection_array[0].state, 0);
    EXPECT_EQ(is_connected(0), 1u);
    EXPECT_EQ(zel_disconnect(0), 2u);
    EXPECT_EQ(zel_disconnect(1), 0u);
}

// Settings names both log files, conn.log and trans.log, so whichever one exists shows the choice
// made from the connection type alone.
TEST_F(ConnectionTest, ConnectionTypeChoosesTheLogAndTheTransactionFlag)
{
    ASSERT_EQ(Open("port=7000", ZEL_CONNECTION_TRANSACTIONS), 0u) << error;
    EXPECT_EQ(Entry(handle)->get_transaction_flag(), 1u);
    EXPECT_TRUE(dir.Exists("trans.log"));
    EXPECT_FALSE(dir.Exists("conn.log"));
    EXPECT_NE(Log("trans.log").find("XW_CONNECTION_ESTABLISHED"), std::string::npos);
}

TEST_F(ConnectionTest, NoLogFileNameMeansNoLogs)
{
    // Written by hand because Settings always adds the two log prefixes. With log_path but no
    // prefix, even sendprintout=1 opens no printout log.
    const std::string path =
        dir.Write("bare.ini", "[conn]\nport=7000\nsendprintout=1\nlog_path=" + dir.Path() + "\n");
    char text[ZEL_ERROR_BUFFER_SIZE];
    ASSERT_EQ(zel_connect("conn", path.c_str(), &handle, ZEL_CONNECTION_DATA, text), 0u) << text;
    EXPECT_FALSE(Entry(handle)->isLogEnabled());
    EXPECT_EQ(Entry(handle)->printout_logger(), nullptr);
    EXPECT_EQ(Entry(handle)->log("nothing"), 1);
}

TEST_F(ConnectionTest, PrintoutLogOpensWhenAskedFor)
{
    ASSERT_EQ(Open("port=7000\nsendprintout=1"), 0u) << error;
    ASSERT_NE(Entry(handle)->printout_logger(), nullptr);
    EXPECT_EQ(Entry(handle)->printout_logger()->GetLogLevel(), 0);
    bool found = false;
    // rfind with position 0 can only match at the start of the name. The 2 is the first digit of
    // the date's year; rotated copies count up from conn.log.1, and a single connect in a fresh
    // folder makes no second copy.
    for (const auto& f : std::filesystem::directory_iterator(dir.Path()))
        found |= f.path().filename().string().rfind("conn.log.2", 0) == 0; // conn.log.<date>.<time>
    EXPECT_TRUE(found);
}

struct FailureCase
{
    fake::OnConnect script;
    const char* text;
};

class ConnectFailures : public ConnectionTest, public ::testing::WithParamInterface<FailureCase>
{
};

// check_tmo=1 matters only for the silent script, whose wait it holds to one second. The expected
// text is compared whole, so it must reach the caller without additions.
TEST_P(ConnectFailures, FailedConnectsReportTheReasonAndUseNoSlot)
{
    net.onConnect = GetParam().script;
    EXPECT_EQ(Open("port=7000\ncheck_tmo=1"), 1u);
    EXPECT_EQ(error, GetParam().text);
    for (const sEntryItem& item : connection_array)
        EXPECT_EQ(item.state, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ConnectFailures,
    ::testing::Values(FailureCase{fake::OnConnect::REFUSE, "no route to the server"},
                      FailureCase{fake::OnConnect::FAIL, "connection refused by peer"},
                      // Never established, never closed: the wait ends at check_tmo.
                      FailureCase{fake::OnConnect::SILENT, "Connection Timeout Expired"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // Names go by position in the list above: a reordered case changes its name, and a fourth
        // would be called Silent too, while gtest needs each name to be unique.
        return std::string(info.index == 0 ? "Refused" : info.index == 1 ? "Failed" : "Silent");
    });

TEST_F(ConnectionTest, TimedOutConnectIsDisconnected)
{
    net.onConnect = fake::OnConnect::SILENT;
    EXPECT_EQ(Open("port=7000\ncheck_tmo=1"), 1u);
    // The transport already holds a connection when the wait runs out, although it was never
    // established, so the library has to close it before it returns the failure.
    EXPECT_TRUE(net.Last()->disconnectCalled);
    const std::string log = Log();
    EXPECT_NE(log.find("Connection Timeout Expired"), std::string::npos);
    EXPECT_NE(log.find("Disconnect complete."), std::string::npos);
}

// The caller's stop ends a connect at once, wherever it is: raised before, it opens nothing (not even
// the log, whose rotation it would do); raised while the server keeps silent, the wait (here up to the
// longest check_tmo) ends and the connection made is closed. No slot is used either way.
TEST_F(ConnectionTest, TheCallersStopEndsAConnectAtAnyStep)
{
    // The caller owns the stop: it creates it, may raise it from any thread that can reach it, and
    // deletes it once the connect using it has returned.
    zel_connect_stop* stop = zel_new_connect_stop();
    ASSERT_NE(stop, nullptr);
    zel_raise_connect_stop(stop);
    const std::string path = Settings("port=7000");
    char text[ZEL_ERROR_BUFFER_SIZE] = {};
    EXPECT_EQ(zel_connect_until_stop("conn", path.c_str(), &handle, ZEL_CONNECTION_DATA, text, stop),
              static_cast<uint32_t>(ZEL_CONNECT_STOPPED));
    EXPECT_STREQ(text, "Connect stopped");
    EXPECT_TRUE(net.Connections().empty());
    EXPECT_FALSE(dir.Exists("conn.log"));
    zel_delete_connect_stop(stop);

    // Raised from another thread once the transport has its connection and the server says nothing.
    stop = zel_new_connect_stop();
    net.onConnect = fake::OnConnect::SILENT;
    // The gate holds the raiser back until a connection exists. Raised earlier, the stop would end
    // the connect before anything was opened, and the count of one connection below would fail.
    testsupport::Gate made;
    net.afterConnect = [&] { made.Open(); };
    std::thread raiser(
        [&]
        {
            EXPECT_TRUE(made.Wait());
            zel_raise_connect_stop(stop);
        });
    // 65535 seconds is over 18 hours, so a return within the test's time can only come from the
    // stop. This rewrites the same zel.ini that path names, so the last connect below reads this
    // check_tmo too.
    const std::string silent = Settings("port=7000\ncheck_tmo=65535");
    EXPECT_EQ(zel_connect_until_stop("conn", silent.c_str(), &handle, ZEL_CONNECTION_DATA, text, stop),
              static_cast<uint32_t>(ZEL_CONNECT_STOPPED));
    // Joined before the stop is deleted, as the raiser uses both the stop and the gate.
    raiser.join();
    EXPECT_STREQ(text, "Connect stopped");
    ASSERT_EQ(net.Connections().size(), 1u);
    EXPECT_TRUE(net.Last()->disconnectCalled);
    EXPECT_NE(Log().find("Connect stopped"), std::string::npos) << Log();
    for (const sEntryItem& item : connection_array)
        EXPECT_EQ(item.state, 0);
    zel_delete_connect_stop(stop);

    // Without a stop, or with one not raised, the connect is zel_connect's.
    net.onConnect = fake::OnConnect::ESTABLISH;
    // The hook refers to the local gate, so it is removed before the next connect and before the
    // gate goes out of scope.
    net.afterConnect = nullptr;
    stop = zel_new_connect_stop();
    EXPECT_EQ(zel_connect_until_stop("conn", path.c_str(), &handle, ZEL_CONNECTION_DATA, text, stop), 0u)
        << text;
    EXPECT_EQ(is_connected(handle), 0u);
    EXPECT_EQ(zel_disconnect(handle), 0u);
    zel_delete_connect_stop(stop);
}

// SetUp puts g_TCP_init_result back to 0, so the initialisation is due again in this test whatever
// ran before it.
TEST_F(ConnectionTest, NetworkIsInitialisedOnceAndRetriedAfterAFailure)
{
    net.initResult = 0;
    EXPECT_EQ(Open("port=7000"), 1u);
    EXPECT_EQ(error, "settings refused");
    EXPECT_TRUE(net.Connections().empty());

    net.initResult = 1;
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    ASSERT_EQ(Open("port=7000\nvcrypto=/elsewhere/other.ini"), 0u) << error;
    // Three connects make two calls: the refused one, the successful one, and none for the third,
    // even though its settings name another vcrypto file.
    EXPECT_EQ(net.InitCalls(), 2);
}

TEST_F(ConnectionTest, HandlesOutOfRangeAndClosedSlotsAnswerTwo)
{
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    void* tag = nullptr;
    char address[64];
    int port = 0;
    // Slot 0 is open, so 1 and 1023 are closed slots inside the table, 1024 is the first index
    // past its end and 0xFFFFFFFF the largest handle. Both kinds must get the same answers.
    for (uint32_t h : {1u, 1023u, 1024u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(h);
        EXPECT_EQ(zel_disconnect(h), 2u);
        // Not everything answers 2: this question and the two address queries below say 1.
        EXPECT_EQ(is_connected(h), 1u);
        EXPECT_EQ(set_error_handler_callback(h, Recorder::OnError), 2u);
        EXPECT_EQ(set_NOP_MAGIC_callback(h, Recorder::OnNop), 2u);
        EXPECT_EQ(set_unified_transaction_callback(h, nullptr), 2u);
        EXPECT_EQ(set_unified_transaction_ex_callback(h, nullptr), 2u);
        EXPECT_EQ(set_transaction_tag(h, &tag), 2u);
        EXPECT_EQ(get_transaction_tag(h, &tag), 2u);
        EXPECT_EQ(set_transaction_flag(h), 2u);
        EXPECT_EQ(start_transaction_thread(h), 2u);
        EXPECT_EQ(zel_get_source_ip(h, address, sizeof address, &port), 1u);
        EXPECT_EQ(zel_get_dest_ip(h, address, sizeof address, &port), 1u);
        EXPECT_EQ(zel_read(h, address, 40), 2u);
        EXPECT_EQ(zel_write(h, address, 40), 2u);
    }
    EXPECT_EQ(zel_lock_connection(1024), 2u);
    EXPECT_EQ(zel_unlock_connection(1024), 2u);
    // Asked of the open slot: a connection on which no transaction thread was started has no
    // thread handle.
    EXPECT_EQ(get_transaction_thread_handle(handle), nullptr);
}

TEST_F(ConnectionTest, SmallFunctionsOfAnOpenSlot)
{
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    int tagValue = 5;
    void* tag = nullptr;
    EXPECT_EQ(set_transaction_tag(handle, &tagValue), 0u);
    EXPECT_EQ(get_transaction_tag(handle, &tag), 0u);
    // The tag is kept as the bare pointer; what it points to stays the caller's.
    EXPECT_EQ(tag, &tagValue);
    EXPECT_EQ(Entry(handle)->get_transaction_flag(), 0u);
    EXPECT_EQ(set_transaction_flag(handle), 0u);
    EXPECT_EQ(Entry(handle)->get_transaction_flag(), 1u);
    EXPECT_EQ(start_transaction_thread(handle), 0u);

    char address[64] = {};
    int port = 0;
    EXPECT_EQ(zel_get_source_ip(handle, address, sizeof address, &port), 0u);
    EXPECT_STREQ(address, "10.0.0.1");
    EXPECT_EQ(port, 5001);
    EXPECT_EQ(zel_get_dest_ip(handle, address, sizeof address, &port), 0u);
    EXPECT_STREQ(address, "10.0.0.2");
    EXPECT_EQ(port, 6002);

    // On success read and write answer with the number of bytes moved, here all 40, and not with 0
    // like the functions above.
    EXPECT_EQ(zel_read(handle, address, 40), 40u);
    EXPECT_EQ(zel_write(handle, address, 40), 40u);
    EXPECT_EQ(set_max_zel_mtu(0, 1500), 0u);
    EXPECT_EQ(gZEL_max_mtu.load(), 1500u);
    EXPECT_EQ(zel_lock_connection(handle), 0u);
    EXPECT_EQ(zel_lock_connection(handle), 0u); // recursive
    EXPECT_EQ(zel_unlock_connection(handle), 0u);
    // Each lock needs its own unlock, so two locks take two unlocks.
    EXPECT_EQ(zel_unlock_connection(handle), 0u);
}

// The transport lets go in two steps. XW_DISCONNECTED calls the error handler but keeps the
// handle; XW_CLOSED clears the transport handle. Neither frees the slot, which only the caller's
// zel_disconnect does.
TEST_F(ConnectionTest, PeerDropIsReportedAndTheSlotStaysUntilClosed)
{
    OpenConnected();
    net.Event(Net(handle), XW_DISCONNECTED);
    // Drain comes before the checks so that the queued event has been delivered by then.
    net.Drain();
    // Lost but not yet closed: still counted as connected, as the server's portals expect.
    EXPECT_EQ(is_connected(handle), 0u);
    auto errors = Recorder::Get().Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].connection, handle);
    EXPECT_EQ(errors[0].code, 0u);
    // The event carries no text of its own, so only the prefix is left.
    EXPECT_EQ(errors[0].text, "Connection error: ");

    net.Event(Net(handle), XW_CLOSED);
    net.Drain();
    EXPECT_EQ(is_connected(handle), 1u);
    EXPECT_EQ(Entry(handle)->transport_handle(), nullptr);
    EXPECT_EQ(connection_array[handle].state, 1);
    EXPECT_EQ(zel_disconnect(handle), 0u);
    EXPECT_EQ(zel_disconnect(handle), 2u);
}

TEST_F(ConnectionTest, FailedNetworkDisconnectIsReportedAndTheSlotFreed)
{
    OpenConnected();
    net.disconnectFails = true;
    EXPECT_EQ(Entry(handle)->disconnect(), 3u);
    auto errors = Recorder::Get().Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "disconnect refused");
    // Taken while the slot is still in use, since Net finds the connection through the table entry
    // that zel_disconnect gives up.
    xw_connection* c = Net(handle);
    EXPECT_EQ(zel_disconnect(handle), 0u);
    EXPECT_EQ(connection_array[handle].state, 0);
    // The end point lives on until the transport reports the connection closed.
    net.Event(c, XW_CLOSED);
    net.Drain();
}

TEST_F(ConnectionTest, TransportThatNeverReportsClosedDoesNotHoldTheCaller)
{
    OpenConnected("port=7000\ncheck_tmo=1");
    xw_connection* c = Net(handle);
    // The end point outlives its slot here, so the pointer is fetched beforehand to look at its
    // states afterwards.
    cTCPEntryPoint* entry = Entry(handle);
    net.closeOnDisconnect = false;
    EXPECT_EQ(zel_disconnect(handle), 0u);
    EXPECT_EQ(connection_array[handle].state, 0);
    // The end point keeps one state for the caller's side and one for the transport's. The
    // caller's drops to 0 at once; the object stays because the transport's is still 1.
    EXPECT_EQ(entry->gateway_state(), 0u);
    EXPECT_EQ(entry->transport_state(), 1u); // kept alive until the transport lets go

    // Whatever the transport still reports reaches nobody.
    net.Drop(c, "late");
    net.Drain();
    // The error handler was set by OpenConnected, so an empty list means that the end point held
    // the late report back.
    EXPECT_TRUE(Recorder::Get().Errors().empty());
}

TEST_F(ConnectionTest, EveryPerHandleFunctionSeesADisconnectRacingIt)
{
    OpenConnected();
    const uint32_t h = handle;
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back(
            [&]
            {
                while (!stop.load())
                {
                    // Joining the two answers shows what a caller saw: 0 is open for both calls, 3
                    // (2 | 1) closed for both, and 1 a handler accepted just before the
                    // disconnect.
                    const uint32_t r = set_error_handler_callback(h, Recorder::OnError) | is_connected(h);
                    EXPECT_TRUE(r == 0 || r == 1 || r == 3) << r;
                    answers.fetch_add(1);
                }
            });
    // Waits until the callers have answered 100 times, so the disconnect lands among running calls
    // and not before the threads start.
    while (answers.load() < 100)
        std::this_thread::yield();
    EXPECT_EQ(zel_disconnect(h), 0u);
    stop.store(true);
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(set_error_handler_callback(h, Recorder::OnError), 2u);
}

TEST_F(ConnectionTest, FullTableAnswersSevenAndClosesTheExtraConnection)
{
    // Without logs, so that 1025 connects stay quick.
    const std::string path = dir.Write("bare.ini", "[conn]\nport=7000\n");
    char text[ZEL_ERROR_BUFFER_SIZE];
    for (uint32_t i = 0; i < ZEL_CONNECTION_COUNT; ++i)
    {
        uint32_t h = 0;
        ASSERT_EQ(zel_connect("conn", path.c_str(), &h, ZEL_CONNECTION_DATA, text), 0u) << i << text;
        // Checks the order as well as the number: with nothing freed in between, connect i must
        // get slot i.
        ASSERT_EQ(h, i);
    }
    uint32_t h = 12345;
    // The transport connection is made before a slot is looked for, so this failure has a
    // connection to close. The handle is written only on success and keeps its 12345.
    EXPECT_EQ(zel_connect("conn", path.c_str(), &h, ZEL_CONNECTION_DATA, text), 7u);
    EXPECT_EQ(h, 12345u);
    EXPECT_TRUE(net.Last()->disconnectCalled);
    net.Drain();
    EXPECT_TRUE(net.Last()->closed);
}

// End points are freed one step late: the one that became destroyable stays until the next one does.
TEST_F(ConnectionTest, EndPointsAreDestroyedOneStepLate)
{
    // Empty the queue first, so that what this test queues is all there is.
    for (int i = 0; i < 4 && DeletedPointsList.count > 0; ++i)
        CheckDestroyList();
    // The queue is one for the process and may hold end points of earlier tests, which would upset
    // the counts below.
    EXPECT_EQ(DeletedPointsList.count, 0u);

    OpenConnected();
    const uint32_t first = handle;
    zel_disconnect(first);
    net.Drain();
    EXPECT_EQ(DeletedPointsList.count, 1u);
    OpenConnected();
    zel_disconnect(handle);
    net.Drain();
    // The first was destroyed when the second was queued.
    EXPECT_EQ(DeletedPointsList.count, 1u);
    // The first connection's log is the older copy now.
    EXPECT_NE(Log("conn.log.1").find("destroy"), std::string::npos);
    // The second connect renamed the first log to conn.log.1, and the first end point was
    // destroyed after that, so its line lands in the copy. Both states stand at 0 in it.
    EXPECT_NE(Log("conn.log.1").find("(d) xw 0 gate 0"), std::string::npos);
    // The second end point is still queued, so its own log has no such line yet.
    EXPECT_EQ(Log().find("destroy"), std::string::npos);
}

TEST_F(ConnectionTest, ClassRegistryKeepsKindsPerClass)
{
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    cTCPEntryPoint* e = Entry(handle);
    EXPECT_EQ(e->get_class_desc("SPBFUT"), nullptr);
    // add_param_type takes no class name: a kind goes to the class added last, so the order of
    // these calls decides who gets it.
    e->add_class("SPBFUT");
    e->add_param_type(1);
    e->add_param_type(4);
    e->add_class("TQBR");
    e->add_param_type(2);
    const _class_desc* fut = e->get_class_desc("SPBFUT");
    ASSERT_NE(fut, nullptr);
    EXPECT_EQ(fut->count, 2);
    EXPECT_EQ(fut->kinds[0], 1);
    EXPECT_EQ(fut->kinds[1], 4);
    // The place after the last kind holds -1.
    EXPECT_EQ(fut->kinds[2], -1);
    ASSERT_NE(e->get_class_desc("TQBR"), nullptr);
    EXPECT_EQ(e->get_class_desc("TQBR")->count, 1);

    // Described again, a class starts afresh; beyond the block's room kinds are not kept.
    e->add_class("SPBFUT");
    for (int i = 0; i < ZEL_CLASS_PARAM_KINDS + 5; ++i)
        e->add_param_type(i);
    // The loop offers five kinds too many. The first ZEL_CLASS_PARAM_KINDS stay, so the last place
    // holds the value equal to its own index.
    EXPECT_EQ(e->get_class_desc("SPBFUT")->count, ZEL_CLASS_PARAM_KINDS);
    EXPECT_EQ(e->get_class_desc("SPBFUT")->kinds[ZEL_CLASS_PARAM_KINDS - 1], ZEL_CLASS_PARAM_KINDS - 1);
}

// The standard CRC-32 inverts its register at the end, and the key is the value without that step:
// 0x340BC6D9 for "123456789". For an empty text the register still has its starting value, all
// ones.
TEST(ClassKey, IsTheComplementOfTheStandardCrc32)
{
    // Standard CRC-32 of "123456789" is 0xCBF43926.
    EXPECT_EQ(ClassKey("123456789"), ~0xCBF43926u);
    EXPECT_EQ(ClassKey(""), 0xFFFFFFFFu);
}

TEST(TextFields, ChopAndStrncpy2KeepTheFieldTerminated)
{
    char field[512];
    std::memset(field, 'a', sizeof field);
    chop(field);
    // The field was filled without a terminator, so the length is measured with a bound: 512 would
    // mean that chop wrote none, and 511 that it ended the last byte.
    EXPECT_EQ(strnlen(field, sizeof field), 511u);
    const std::string longText(700, 'b');
    strncpy2(field, longText.c_str());
    // Of 700 characters 511 fit, as the last of the 512 bytes is kept for the terminator.
    EXPECT_EQ(std::string(field), std::string(511, 'b'));
    strncpy2(field, "short");
    EXPECT_STREQ(field, "short");
}
} // namespace
