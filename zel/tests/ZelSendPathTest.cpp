// The send path of a connection: results without a transport and on refusal, the error record the
// caller's handler receives, flushing, control messages and the printout log; senders racing a
// disconnect.

#include <atomic>
#include <cstddef>
#include <thread>

#include "RecordApi/RecordSend.h"
#include "ZelConnectionFixture.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

namespace
{
using zel_test::ConnectionTest;
using zel_test::Recorder;

// The control codes by their functions' names (CODE_BEGIN_LIST_MAGIC, CODE_END_LIST_MAGIC, ...).
#define ZEL_CONTROL(function, code) constexpr uint16_t CODE_##function = code;
#include "zel/ControlCodes.def"

ZELF_FIRM_DESC_EX Firm(const char* id)
{
    ZELF_FIRM_DESC_EX firm{};
    std::snprintf(firm.firmid, sizeof firm.firmid, "%s", id);
    return firm;
}

TEST_F(ConnectionTest, SendHandsTheRecordAndTheFlushFlagToTheNetwork)
{
    OpenConnected();
    const ZELF_FIRM_DESC_EX firm = Firm("MC0001");
    EXPECT_EQ(Entry(handle)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 0u);
    EXPECT_EQ(Entry(handle)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, false), 0u);
    EXPECT_EQ(Entry(handle)->sendmagic(N_ZELF_EALL_MAGIC), 0u);
    const auto sent = net.SentOn(Net(handle));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, N_ZELF_FIRM_MAGIC_EX);
    ASSERT_EQ(sent[0].record.size(), sizeof firm);
    EXPECT_EQ(std::memcmp(sent[0].record.data(), &firm, sizeof firm), 0);
    EXPECT_TRUE(sent[0].flush);
    EXPECT_FALSE(sent[1].flush);
    EXPECT_EQ(sent[2].id, N_ZELF_EALL_MAGIC);
    EXPECT_TRUE(sent[2].record.empty());
    EXPECT_TRUE(sent[2].flush);
    EXPECT_TRUE(Recorder::Get().Errors().empty());
}

// The flush requests to the network after the connection was opened.
static size_t FlushRequests(fake::Connection* c)
{
    size_t count = 0;
    for (const fake::Param& p : c->params)
        if (p.id == XW_TCP_PARAM_FLUSH)
            ++count;
    return count;
}

// While the flush is held the holder's records go unflushed, also through nested holds and for a message
// without body; the outermost release flushes them once. Another thread's sends keep their flush.
TEST_F(ConnectionTest, HeldFlushSendsUnflushedUntilTheOutermostRelease)
{
    OpenConnected();
    fake::Connection* c = fake::Network::Of(Net(handle));
    const ZELF_FIRM_DESC_EX firm = Firm("MC0001");
    ASSERT_EQ(zel_hold_flush(handle), 0u);
    ASSERT_EQ(zel_hold_flush(handle), 0u);
    EXPECT_EQ(Entry(handle)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 0u);
    std::thread other(
        [&]
        {
            // A hold of its own while another thread holds: it neither delays this send nor the flush.
            EXPECT_EQ(zel_hold_flush(handle), 0u);
            EXPECT_EQ(Entry(handle)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 0u);
        });
    other.join();
    EXPECT_EQ(zel_release_flush(handle), 0u);
    EXPECT_EQ(FlushRequests(c), 0u);
    EXPECT_EQ(Entry(handle)->sendmagic(N_ZELF_EALL_MAGIC), 0u);
    EXPECT_EQ(zel_release_flush(handle), 0u);
    EXPECT_EQ(FlushRequests(c), 1u);
    // A hold with nothing sent owes no flush; a release without a hold changes nothing.
    ASSERT_EQ(zel_hold_flush(handle), 0u);
    EXPECT_EQ(zel_release_flush(handle), 0u);
    EXPECT_EQ(zel_release_flush(handle), 0u);
    EXPECT_EQ(Entry(handle)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 0u);
    EXPECT_EQ(FlushRequests(c), 1u);

    const auto sent = net.SentOn(Net(handle));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_FALSE(sent[0].flush);
    EXPECT_TRUE(sent[1].flush); // the other thread's
    EXPECT_FALSE(sent[2].flush);
    EXPECT_EQ(sent[2].id, N_ZELF_EALL_MAGIC);
    EXPECT_TRUE(sent[3].flush);
    EXPECT_EQ(zel_hold_flush(1024), 2u);
    EXPECT_EQ(zel_release_flush(handle + 1), 2u); // a slot not open
}

TEST_F(ConnectionTest, NoTransportAnswersEightSilently)
{
    OpenConnected();
    const std::string before = Log();
    net.Drop(Net(handle), "peer went away");
    net.Drain();
    Recorder::Get().Reset();
    const ZELF_FIRM_DESC_EX firm = Firm("MC0001");
    EXPECT_EQ(Entry(handle)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 8u);
    EXPECT_EQ(Entry(handle)->sendmagic(N_ZELF_EALL_MAGIC), 8u);
    EXPECT_TRUE(Recorder::Get().Errors().empty());
}

