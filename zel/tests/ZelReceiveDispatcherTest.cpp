// The receive dispatcher over the scripted network: keep-alives, the NOP callback, consumed and unknown
// messages, short records, and that nothing reaches a caller whose connection was closed.

#include <atomic>
#include <stdexcept>
#include <thread>

#include "ZelConnectionFixture.h"
#include "ZelTransactionProbe.h"

namespace
{
using zel_test::ConnectionTest;
using zel_test::Recorder;

// The library answers a keep-alive itself: one flushed, empty N_ZELF_NOP_ACK goes out with no
// callback registered, and the missing callback is not reported as an error.
TEST_F(ConnectionTest, KeepAliveIsAnsweredAlsoWithoutANopCallback)
{
    OpenConnected();
    net.ReceiveEmpty(Net(handle), N_ZELF_NOP_MAGIC);
    net.Drain();
    const auto sent = net.SentOn(Net(handle));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, N_ZELF_NOP_ACK);
    EXPECT_TRUE(sent[0].record.empty());
    EXPECT_TRUE(sent[0].flush);
    EXPECT_EQ(Recorder::Get().nopCalls, 0);
    EXPECT_TRUE(Recorder::Get().Errors().empty());
    EXPECT_EQ(net.ResultCodes(), std::vector<int32_t>{XW_CODE_CONSUMED});
    const std::string log = Log();
    EXPECT_NE(log.find("entering NetFunction nmsg_id=41, nmsg_size=0"), std::string::npos);
    EXPECT_NE(log.find("sent N_ZELF_NOP_ACK"), std::string::npos);
    EXPECT_NE(log.find("exit from XW_WAS_RECEIVED"), std::string::npos);
}

// What the callback returns and how many error reports that must cause: 0 gives none, 1 gives one.
struct NopCase
{
    uint32_t result;
    size_t reports;
};

// ConnectionTest is a fixture already, so only WithParamInterface is added; TestWithParam would
// bring in a second ::testing::Test base.
class NopCallback : public ConnectionTest, public ::testing::WithParamInterface<NopCase>
{
};

TEST_P(NopCallback, NonZeroResultIsReported)
{
    OpenConnected();
    int tag = 0;
    ASSERT_EQ(set_transaction_tag(handle, &tag), 0u);
    ASSERT_EQ(set_NOP_MAGIC_callback(handle, Recorder::OnNop), 0u);
    Recorder::Get().nopResult = GetParam().result;
    net.ReceiveEmpty(Net(handle), N_ZELF_NOP_MAGIC);
    net.Drain();
    EXPECT_EQ(Recorder::Get().nopCalls, 1);
    // The acknowledgement does not depend on the callback's result: a 1 adds a report and the
    // answer still goes out.
    EXPECT_EQ(net.SentOn(Net(handle)).size(), 1u);
    const auto errors = Recorder::Get().Errors();
    ASSERT_EQ(errors.size(), GetParam().reports);
    if (!errors.empty())
    {
        EXPECT_EQ(errors[0].text, "error NOP_MAGIC callback execution");
        EXPECT_EQ(errors[0].connection, handle);
    }
}

// The lambda names the instances Returns0 and Returns1; gtest needs these names to be unique.
INSTANTIATE_TEST_SUITE_P(Results, NopCallback, ::testing::Values(NopCase{0, 0}, NopCase{1, 1}),
                         [](const ::testing::TestParamInfo<NopCase>& info)
                         { return "Returns" + std::to_string(info.param.result); });

// A failure while a message is handled: the message is still consumed and the fault reaches the error
// handler, not only the connection log.
TEST_F(ConnectionTest, AFailingHandlerStillConsumesTheMessageAndIsReported)
{
    OpenConnected();
    int tag = 0;
    ASSERT_EQ(set_transaction_tag(handle, &tag), 0u);
    // The return type is spelt out because a body that only throws would deduce void and not
    // convert to the callback type.
    ASSERT_EQ(
        set_NOP_MAGIC_callback(handle, [](void*) -> uint32_t { throw std::runtime_error("nop failed"); }),
        0u);
    net.ReceiveEmpty(Net(handle), N_ZELF_NOP_MAGIC);
    net.Drain();
    EXPECT_EQ(net.ResultCodes(), std::vector<int32_t>{XW_CODE_CONSUMED});
    const auto errors = Recorder::Get().Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].connection, handle);
    EXPECT_EQ(errors[0].text, "Exception in NetFunction (event 5, message 41): nop failed");
    EXPECT_NE(Log().find("exit from XW_WAS_RECEIVED"), std::string::npos);
}

// A firm record with no callback registered and an id sent without a record each give a consumed
// result, and neither is answered.
TEST_F(ConnectionTest, UnknownAndUnhandledMessagesAreConsumed)
{
    OpenConnected();
    const ZELF_FIRM_DESC_EX firm{};
    net.Receive(Net(handle), N_ZELF_FIRM_MAGIC_EX, firm);
    net.ReceiveEmpty(Net(handle), 0x7777);
    net.Drain();
    EXPECT_EQ(net.ResultCodes(), (std::vector<int32_t>{XW_CODE_CONSUMED, XW_CODE_CONSUMED}));
    EXPECT_TRUE(net.SentOn(Net(handle)).empty());
}

