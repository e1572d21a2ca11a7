// libzel.so end to end: zel_connect and net_connect through libxw_proto.so, libxw_link.so, the
// dispatcher and the pass-through provider to the simulator on loopback. Records sent, keep-alives
// answered, disconnects from either side, reconnects, and transactions with their replies, all compared
// byte for byte with what the simulator decoded.

#include "testsupport/Bounds.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Connection/ConnectionTable.h"
#include "testsupport/ZelLoopback.h"
#include "zel/NetworkLink.h"
#include "zel/Transactions.h"

namespace
{
using namespace std::chrono_literals;
// Drives the library through its public calls against a simulator in the same process and checks
// both ends: return codes and callbacks on the caller's side, decoded records and replies on the
// server's side. The fixture starts a simulator per test, and Connect opens a connection and picks
// up the matching session, peer and desk. Callbacks without a user pointer report into one
// process-wide Observed object, which is cleared before each test. Callbacks are registered before
// the simulator sends what should trigger them, and tests then wait on conditions bounded by
// TIMEOUT instead of sleeping. The last test bypasses the settings-based connect and passes
// parameter records, with its own callback object.
constexpr auto TIMEOUT = testsupport::EventBound;

// Collects what the callbacks report. The vectors data, tags, records and userNames grow together
// in OnTransaction, so index n in each belongs to the same transaction.
struct Observed
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> errors;
    int nops = 0;
    std::vector<std::string> data;
    std::vector<std::vector<sPermsTag>> tags;
    // Member-wise copies of the base part of the record. Pointers in them still lead to the
    // library's memory, so the data, tags and user name are kept separately as own copies.
    std::vector<sUnifiedTransStruct> records;
    std::vector<std::string> userNames;

    // One instance for the process, as the error and keep-alive callbacks are registered without a
    // context pointer. It is created on first use.
    static Observed& Get()
    {
        static Observed o;
        return o;
    }
    // The instance outlives a test, so SetUp calls this before a connection exists; otherwise
    // counts from the previous test would satisfy the waits of the next.
    void Reset()
    {
        std::lock_guard lock(mutex);
        errors.clear();
        nops = 0;
        data.clear();
        tags.clear();
        records.clear();
        userNames.clear();
    }
    bool WaitErrors(size_t n)
    {
        std::unique_lock lock(mutex);
        // The predicate looks at the stored count, so an error reported before the wait began is
        // not missed, and more than n also pass. False means the time ran out.
        return changed.wait_for(lock, TIMEOUT, [&] { return errors.size() >= n; });
    }
    static uint32_t OnError(sErrDesc* e)
    {
        Observed& o = Get();
        std::lock_guard lock(o.mutex);
        o.errors.push_back(e->text);
        o.changed.notify_all();
        return 0;
    }
    // Counts without notifying, so a test has to poll nops instead of waiting on the condition
    // variable.
    static uint32_t OnNop(void*)
    {
        Observed& o = Get();
        std::lock_guard lock(o.mutex);
        ++o.nops;
        return 0;
    }
    // Answers every transaction with two texts and one order per 100 data bytes.
    static uint32_t OnTransaction(sUnifiedTransStructEx* t, sUnifiedTransReply* reply, void*)
    {
        Observed& o = Get();
        {
            // The lock covers just the recording; the reply is filled after it is released, since
            // it belongs to this call alone.
            std::lock_guard lock(o.mutex);
            // Built from pointer and size, because the data may contain zero bytes: the long test
            // transaction even starts with one.
            o.data.emplace_back(reinterpret_cast<const char*>(get_sUnifiedTransStructEx_trans_data(t)),
                                get_sUnifiedTransStructEx_trans_size(t));
            std::vector<sPermsTag> tags;
            for (uint16_t i = 0; i < get_sUnifiedTransStructEx_permitted_tags_count(t); ++i)
                tags.push_back(*get_sUnifiedTransStructEx_permitted_tag(t, i));
            o.tags.push_back(tags);
            o.records.push_back(*t);
            o.userNames.emplace_back(get_sUnifiedTransStructEx_user_name(t));
            o.changed.notify_all();
        }
        reply->status = 'u';
        reply->reply_count = 2;
        reply->replies[0].lang_id = 9;
        std::snprintf(reply->replies[0].text, sizeof reply->replies[0].text, "Transaction isn't supported.");
        reply->replies[1].lang_id = 25;
        std::snprintf(reply->replies[1].text, sizeof reply->replies[1].text,
                      "\xD2\xF0\xE0\xED\xE7\xE0\xEA\xF6\xE8\xFF");
        // Integer division: 2050 bytes give 20 orders, and 5 bytes give none.
        const uint16_t orders = static_cast<uint16_t>(get_sUnifiedTransStructEx_trans_size(t) / 100);
        reply->order_count = orders;
        // The order array comes from the library's own allocator and stays with the reply when the
        // callback returns. Without orders the pointer is null.
        reply->orders = orders > 0 ? new_unified_transaction_order(orders) : nullptr;
        for (uint16_t i = 0; i < orders; ++i)
        {
            // Above the 32-bit limit of 4294967295, so an id cut to 32 bits on the way would be
            // noticed.
            reply->orders[i].id = 5000000000ull + i;
            reply->orders[i].balance = 100 - i;
            std::snprintf(reply->orders[i].exchange_code, sizeof reply->orders[i].exchange_code, "EX-%u", i);
        }
        // The two halves arrive in the low and high parts of gate_reply_time in the reply header.
        reply->gate_reply_time_low = 0x11223344;
        reply->gate_reply_time_high = 0x01DA0000;
        reply->error_code = 0;
        reply->error_source = 4;
        return 0;
    }
};