TEST_F(ConnectionTest, RefusedSendAnswersThreeAndReportsTheNetworkText)
{
    OpenConnected();
    // Longer than the network's 1024-byte error text: the report carries what the network wrote.
    net.refuseSends = std::string(1500, 'r');
    const ZELF_FIRM_DESC_EX firm = Firm("MC0001");
    EXPECT_EQ(Entry(handle)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 3u);
    const auto errors = Recorder::Get().Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].connection, handle);
    EXPECT_EQ(errors[0].code, 0u);
    EXPECT_EQ(errors[0].text, std::string(1023, 'r'));
}

TEST_F(ConnectionTest, ReportsAreCutToTheErrorRecord)
{
    OpenConnected();
    Entry(handle)->notify_error(0, "%s", std::string(3000, 'e').c_str());
    const auto errors = Recorder::Get().Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text.size(), 1023u);
}

TEST_F(ConnectionTest, RefusalWithoutAnErrorHandlerIsOnlyLogged)
{
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    net.refuseSends = "queue full";
    EXPECT_EQ(Entry(handle)->sendmagic(N_ZELF_EALL_MAGIC), 3u);
    EXPECT_NE(Log().find("error callback is null!!!"), std::string::npos);
}

TEST_F(ConnectionTest, PrintoutLogGetsOneLinePerSendAndTheConnectionLogNone)
{
    ASSERT_EQ(Open("port=7000\nsendprintout=1"), 0u) << error;
    const std::string before = Log();
    const ZELF_FIRM_DESC_EX firm = Firm("MC0001");
    ASSERT_EQ(Entry(handle)->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, true), 0u);
    ASSERT_EQ(Entry(handle)->sendmagic(N_ZELF_EALL_MAGIC), 0u);
    EXPECT_EQ(Log(), before);
    Entry(handle)->printout_logger()->Stop(1); // writes out what is queued
    std::string printout;
    for (const auto& f : std::filesystem::directory_iterator(dir.Path()))
        if (f.path().filename().string().rfind("conn.log.2", 0) == 0)
            printout = testsupport::ReadFile(f.path().string());
    size_t lines = 0;
    for (size_t at = printout.find("Send msg: "); at != std::string::npos;
         at = printout.find("Send msg: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << printout;
}

TEST_F(ConnectionTest, WithoutPrintoutSendsWriteNoLog)
{
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    const std::string before = Log();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Entry(handle)->sendmagic(N_ZELF_EALL_MAGIC), 0u);
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(Entry(handle)->printout_logger(), nullptr);
}

// Senders on several threads and a disconnect at the same time: every send has a defined result and
// the messages of each sender reach the network in its order.
TEST_F(ConnectionTest, DisconnectRacingSendersGivesDefinedResults)
{
    OpenConnected();
    cTCPEntryPoint* entry = Entry(handle);
    xw_connection* c = Net(handle);
    std::atomic<int> sends{0};
    std::vector<std::thread> senders;
    std::vector<std::vector<uint32_t>> results(4);
    for (int t = 0; t < 4; ++t)
        senders.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 300; ++i)
                {
                    const ZELF_FIRM_DESC_EX firm =
                        Firm((std::to_string(t) + ":" + std::to_string(i)).c_str());
                    results[t].push_back(entry->sendmsg(N_ZELF_FIRM_MAGIC_EX, &firm, i % 2 == 0));
                    sends.fetch_add(1);
                }
            });
    while (sends.load() < 200)
        std::this_thread::yield();
    EXPECT_EQ(zel_disconnect(handle), 0u);
    for (auto& s : senders)
        s.join();
    for (int t = 0; t < 4; ++t)
    {
        // Sent until the transport let go, then 8; nothing else.
        bool gone = false;
        for (uint32_t r : results[t])
        {
            EXPECT_TRUE(r == 0 || r == 8) << r;
            if (r == 8)
                gone = true;
            else
                EXPECT_FALSE(gone) << "a send succeeded after the transport was gone";
        }
    }
    std::vector<int> next(4, 0);
    for (const fake::Sent& s : net.SentOn(c))
    {
        ZELF_FIRM_DESC_EX firm{};
        std::memcpy(&firm, s.record.data(), sizeof firm);
        const std::string id = firm.firmid;
        const int t = id[0] - '0';
        EXPECT_EQ(id, std::to_string(t) + ":" + std::to_string(next[t]));
        ++next[t];
    }
}