// Records shorter than their layouts (or missing) are dropped, never read past.
TEST_F(ConnectionTest, ShortRecordsAreDropped)
{
    OpenConnected();
    zel_test::TransactionProbe probe;
    ASSERT_EQ(set_transaction_tag(handle, &probe), 0u);
    ASSERT_EQ(set_unified_transaction_ex_callback(handle, zel_test::TransactionProbe::OnTransactionEx), 0u);
    const uint8_t few[6] = {4, 0, 1, 0, 'x', 0};
    // Each id arrives once with six bytes and once with a null record of length 0, so both the
    // short and the missing case run for it.
    for (uint32_t id : {N_ZELF_TRANS_BODY, N_ZELF_TRANS_HEADER_EX2, N_ZELF_TRANS_HEADER_EX,
                        N_ZELF_GPB_TRANS_HEADER_EX, N_ZELF_TRANS_PERMS_TAG_LIST})
    {
        net.Event(Net(handle), XW_WAS_RECEIVED, id, few, sizeof few);
        net.Event(Net(handle), XW_WAS_RECEIVED, id, nullptr, 0);
    }
    net.Drain();
    EXPECT_TRUE(probe.Delivered_().empty());
    EXPECT_TRUE(net.SentOn(Net(handle)).empty());
    EXPECT_NE(Log().find("message 44 of 6 bytes dropped"), std::string::npos);
}

TEST_F(ConnectionTest, NothingReachesTheCallerAfterItsSlotWasFreed)
{
    OpenConnected("port=7000\ncheck_tmo=1");
    // Taken while the slot is open, because the late events below are fed to this connection after
    // zel_disconnect has given the handle up.
    xw_connection* c = Net(handle);
    zel_test::TransactionProbe probe;
    ASSERT_EQ(set_transaction_tag(handle, &probe), 0u);
    ASSERT_EQ(set_unified_transaction_ex_callback(handle, zel_test::TransactionProbe::OnTransactionEx), 0u);
    ASSERT_EQ(set_NOP_MAGIC_callback(handle, Recorder::OnNop), 0u);
    net.closeOnDisconnect = false;
    ASSERT_EQ(zel_disconnect(handle), 0u);

    net.ReceiveEmpty(c, N_ZELF_NOP_MAGIC);
    net.Receive(c, N_ZELF_TRANS_HEADER_EX2, zel_test::Header(5));
    // In the next test a header and body piece of the same form deliver one transaction on an open
    // slot, so an empty probe here is due to the disconnect.
    net.Receive(c, N_ZELF_TRANS_BODY, zel_test::Piece(1 | 4, "late"));
    net.Drop(c, "gone");
    net.Drain();
    EXPECT_EQ(Recorder::Get().nopCalls, 0);
    EXPECT_TRUE(Recorder::Get().Errors().empty());
    EXPECT_TRUE(probe.Delivered_().empty());
}

// A transaction callback under way when the caller closes the connection: zel_disconnect returns only
// after the callback has returned.
TEST_F(ConnectionTest, DisconnectWaitsForACallbackUnderWay)
{
    OpenConnected("port=7000\ncheck_tmo=1");
    cTCPEntryPoint* entry = Entry(handle);
    zel_test::TransactionProbe probe;
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    std::atomic<bool> disconnected{false};
    // Starts as true so that the test fails if the callback never gets as far as storing the real
    // value.
    bool disconnectedWhileInside = true;
    // Runs inside the transaction callback and holds it there until release is set. The flag is
    // read last, just before the callback goes on to return.
    probe.during = [&]
    {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        disconnectedWhileInside = disconnected.load();
    };
    ASSERT_EQ(set_transaction_tag(handle, &probe), 0u);
    ASSERT_EQ(set_unified_transaction_ex_callback(handle, zel_test::TransactionProbe::OnTransactionEx), 0u);
    net.Receive(Net(handle), N_ZELF_TRANS_HEADER_EX2, zel_test::Header(5));
    net.Receive(Net(handle), N_ZELF_TRANS_BODY, zel_test::Piece(1 | 4, "data"));
    {
        // The closer may start only once the callback is inside, or the disconnect could win and
        // no callback would be under way to wait for.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    std::thread closer(
        [&]
        {
            zel_disconnect(handle);
            disconnected.store(true);
        });
    // The release has to wait until the entry point reports its callbacks closed. Otherwise the
    // callback could finish before zel_disconnect began, and the test would pass without any
    // waiting.
    while (!entry->callbacks_closed())
        std::this_thread::yield();
    {
        // Set under the mutex so the waiting callback cannot miss it between testing release and
        // going to sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    closer.join();
    EXPECT_FALSE(disconnectedWhileInside);
    EXPECT_EQ(probe.Delivered_().size(), 1u);
    net.Drain();
}
} // namespace