// Fixture with a fresh simulator for each test. Connect replaces session, peer and desk, so after
// a second call they describe the newest connection.
class ZelLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Observed::Get().Reset();
        server = zel_loopback::StartSimulator();
        ASSERT_TRUE(server->Listening());
    }
    void TearDown() override
    {
        // Connections a test left open are closed first, while the simulator still exists to see
        // them end. Slots already closed are skipped by their state.
        for (uint32_t h = 0; h < ZEL_CONNECTION_COUNT; ++h)
            if (connection_array[h].state == 1)
                zel_disconnect(h);
        // Released from the user to the used: the desk works on a peer belonging to the session,
        // and the session came from the server.
        desk.reset();
        session.reset();
        server.reset();
    }

    // zel_connect to the simulator; the handle. The simulator's session and desk follow it.
    uint32_t Connect(uint32_t type = ZEL_CONNECTION_DATA, const std::string& more = "")
    {
        // The extra text goes into the settings file, so a test can add an option such as
        // tcp_nodelay=1.
        const std::string path = zel_loopback::WriteSettings("zel.ini", server->Port(), INERTO_MODULE, more);
        char text[ZEL_ERROR_BUFFER_SIZE] = {};
        uint32_t handle = 0;
        EXPECT_EQ(zel_connect("conn", path.c_str(), &handle, type, text), 0u) << text;
        EXPECT_EQ(text[0], '\0');
        session = server->WaitSession(TIMEOUT);
        EXPECT_NE(session, nullptr);
        // A fatal assertion cannot be used in a function that returns a value, so a missing
        // session is recorded as a failure and the null is guarded here.
        if (session != nullptr)
        {
            peer = session->Protocol();
            desk = std::make_unique<tsim::TransactionDesk>(*peer);
        }
        // Registered once the connection is open, so errors are observed from this point on.
        EXPECT_EQ(set_error_handler_callback(handle, Observed::OnError), 0u);
        return handle;
    }
    // Gives access to sendmsg and sendmagic of the connection behind a handle. The handle is the
    // index into the connection table.
    cEntryPoint* Entry(uint32_t h) { return connection_array[h].entry; }

    // The record the simulator decoded as the next one of the id, after `from` records.
    bool Received(uint16_t id, const void* expected, size_t size, size_t& from)
    {
        // Waits for the id alone, not for its contents, so a record with wrong bytes fails at once
        // instead of at the time-out.
        const bool arrived = peer->WaitUntil(
            [&](const tsim::ProtocolPeer::State& s)
            {
                for (size_t i = from; i < s.records.size(); ++i)
                    if (s.records[i].id == id)
                        return true;
                return false;
            },
            TIMEOUT);
        if (!arrived)
            return false;
        const auto state = peer->Snapshot();
        for (size_t i = from; i < state.records.size(); ++i)
            if (state.records[i].id == id)
            {
                // Moves past the found record even if its bytes differ. Records of other ids
                // before it are skipped for good, so successive calls with the same cursor also
                // check the order: a match at index 3 makes the next search start at 4.
                from = i + 1;
                // A longer record passes if its beginning matches. Size 0 skips memcmp, which
                // allows a null expected pointer for records without a body.
                return state.records[i].record.size() >= size &&
                       (size == 0 || std::memcmp(state.records[i].record.data(), expected, size) == 0);
            }
        return false;
    }

    // Waits until the predicate holds, checking after every step of the world; false at the time-out.
    template <typename P> static bool Eventually(P predicate)
    {
        const auto end = std::chrono::steady_clock::now() + TIMEOUT;
        while (!predicate())
        {
            // Checked after the predicate has failed, so the predicate runs at least once.
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::unique_ptr<tsim::Server> server;
    std::shared_ptr<tsim::Session> session;
    // Borrowed from session and valid while that session is held.
    tsim::ProtocolPeer* peer = nullptr;
    std::unique_ptr<tsim::TransactionDesk> desk;
};

// A firm record with non-ASCII text. It starts zeroed, so unset fields and the tails of its texts
// compare equal byte for byte.
ZELF_FIRM_DESC_EX Firm()
{
    ZELF_FIRM_DESC_EX f{};
    std::snprintf(f.firmid, sizeof f.firmid, "MC0139600000");
    std::snprintf(f.firm_name, sizeof f.firm_name, "\xC1\xF0\xEE\xEA\xE5\xF0 %s", "One"); // "Брокер One"
    f.status = 1;
    std::snprintf(f.exchange, sizeof f.exchange, "MOEX");
    std::snprintf(f.class_code, sizeof f.class_code, "TQBR|SPBFUT|CETS");
    return f;
}

// An order with values that expose damage in transport: a number beyond 32 bits, different halves
// of the time, a negative spread and texts in several fields. It starts zeroed for the byte
// comparison.
ZELF_ORDER_EX12 Order()
{
    ZELF_ORDER_EX12 o{};
    o.ordernum = 1234567890123ull;
    std::snprintf(o.exchange_order_number, sizeof o.exchange_order_number, "X-77");
    o.date_time.dwLowDateTime = 0x0F0E0D0C;
    o.date_time.dwHighDateTime = 0x01DA1234;
    o.status = 2;
    o.buysell = 1;
    std::snprintf(o.userid, sizeof o.userid, "user-1");
    std::snprintf(o.firmid, sizeof o.firmid, "MC0139600000");
    std::snprintf(o.account, sizeof o.account, "L01-00000F00");
    std::snprintf(o.class_code, sizeof o.class_code, "TQBR");
    std::snprintf(o.sec_code, sizeof o.sec_code, "SBER");
    o.price = 2715000;
    o.qty = 10;
    o.balance = 4;
    o.value = 27150.0;
    o.reject_reason_count = 2;
    o.trading_session_date = 20261217;
    o.z_spread = -3;
    std::snprintf(o.upd_userid, sizeof o.upd_userid, "\xCF\xF0\xEE\xE2\xE5\xF0\xEA\xE0"); // "Проверка"
    return o;
}

TEST_F(ZelLoopback, ConnectFromSettingsSendRecordsAndDisconnect)
{
    const uint32_t h = Connect();
    // Zero means connected here; a slot whose transport is gone answers 1.
    EXPECT_EQ(is_connected(h), 0u);
    const auto state = peer->Snapshot();
    EXPECT_TRUE(state.digestMatched);
    EXPECT_EQ(state.checkInterval, 5);

    const ZELF_FIRM_DESC_EX firm = Firm();
    const ZELF_ORDER_EX12 order = Order();
    ASSERT_EQ(Entry(h)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 0u);
    ASSERT_EQ(Entry(h)->sendmsg(N_ZELF_ORDER_EX12, &order, false), 0u);
    ASSERT_EQ(Entry(h)->sendmagic(N_ZELF_EALL_MAGIC), 0u);
    // One cursor for the three checks, so the records must arrive in the order sent.
    size_t from = 0;
    EXPECT_TRUE(Received(N_ZELF_FIRM_MAGIC_EX, &firm, sizeof firm, from));
    EXPECT_TRUE(Received(N_ZELF_ORDER_EX12, &order, sizeof order, from));
    // A magic carries no body, hence the null pointer and size 0.
    EXPECT_TRUE(Received(N_ZELF_EALL_MAGIC, nullptr, 0, from));
    EXPECT_TRUE(peer->Snapshot().faults.empty());

    char address[64] = {};
    int port = 0;
    EXPECT_EQ(zel_get_dest_ip(h, address, sizeof address, &port), 0u);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(port, server->Port());

    EXPECT_EQ(zel_disconnect(h), 0u);
    // Waits for the simulator's side too, showing that the disconnect reached the peer and did not
    // just free the slot.
    EXPECT_TRUE(session->WaitClosed(TIMEOUT));
    // Closing a handle that is already closed returns 2 and changes nothing for the caller.
    EXPECT_EQ(zel_disconnect(h), 2u);
    // A disconnect requested by the caller is not reported through the error callback.
    EXPECT_TRUE(Observed::Get().errors.empty());
}

TEST_F(ZelLoopback, KeepAliveIsAnsweredAndReachesTheNopCallback)
{
    const uint32_t h = Connect(ZEL_CONNECTION_DATA, "tcp_nodelay=1");
    ASSERT_EQ(set_NOP_MAGIC_callback(h, Observed::OnNop), 0u);
    // Two are sent so that both the answers and the callback calls can be counted: one answer per
    // keep-alive, one call per keep-alive.
    ASSERT_TRUE(desk->SendKeepAlive());
    ASSERT_TRUE(desk->SendKeepAlive());
    EXPECT_TRUE(desk->WaitKeepAliveAnswers(2, TIMEOUT));
    // The answer reaching the simulator does not prove that the callback has finished, so the
    // count is awaited separately.
    EXPECT_TRUE(Eventually(
        []
        {
            std::lock_guard lock(Observed::Get().mutex);
            return Observed::Get().nops == 2;
        }));
    // The log line is the evidence that the option from the settings was applied to the socket.
    EXPECT_NE(zel_loopback::Folder().Read("data.log").find("TCP_NODELAY successfully set."),
              std::string::npos);
}

TEST_F(ZelLoopback, ServerDropIsReportedAndTheConnectionReopens)
{
    const uint32_t h = Connect();
    session->Drop();
    ASSERT_TRUE(Observed::Get().WaitErrors(1));
    // rfind with position 0 tests for a prefix; the rest of the text may vary with the cause.
    EXPECT_EQ(Observed::Get().errors[0].rfind("Connection error: ", 0), 0u) << Observed::Get().errors[0];
    // Once the transport let go the slot has no transport, until the caller closes it.
    EXPECT_TRUE(Eventually([&] { return is_connected(h) == 1; }));
    const ZELF_FIRM_DESC_EX firm = Firm();
    // Sending on a slot without a transport is refused with 8.
    EXPECT_EQ(Entry(h)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 8u);
    // The slot still belongs to the caller after the drop, so this first close succeeds with 0,
    // unlike the repeated close of a freed handle, which gives 2.
    EXPECT_EQ(zel_disconnect(h), 0u);

    const uint32_t again = Connect();
    EXPECT_EQ(is_connected(again), 0u);
    ASSERT_EQ(Entry(again)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 0u);
    size_t from = 0;
    EXPECT_TRUE(Received(N_ZELF_FIRM_MAGIC_EX, &firm, sizeof firm, from));
}

TEST_F(ZelLoopback, ConnectFailsWithAReasonWhenNobodyListens)
{
    // Read before the stop, so that the settings name a port which was listening a moment ago and
    // no longer is.
    const uint16_t port = server->Port();
    server->Stop();
    const std::string path = zel_loopback::WriteSettings("down.ini", port, INERTO_MODULE, "check_tmo=1");
    char text[ZEL_ERROR_BUFFER_SIZE] = {};
    uint32_t handle = 0;
    EXPECT_EQ(zel_connect("conn", path.c_str(), &handle, ZEL_CONNECTION_DATA, text), 1u);
    EXPECT_NE(text[0], '\0');
    // A failed connect must leave no slot taken, otherwise repeated attempts would use up the
    // table.
    for (const sEntryItem& item : connection_array)
        EXPECT_EQ(item.state, 0);
}

TEST_F(ZelLoopback, TransactionReachesTheCallbackOnceAndItsReplyTheServer)
{
    const uint32_t h = Connect(ZEL_CONNECTION_TRANSACTIONS);
    // Registered before the simulator sends, so the transaction cannot arrive without a handler.
    ASSERT_EQ(set_unified_transaction_ex_callback(h, Observed::OnTransaction), 0u);

    tsim::TransactionDesk::Transaction t;
    t.header.trans_id = 3;
    t.header.mid = 7;
    std::snprintf(t.header.firm_id, sizeof t.header.firm_id, "MC0139600000");
    t.header.user_type = 9001;
    std::snprintf(t.header.user_name, sizeof t.header.user_name, "\xC8\xE2\xE0\xED"); // "Иван"
    std::snprintf(t.header.user_phone, sizeof t.header.user_phone, "+7 495 1234567");
    t.header.perms_array_count = 2;
    t.header.perms_array[0] = 5;
    t.header.perms_array[1] = 6;
    t.header.OnBehalfOfUID = 77;
    // Two lists of three and two tags, which the callback should see as one run of five.
    t.tagLists = {{{1, 10}, {2, 20}, {3, 30}}, {{4, 40}, {5, 50}}};
    // The pattern repeats after 251 bytes, a prime, so pieces of a round size start at different
    // values and a lost or swapped piece changes the result.
    for (int i = 0; i < 2050; ++i)
        t.data.push_back(static_cast<char>(i % 251));
    ASSERT_TRUE(desk->Send(t));

    // Waiting for the reply first means the callback has already recorded the transaction when the
    // checks below read it.
    const auto reply = desk->NextReply(TIMEOUT);
    ASSERT_TRUE(reply.has_value());
    {
        Observed& o = Observed::Get();
        std::lock_guard lock(o.mutex);
        // The data and tag lists of this transaction must lead to a single callback call.
        ASSERT_EQ(o.data.size(), 1u);
        EXPECT_EQ(o.data[0], t.data);
        ASSERT_EQ(o.tags[0].size(), 5u);
        // Index 4 is the last tag of the second list, {5, 50}, so the lists were joined in order.
        EXPECT_EQ(o.tags[0][4].tag_id, 5u);
        EXPECT_EQ(o.tags[0][4].tag_value, 50u);
        EXPECT_EQ(o.records[0].trans_id, 3u);
        EXPECT_EQ(o.records[0].mid, 7);
        EXPECT_STREQ(o.records[0].firm_id, "MC0139600000");
        // The header's user_type surfaces as user in the record the callback gets.
        EXPECT_EQ(o.records[0].user, 9001u);
        EXPECT_EQ(o.records[0].perms_array_size, 2);
        EXPECT_EQ(o.records[0].perms_array[1], 6u);
        EXPECT_EQ(o.records[0].on_behalf_of_uid, 77u);
        EXPECT_EQ(o.userNames[0], "\xC8\xE2\xE0\xED");
    }

    // The reply as the simulator decoded it, against the records the reply must make.
    ZELF_TRANS_REPLY_HEADER_EX2 header{};
    header.trans_status = 'u';
    // 2050 data bytes divided by 100.
    header.orders_count = 20;
    header.replies_count = 2;
    header.replies[0].lang_id = 9;
    // Lengths count the bytes of the text without a terminator: 28 here and 10 for the second
    // text.
    header.replies[0].reply_count = 28;
    std::memcpy(header.replies[0].reply, "Transaction isn't supported.", 28);
    header.replies[1].lang_id = 25;
    header.replies[1].reply_count = 10;
    std::memcpy(header.replies[1].reply, "\xD2\xF0\xE0\xED\xE7\xE0\xEA\xF6\xE8\xFF", 10);
    header.gate_reply_time.dwLowDateTime = 0x11223344;
    header.gate_reply_time.dwHighDateTime = 0x01DA0000;
    header.error_source = 4;
    // The whole header is compared, so fields left at zero above, such as the error code, must
    // arrive as zero.
    EXPECT_EQ(std::memcmp(&reply->header, &header, sizeof header), 0);
    ASSERT_EQ(reply->orders.size(), 20u);
    for (uint16_t i = 0; i < 20; ++i)
    {
        ZELF_TRANS_REPLY_ORDER_EX2 order{};
        order.id = 5000000000ull + i;
        order.balance = 100 - i;
        std::snprintf(order.exchange_code, sizeof order.exchange_code, "EX-%u", i);
        EXPECT_EQ(std::memcmp(&reply->orders[i], &order, sizeof order), 0) << i;
    }
    EXPECT_TRUE(peer->Snapshot().faults.empty());

    // A second transaction on the same connection, without tags: nothing of the first one remains.
    tsim::TransactionDesk::Transaction second;
    // The header is reused but tagLists stays empty, so tags seen in the second call could only be
    // left over from the first.
    second.header = t.header;
    second.data = "short";
    ASSERT_TRUE(desk->Send(second));
    const auto next = desk->NextReply(TIMEOUT);
    ASSERT_TRUE(next.has_value());
    // Five data bytes are below 100, so the reply carries no orders and the null order array is
    // exercised.
    EXPECT_EQ(next->header.orders_count, 0);
    EXPECT_TRUE(next->orders.empty());
    std::lock_guard lock(Observed::Get().mutex);
    ASSERT_EQ(Observed::Get().data.size(), 2u);
    EXPECT_EQ(Observed::Get().data[1], "short");
    EXPECT_TRUE(Observed::Get().tags[1].empty());
}

// The parameter records alone, as a caller of net_connect builds them, open a connection.
struct RecordCaller
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int32_t> events;

    // Static to fit a plain function pointer; the instance comes back through the user pointer
    // given to net_connect.
    static int32_t Callback(void* user, int32_t event, int32_t* code, void*, uint32_t, void*, uint32_t)
    {
        auto* self = static_cast<RecordCaller*>(user);
        std::lock_guard lock(self->mutex);
        self->events.push_back(event);
        // Received data is marked as consumed through the code pointer, which is checked because
        // it may be null.
        if (event == XW_WAS_RECEIVED && code != nullptr)
            *code = XW_CODE_CONSUMED;
        self->changed.notify_all();
        return 0;
    }
    bool WaitFor(int32_t event)
    {
        std::unique_lock lock(mutex);
        // Searches the history of events, so one that came before the call counts. A repeated
        // event cannot be told from its first occurrence.
        return changed.wait_for(
            lock, TIMEOUT, [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
    }
};

TEST_F(ZelLoopback, ConnectFromAParameterRecord)
{
    // The library is started by a first zel connection.
    const uint32_t h = Connect();
    ASSERT_EQ(zel_disconnect(h), 0u);

    const std::string path = zel_loopback::WriteSettings("record.ini", server->Port(), INERTO_MODULE);
    xw_crypto_params connection{};
    connection.version = 1;
    connection.create_context = 1;
    connection.provider_choice = 2;
    // The same settings file serves as the source for the provider and for the context.
    std::snprintf(connection.provider_settings_file, sizeof connection.provider_settings_file, "%s",
                  path.c_str());
    connection.context_usage = 4;
    connection.credential_source = 2;
    std::snprintf(connection.context_settings_file, sizeof connection.context_settings_file, "%s",
                  path.c_str());
    xw_caller_server_params record{};
    record.version = 3;
    record.check_tmo = 5;
    // The address is in network byte order, while the port is passed on in host order.
    record.address = htonl(INADDR_LOOPBACK);
    record.port = server->Port();
    record.packets_size = 8192;
    record.recv_queue_size = 250;
    xw_connection_params transport{};
    transport.reserved = 1;
    // The mode tells the library how to read the server pointer: as a parameter record, hence the
    // cast below.
    transport.mode = XW_CONNECT_MODE_RECORD;
    transport.server = reinterpret_cast<xw_server_params*>(&record);

    // Handed over by address as the user pointer, so it has to stay alive until the connection no
    // longer calls back.
    RecordCaller caller;
    char text[ZEL_ERROR_BUFFER_SIZE] = {};
    xw_connection* c =
        net_connect(&connection, &transport, RecordCaller::Callback, &caller, text, sizeof text);
    ASSERT_NE(c, nullptr) << text;
    // A non-null result is not taken as an open connection; the established event is.
    ASSERT_TRUE(caller.WaitFor(XW_CONNECTION_ESTABLISHED));
    auto s = server->WaitSession(TIMEOUT);
    ASSERT_NE(s, nullptr);
    tsim::TransactionDesk d(*s->Protocol());
    // A keep-alive from the simulator is enough to make the connection report received data.
    ASSERT_TRUE(d.SendKeepAlive());
    ASSERT_TRUE(caller.WaitFor(XW_WAS_RECEIVED));
    // Success is 1 here, whereas the zel calls return 0.
    ASSERT_EQ(xw_disconnect(c, 0, text, sizeof text), 1) << text;
    // Awaited before caller goes out of scope, since the closing event is delivered through it.
    EXPECT_TRUE(caller.WaitFor(XW_CLOSED));
}
} // namespace