// The record senders of the data portal's path (positions, current values, descriptions inside their
// list brackets under a flush hold) on three threads while a fourth disconnects, with the connection log
// on and off: each send answers 0 until the slot is closed, then 2; the records that went out reach the
// network whole and in each sender's order, a description between its brackets.
TEST_F(ConnectionTest, RecordSendersRacingADisconnectAnswerSentThenClosed)
{
    for (const bool logged : {true, false})
    {
        SCOPED_TRACE(logged ? "log on" : "log off");
        if (logged)
            OpenConnected();
        else
        {
            const std::string path = dir.Write("bare.ini", "[conn]\nport=7000\n");
            char text[ZEL_ERROR_BUFFER_SIZE];
            ASSERT_EQ(zel_connect("conn", path.c_str(), &handle, ZEL_CONNECTION_DATA, text), 0u) << text;
        }
        ASSERT_EQ(Entry(handle)->isLogEnabled(), logged);
        Entry(handle)->add_class("TQBR");
        for (int32_t kind : {1, 0, 0, 1, 4, 0})
            Entry(handle)->add_param_type(kind);
        xw_connection* c = Net(handle);
        constexpr int SENDS = 300;
        std::atomic<int> sends{0};
        std::vector<std::vector<uint32_t>> results(3);
        std::vector<std::thread> senders;
        senders.emplace_back(
            [&]
            {
                sPositionEx5* position = new_sPositionEx5();
                for (int i = 0; i < SENDS; ++i, sends.fetch_add(1))
                {
                    zero_sPositionEx5(position);
                    set_sPositionEx5_openbal(position, i);
                    results[0].push_back(send_sPositionEx5(handle, position));
                }
                delete_sPositionEx5(position);
            });
        senders.emplace_back(
            [&]
            {
                sCurrentParams params{};
                std::snprintf(params.class_code, sizeof params.class_code, "TQBR");
                std::snprintf(params.sec_code, sizeof params.sec_code, "SBER");
                for (uint8_t bit = 0; bit < 6; ++bit)
                    set_current_params_mask_bit(&params, bit);
                for (int i = 0; i < SENDS; ++i, sends.fetch_add(1))
                {
                    params.server_time = static_cast<uint32_t>(i);
                    results[1].push_back(send_current_params(handle, &params));
                }
            });
        senders.emplace_back(
            [&]
            {
                const bool held = zel_hold_flush(handle) == 0;
                sSecDescEx7* description = new_sSecDescEx7();
                zero_sSecDescEx7(description);
                set_sSecDescEx7_class_code(description, "TQBR");
                for (int i = 0; i < SENDS; ++i, sends.fetch_add(1))
                    results[2].push_back(send_sSecDescEx7(handle, description));
                delete_sSecDescEx7(description);
                if (held)
                    zel_release_flush(handle);
            });
        while (sends.load() < SENDS)
            std::this_thread::yield();
        EXPECT_EQ(zel_disconnect(handle), 0u);
        for (auto& t : senders)
            t.join();

        std::vector<int> sent(3, 0);
        for (size_t k = 0; k < results.size(); ++k)
        {
            bool closed = false;
            for (uint32_t r : results[k])
            {
                EXPECT_TRUE(r == 0 || r == 2) << k << ": " << r;
                closed = closed || r == 2;
                EXPECT_FALSE(closed && r == 0) << k << ": a send went out after the slot was closed";
                sent[k] += r == 0 ? 1 : 0;
            }
        }
        const uint16_t begin = zel::recordapi::ControlMessageOf(CODE_BEGIN_LIST_MAGIC);
        const uint16_t end = zel::recordapi::ControlMessageOf(CODE_END_LIST_MAGIC);
        std::vector<int> seen(3, 0);
        const std::vector<fake::Sent> frames = net.SentOn(c);
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const fake::Sent& f = frames[i];
            if (f.id == N_ZELF_POSITION_EX5)
            {
                double openbal = -1;
                ASSERT_GE(f.record.size(), offsetof(sPositionEx5, openbal) + sizeof openbal);
                std::memcpy(&openbal, f.record.data() + offsetof(sPositionEx5, openbal), sizeof openbal);
                EXPECT_EQ(openbal, seen[0]++);
            }
            else if (f.id == N_ZELF_DATA_MAGIC_EX)
            {
                ZELF_CURRENT_PARAMS_EX packed{};
                ASSERT_EQ(f.record.size(), sizeof packed);
                std::memcpy(&packed, f.record.data(), sizeof packed);
                EXPECT_EQ(packed.server_time, static_cast<uint32_t>(seen[1]++));
                EXPECT_EQ(packed.ldata_count, 3);
                EXPECT_EQ(packed.ddata_count, 3);
            }
            else if (f.id == N_ZELF_SEC_DESC_EX7)
            {
                ++seen[2];
                ASSERT_TRUE(i > 0 && i + 1 < frames.size());
                EXPECT_EQ(frames[i - 1].id, begin);
                EXPECT_EQ(frames[i + 1].id, end);
            }
        }
        EXPECT_EQ(seen, sent);
        // The next round on a fresh network, as each test starts.
        net.Reset();
        g_TCP_init_result = 0;
    }
}
} // namespace
