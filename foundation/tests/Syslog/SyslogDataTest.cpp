#include "foundation/Syslog/SyslogData.h"
#include "foundation/Syslog/MessageCatalog.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogInbox.h"
#include "foundation/Syslog/SyslogQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
SyslogDataPtr NewInfo()
{
    return std::make_unique<CSyslogData>(SyslogLevel::Info, 1);
}

// An entry whose text is made of the given pieces.
CMsgDiagElem Entry(std::vector<CMsgDiagElem::Piece> pieces)
{
    CMsgDiagElem entry(static_cast<uint32_t>(SyslogLevel::Info));
    entry.code = 1;
    entry.severity = static_cast<uint32_t>(SyslogSeverity::High);
    entry.pieces = std::move(pieces);
    return entry;
}

std::string Render(const CMsgDiagElem& entry, const CSyslogData& message)
{
    std::ostringstream out;
    CSyslog::FormatParams(false, entry, message, out);
    return out.str();
}

// Renders every parameter of the message in order, separated by '|'.
std::string RenderAll(const CSyslogData& message)
{
    std::vector<CMsgDiagElem::Piece> pieces;
    const std::size_t count = message.GetParamCount();
    for (std::size_t i = 0; i < count; ++i)
        pieces.push_back({i == 0 ? "" : "|", static_cast<int64_t>(i + 1)});
    return Render(Entry(pieces), message);
}

// A message that names its pusher and its number among that pusher's messages in its code.
SyslogDataPtr InboxMessage(uint32_t thread, uint32_t index)
{
    return std::make_unique<CSyslogData>(SyslogLevel::Info, thread << 16 | index);
}

// Pops every message of the queue into `codes`.
void DrainCodes(CSyslogQueue& queue, std::vector<uint32_t>& codes)
{
    while (!queue.Empty())
        codes.push_back(queue.Pop()->GetCode());
}

// Whether the codes hold each pusher's messages exactly once, in the order it pushed them; the first
// fault found, or "" when there is none.
std::string CheckPushOrder(const std::vector<uint32_t>& codes, uint32_t threads, uint32_t perThread)
{
    std::vector<uint32_t> next(threads, 0);
    for (const uint32_t code : codes)
    {
        const uint32_t thread = code >> 16;
        const uint32_t index = code & 0xFFFF;
        if (thread >= threads || index != next[thread])
            return "message " + std::to_string(index) + " of thread " + std::to_string(thread) + " where " +
                   (thread < threads ? std::to_string(next[thread]) : std::string("none")) + " was due";
        ++next[thread];
    }
    for (uint32_t t = 0; t < threads; ++t)
        if (next[t] != perThread)
            return "thread " + std::to_string(t) + " has " + std::to_string(next[t]) + " messages";
    return "";
}
} // namespace

TEST(SyslogData, IdCarriesLevelAndCode)
{
    const CSyslogData error(SyslogLevel::Error, Syslog::Error::GeneralExceptionCaught);
    EXPECT_EQ(error.GetId(), 0x01000024u);
    EXPECT_EQ(error.GetLevel(), 1u);
    EXPECT_EQ(error.GetCode(), 36u);
    EXPECT_EQ(SyslogLevelLetter(error.GetLevel()), 'E');
    EXPECT_EQ(CSyslogData(SyslogLevel::Info, 1).GetId(), 0x02000001u);
    EXPECT_EQ(CSyslogData(SyslogLevel::Warning, 19).GetId(), 0x03000013u);
    EXPECT_EQ(CSyslogData(SyslogLevel::Debug, 1).GetId(), 0x04000001u);

    const CSyslogData fresh(SyslogLevel::Info, 5);
    EXPECT_FALSE(fresh.IsDisabled());
    EXPECT_EQ(fresh.GetThreadId(), 0u);
    EXPECT_FALSE(fresh.GetStamp().IsSet());
    EXPECT_EQ(fresh.GetParamCount(), 0u);
    EXPECT_FALSE(fresh.HasHeapParams());
    EXPECT_EQ(fresh.GetParamType(0), SyslogParamType::None);
}

TEST(SyslogData, LevelNamesAndLetters)
{
    struct Case
    {
        uint32_t level;
        const char* name;
        char letter;
    };
    const Case cases[] = {{0, "Unknown", 'U'}, {1, "Error", 'E'}, {2, "Info", 'I'},
                          {3, "Warning", 'W'}, {4, "Debug", 'D'}, {9, "Unknown", 'U'}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(SyslogLevelName(c.level), c.name) << c.level;
        EXPECT_EQ(SyslogLevelLetter(c.level), c.letter) << c.level;
    }
    EXPECT_EQ(SyslogLevelFromName("Warning"), 3u);
    EXPECT_EQ(SyslogLevelFromName("warning"), 0u); // case matters
    EXPECT_EQ(SyslogLevelFromName("Fatal"), 0u);
    EXPECT_EQ(SyslogLevelNames().size(), 5u);
    EXPECT_EQ(SyslogLevelsByName().size(), 5u);
}

TEST(SyslogData, FiveValuesAreKeptInOrder)
{
    CSyslogData message(SyslogLevel::Info, 1);
    message.AddInt32(-7);
    message.AddUInt32(4000000000u);
    message.AddInt64(-9000000000LL);
    message.AddUInt64(18000000000000000000ULL);
    message.AddString("last");
    EXPECT_EQ(message.GetParamCount(), 5u);
    EXPECT_FALSE(message.HasHeapParams());

    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    const char* text = nullptr;
    ASSERT_TRUE(message.GetInt32(0, i32));
    ASSERT_TRUE(message.GetUInt32(1, u32));
    ASSERT_TRUE(message.GetInt64(2, i64));
    ASSERT_TRUE(message.GetUInt64(3, u64));
    ASSERT_TRUE(message.GetText(4, text));
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(u32, 4000000000u);
    EXPECT_EQ(i64, -9000000000LL);
    EXPECT_EQ(u64, 18000000000000000000ULL);
    EXPECT_STREQ(text, "last");
    EXPECT_EQ(message.GetParamType(4), SyslogParamType::String);
    // Past the end of the list: not found.
    EXPECT_EQ(message.GetParamType(5), SyslogParamType::None);
    EXPECT_FALSE(message.GetText(5, text));
    EXPECT_EQ(RenderAll(message), "-7|4000000000|-9000000000|18000000000000000000|last");
}

TEST(SyslogData, EveryTypeRendersAsTheLogShowsIt)
{
    CSyslogData message(SyslogLevel::Info, 1);
    message.AddChar('x');
    message.AddString("text");
    message.AddDouble(2.25, 2);
    message.AddInt32(-42);
    message.AddInt16(-300);
    message.AddUInt32(42);
    message.AddUInt16(65535);
    message.AddUInt8(65);
    message.AddInt64(-1);
    message.AddUInt64(1);
    message.AddBool(true);
    message.AddBool(false);
    const SyslogParamType expected[] = {
        SyslogParamType::Char,  SyslogParamType::String, SyslogParamType::Double, SyslogParamType::Int32,
        SyslogParamType::Int16, SyslogParamType::UInt32, SyslogParamType::UInt16, SyslogParamType::UInt8,
        SyslogParamType::Int64, SyslogParamType::UInt64, SyslogParamType::Bool,   SyslogParamType::Bool};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(message.GetParamType(i), expected[i]) << i;
    // An unsigned 8-bit 65 is a number, not the letter A.
    EXPECT_EQ(RenderAll(message), "x|text|2.25|-42|-300|42|65535|65|-1|1|Y|N");

    double value = 0;
    uint8_t precision = 0;
    ASSERT_TRUE(message.GetDouble(2, value, precision));
    EXPECT_EQ(value, 2.25);
    EXPECT_EQ(precision, 2);
}

TEST(SyslogData, DoubleAppenderUsesSixDecimals)
{
    auto message = AppendSyslogParam(AppendSyslogParam(NewInfo(), 2.25), 1.5);
    EXPECT_EQ(RenderAll(*message), "2.250000|1.500000");
    auto rounded = NewInfo();
    rounded->AddDouble(-0.125, 1);
    rounded->AddDouble(1e20, 0);
    EXPECT_EQ(RenderAll(*rounded), "-0.1|100000000000000000000");
}

// Texts of every length around the message's own block: those that fit stay in it, a longer one moves
// every parameter to the heap, and each text and number reads back whole wherever it lies.
TEST(SyslogData, TextsOfEveryLengthAreKeptWhole)
{
    const std::size_t lengths[] = {0, 1, 7, 8, 9, 31, 32, 100, 280, 295, 296, 297, 304, 320, 5000};
    for (const std::size_t length : lengths)
    {
        const std::string text(length, static_cast<char>('a' + length % 26));
        CSyslogData message(SyslogLevel::Info, 1);
        message.AddInt32(-1);
        message.AddStringN(text.data(), text.size());
        message.AddUInt64(18000000000000000000ULL);
        message.AddString(text.c_str());
        message.AddBool(true);
        // Three numbers of 16 bytes and two texts of 8 bytes with their characters and NUL padded to 8.
        const std::size_t bytes = 3 * 16 + 2 * (8 + (length + 8) / 8 * 8);
        EXPECT_EQ(message.HasHeapParams(), bytes > 320) << length;
        const char* read = nullptr;
        ASSERT_TRUE(message.GetText(1, read)) << length;
        EXPECT_EQ(read, text);
        ASSERT_TRUE(message.GetText(3, read)) << length;
        EXPECT_EQ(read, text);
        EXPECT_EQ(RenderAll(message), "-1|" + text + "|18000000000000000000|" + text + "|Y") << length;
    }
    // The heap copies are freed with the message (checked by the leak sanitizer).
}

TEST(SyslogData, TextEdgeCases)
{
    // A null C string adds nothing: the value after it becomes parameter 2.
    auto message = AppendSyslogParam(
        AppendSyslogParam(AppendSyslogParam(NewInfo(), "one"), static_cast<const char*>(nullptr)),
        int32_t{2});
    EXPECT_EQ(message->GetParamCount(), 2u);
    EXPECT_EQ(message->GetParamType(1), SyslogParamType::Int32);
    EXPECT_EQ(RenderAll(*message), "one|2");

    // A std::string is cut at its first NUL.
    const std::string withNul("ab\0cd", 5);
    message = AppendSyslogParam(NewInfo(), withNul);
    EXPECT_EQ(RenderAll(*message), "ab");

    // AddStringN takes the given length; a character array goes through the C string overload.
    CSyslogData direct(SyslogLevel::Info, 1);
    direct.AddStringN("abcdef", 3);
    direct.AddStringN(nullptr, 3);
    direct.AddStringN("gh\0ij", 5);
    EXPECT_EQ(direct.GetParamCount(), 2u);
    EXPECT_EQ(RenderAll(direct), "abc|gh");
    char array[8] = "arr";
    message = AppendSyslogParam(NewInfo(), array);
    EXPECT_EQ(RenderAll(*message), "arr");
}

TEST(SyslogData, AppenderOverloadsPickTheirTypes)
{
    auto message = NewInfo();
    message = AppendSyslogParam(std::move(message), std::string("s"));
    message = AppendSyslogParam(std::move(message), uint16_t{7});
    message = AppendSyslogParam(std::move(message), int32_t{-8});
    message = AppendSyslogParam(std::move(message), uint32_t{9});
    message = AppendSyslogParam(std::move(message), int64_t{-10});
    message = AppendSyslogParam(std::move(message), uint64_t{11});
    message = AppendSyslogParam(std::move(message), -12LL);
    message = AppendSyslogParam(std::move(message), 13ULL);
    message = AppendSyslogParam(std::move(message), true);
    const SyslogParamType expected[] = {
        SyslogParamType::String, SyslogParamType::UInt16, SyslogParamType::Int32,
        SyslogParamType::UInt32, SyslogParamType::Int64,  SyslogParamType::UInt64,
        SyslogParamType::Int64,  SyslogParamType::UInt64, SyslogParamType::Bool};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(message->GetParamType(i), expected[i]) << i;
    EXPECT_EQ(RenderAll(*message), "s|7|-8|9|-10|11|-12|13|Y");

    // A null owner is handed on untouched.
    EXPECT_EQ(AppendSyslogParam(SyslogDataPtr(), "x"), nullptr);
}

TEST(SyslogData, MutedMessageIsNotMade)
{
    // A log that was never initialised has every mask at 0, so every builder mutes: nothing is made,
    // and the appenders and Submit pass the null message on.
    CSyslog log;
    EXPECT_EQ(NewSyslogError(1, log), nullptr);
    EXPECT_EQ(NewSyslogInfo(1, log), nullptr);
    auto message = NewSyslogWarning(19, log);
    EXPECT_EQ(message, nullptr);
    EXPECT_FALSE(SyslogKeepsParams(message));
    message =
        AppendSyslogParam(AppendSyslogParam(AppendSyslogParam(std::move(message), "a"), int32_t{1}), 2.0);
    EXPECT_EQ(message, nullptr);
    CSyslog::Submit(std::move(message), log);
}

TEST(SyslogData, MutedMessageIsMadeWhileMutedParametersAreKept)
{
    // A sink in front of the log renders muted messages: they are made, marked disabled, and filled.
    CSyslog log;
    SetKeepMutedParameters(true);
    auto message = NewSyslogWarning(19, log);
    const bool errorDisabled = NewSyslogError(1, log)->IsDisabled();
    SetKeepMutedParameters(false);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(errorDisabled);
    EXPECT_TRUE(message->IsDisabled());
    EXPECT_EQ(message->GetId(), 0x03000013u);
    SetKeepMutedParameters(true);
    message = AppendSyslogParam(AppendSyslogParam(std::move(message), "a"), int32_t{1});
    SetKeepMutedParameters(false);
    EXPECT_EQ(message->GetParamCount(), 2u);
    // The log still drops it.
    CSyslog::Submit(std::move(message), log);
}

TEST(SyslogData, RenderingFollowsPlaceholderNumbers)
{
    struct Case
    {
        const char* name;
        std::vector<CMsgDiagElem::Piece> pieces;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // {1} and {2} with one parameter: both texts stand, the place of {2} stays empty.
        {"missing parameter", {{"A=", 1}, {", B=", 2}, {".", 0}}, "A=x, B=."},
        {"named twice", {{"", 1}, {"-", 1}}, "x-x"},
        {"order by number", {{"[", 3}, {"][", 1}, {"]", 0}}, "[][x]"},
        {"no placeholder", {{"plain", 0}}, "plain"},
    };
    auto message = AppendSyslogParam(NewInfo(), "x");
    for (const auto& c : cases)
        EXPECT_EQ(Render(Entry(c.pieces), *message), c.expected) << c.name;
}

// Placeholders in any order over a message longer than the writer's one-walk look-up of its parameters:
// every number finds its own parameter, a number past the last finds nothing.
TEST(SyslogData, ManyParametersRenderByNumberInAnyOrder)
{
    auto message = NewInfo();
    for (int i = 1; i <= 20; ++i)
        message = AppendSyslogParam(std::move(message), "p" + std::to_string(i));
    const std::vector<CMsgDiagElem::Piece> pieces = {{"", 20}, {" ", 3}, {" ", 17}, {" ", 16},
                                                     {" ", 1}, {" ", 9}, {" ", 21}, {".", 0}};
    EXPECT_EQ(Render(Entry(pieces), *message), "p20 p3 p17 p16 p1 p9 .");
}

// Messages are built on one thread and destroyed on another (the log's writer): the blocks the writer
// frees come back to the building thread, and a reused block holds nothing of its last message.
TEST(SyslogData, MessagesDestroyedOnAnotherThreadReuseTheirBlocks)
{
    constexpr int Messages = 400;
    const auto build = []
    {
        std::vector<SyslogDataPtr> batch;
        for (int i = 0; i < Messages; ++i)
        {
            auto message = NewInfo();
            for (int p = 0; p < 5; ++p)
                message = AppendSyslogParam(std::move(message), i * 10 + p);
            batch.push_back(std::move(message));
        }
        return batch;
    };
    const auto addresses = [](const std::vector<SyslogDataPtr>& batch)
    {
        std::set<const void*> seen;
        for (const SyslogDataPtr& message : batch)
            seen.insert(message.get());
        return seen;
    };
    std::vector<SyslogDataPtr> first = build();
    const std::set<const void*> firstBlocks = addresses(first);
    std::thread writer([&first] { first.clear(); });
    writer.join();

    const std::vector<SyslogDataPtr> second = build();
    const std::set<const void*> secondBlocks = addresses(second);
    std::vector<const void*> reused;
    std::set_intersection(firstBlocks.begin(), firstBlocks.end(), secondBlocks.begin(), secondBlocks.end(),
                          std::back_inserter(reused));
    EXPECT_GE(reused.size(), static_cast<std::size_t>(Messages / 2));
    for (int i = 0; i < Messages; ++i)
    {
        ASSERT_EQ(second[i]->GetParamCount(), 5u);
        EXPECT_EQ(RenderAll(*second[i]), std::to_string(i * 10) + "|" + std::to_string(i * 10 + 1) + "|" +
                                             std::to_string(i * 10 + 2) + "|" + std::to_string(i * 10 + 3) +
                                             "|" + std::to_string(i * 10 + 4));
    }
}

TEST(SyslogData, LongParameterListGrowsOnTheHeap)
{
    CSyslogData message(SyslogLevel::Info, 1);
    for (int i = 0; i < 200000; ++i)
        message.AddInt32(i);
    EXPECT_EQ(message.GetParamCount(), 200000u);
    EXPECT_TRUE(message.HasHeapParams());
    int32_t first = -1;
    ASSERT_TRUE(message.GetInt32(0, first));
    EXPECT_EQ(first, 0);
    int32_t last = 0;
    ASSERT_TRUE(message.GetInt32(199999, last));
    EXPECT_EQ(last, 199999);
}

// The log writes a double in integers where it can; whatever the value and precision, the text is the
// one std::to_chars gives in fixed notation (exact binary value, halves to even, the sign of -0).
TEST(SyslogData, DoublesAreWrittenAsToCharsWritesThem)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  0.125,
                                  0.375,
                                  1e-7,
                                  -1e-7,
                                  5e-7,
                                  4.9999999e-7,
                                  0.1,
                                  0.29,
                                  310.15,
                                  -1234.5678,
                                  999999.9999995,
                                  9007199254740991.0,
                                  9007199254740993.0,
                                  18446744073709549568.0,
                                  18446744073709551616.0,
                                  1e19,
                                  1e20,
                                  1.8e10,
                                  1.8446744073709551e10,
                                  1.8446744073709551e13,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::epsilon(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // Prices and amounts as the loaders make them, halves at every precision, and values of any
    // exponent from a fixed seed.
    std::mt19937_64 random(20240305);
    for (int i = 0; i < 2000; ++i)
    {
        values.push_back(static_cast<double>(random() % 100000000) / 100.0);
        values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000) / 1e6);
        values.push_back(static_cast<double>(random() % 1000000) + 0.5);
        values.push_back(static_cast<double>(random() % 100000) / 1024.0);
        const uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
        values.push_back(
            std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 140) - 130));
    }
    std::string failures;
    for (const double value : values)
    {
        for (const int precision : {0, 1, 2, 3, 6, 8, 9, 10, 17})
        {
            CSyslogData message(SyslogLevel::Info, 1);
            message.AddDouble(value, static_cast<uint8_t>(precision));
            std::vector<char> text(700);
            const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::fixed, precision);
            const std::string expected(text.data(), result.ptr);
            if (RenderAll(message) != expected && failures.size() < 2000)
                failures +=
                    expected + " at " + std::to_string(precision) + " gave " + RenderAll(message) + "\n";
        }
    }
    EXPECT_EQ(failures, "");
}

// Messages leave oldest first whatever the ring's state: pushed and taken out in steps of different
// sizes, so that the ring wraps around and grows while it is wrapped.
TEST(SyslogQueue, OldestFirstAcrossWrapsAndGrowth)
{
    CSyslogQueue queue;
    EXPECT_TRUE(queue.Empty());
    uint32_t pushed = 0;
    uint32_t taken = 0;
    for (const auto& [push, take] : {std::pair{40, 30}, {40, 45}, {100, 20}, {300, 310}, {5, 80}})
    {
        for (int i = 0; i < push; ++i)
            queue.Push(std::make_unique<CSyslogData>(SyslogLevel::Info, ++pushed));
        for (int i = 0; i < take; ++i)
        {
            ASSERT_FALSE(queue.Empty());
            const SyslogDataPtr message = queue.Pop();
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->GetCode(), ++taken);
        }
        EXPECT_EQ(queue.Size(), pushed - taken);
    }
    EXPECT_TRUE(queue.Empty());

    // A swap hands the waiting messages over in their order.
    queue.Push(std::make_unique<CSyslogData>(SyslogLevel::Info, 1));
    queue.Push(std::make_unique<CSyslogData>(SyslogLevel::Info, 2));
    CSyslogQueue other;
    other.Swap(queue);
    EXPECT_TRUE(queue.Empty());
    ASSERT_EQ(other.Size(), 2u);
    EXPECT_EQ(other.Pop()->GetCode(), 1u);
    EXPECT_EQ(other.Pop()->GetCode(), 2u);
}

// Lists of messages (linked oldest first, as the inbox hands them over) appended between single pushes
// and takes, so that a list lands across the ring's end and makes it grow while it is wrapped: every
// message leaves once, in the order of the lists.
TEST(SyslogQueue, AppendedListsKeepTheirOrderAcrossWrapsAndGrowth)
{
    CSyslogQueue queue;
    uint32_t pushed = 0;
    uint32_t taken = 0;
    for (const auto& [list, take] : {std::pair{0, 0}, {50, 40}, {30, 40}, {1, 0}, {200, 150}, {500, 10}})
    {
        queue.Push(std::make_unique<CSyslogData>(SyslogLevel::Info, ++pushed));
        // The list comes through an inbox, as the writer takes it.
        std::vector<SyslogDataPtr> made;
        for (int i = 0; i < list; ++i)
            made.push_back(std::make_unique<CSyslogData>(SyslogLevel::Info, ++pushed));
        CSyslogInbox inbox;
        for (SyslogDataPtr& message : made)
            ASSERT_TRUE(inbox.Push(message));
        std::size_t dropped = 0;
        EXPECT_EQ(inbox.TakeAll(queue, dropped), static_cast<std::size_t>(list));
        EXPECT_EQ(dropped, 0u);
        for (int i = 0; i < take; ++i)
        {
            ASSERT_FALSE(queue.Empty());
            EXPECT_EQ(queue.Pop()->GetCode(), ++taken);
        }
        EXPECT_EQ(queue.Size(), pushed - taken);
    }
    while (!queue.Empty())
        EXPECT_EQ(queue.Pop()->GetCode(), ++taken);
    EXPECT_EQ(taken, pushed);
}

// Pushers racing each other and a taker that empties the inbox while they push: every message is taken
// once, each pusher's in its order, whatever the interleaving; one pusher alone as well as many.
TEST(SyslogInbox, ConcurrentPushesAreTakenOnceInEachPushersOrder)
{
    struct Case
    {
        uint32_t threads;
        uint32_t perThread;
    };
    for (const Case c : {Case{1, 3000}, Case{2, 3000}, Case{8, 2000}})
    {
        CSyslogInbox inbox;
        std::atomic<uint32_t> running{c.threads};
        std::atomic<uint32_t> refused{0};
        // Each pusher goes on past its first message only once the taker has taken something, so that
        // takes and pushes overlap however the threads are scheduled.
        std::atomic<bool> taken{false};
        std::vector<std::thread> pushers;
        for (uint32_t t = 0; t < c.threads; ++t)
            pushers.emplace_back(
                [&, t]
                {
                    for (uint32_t i = 0; i < c.perThread; ++i)
                    {
                        SyslogDataPtr message = InboxMessage(t, i);
                        if (!inbox.Push(message) || message != nullptr)
                            refused.fetch_add(1);
                        while (i == 0 && !taken.load())
                            std::this_thread::yield();
                    }
                    running.fetch_sub(1);
                });
        CSyslogQueue queue;
        std::vector<uint32_t> codes;
        std::size_t takes = 0;
        std::size_t dropped = 0;
        while (running.load() != 0)
        {
            if (inbox.TakeAll(queue, dropped) != 0)
            {
                ++takes;
                taken.store(true);
            }
            // Part of what was taken waits in the queue while later messages are appended behind it.
            while (queue.Size() > 16)
                codes.push_back(queue.Pop()->GetCode());
        }
        for (auto& pusher : pushers)
            pusher.join();
        inbox.TakeAll(queue, dropped);
        DrainCodes(queue, codes);
        EXPECT_EQ(CheckPushOrder(codes, c.threads, c.perThread), "") << c.threads << " threads";
        EXPECT_EQ(refused.load(), 0u);
        EXPECT_EQ(inbox.Pushed(), uint64_t{c.threads} * c.perThread);
        EXPECT_GT(takes, 0u);
        EXPECT_EQ(dropped, 0u);
    }
}

// Closing hands over what waits, oldest first, and from then on a push is refused and the message stays
// with its caller; an empty or closed inbox gives nothing. An inbox or queue destroyed with messages in
// it destroys them (the leak check of the sanitized build sees any that are not).
TEST(SyslogInbox, CloseHandsOverWhatWaitsAndRefusesLaterPushes)
{
    CSyslogInbox inbox;
    CSyslogQueue queue;
    std::size_t dropped = 0;
    EXPECT_EQ(inbox.TakeAll(queue, dropped), 0u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        SyslogDataPtr message = InboxMessage(0, i);
        ASSERT_TRUE(inbox.Push(message));
    }
    EXPECT_EQ(inbox.Close(queue, dropped), 3u);
    std::vector<uint32_t> codes;
    DrainCodes(queue, codes);
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 2}));

    SyslogDataPtr late = InboxMessage(0, 3);
    EXPECT_FALSE(inbox.Push(late));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->GetCode(), 3u);
    EXPECT_EQ(inbox.Pushed(), 3u);
    EXPECT_EQ(inbox.TakeAll(queue, dropped), 0u);
    EXPECT_EQ(inbox.Close(queue, dropped), 0u);
    EXPECT_TRUE(queue.Empty());

    CSyslogInbox left;
    CSyslogQueue waiting;
    for (uint32_t i = 0; i < 5; ++i)
    {
        SyslogDataPtr message = InboxMessage(1, i);
        ASSERT_TRUE(left.Push(message));
    }
    left.TakeAll(waiting, dropped);
    SyslogDataPtr message = InboxMessage(1, 5);
    ASSERT_TRUE(left.Push(message));
    EXPECT_EQ(dropped, 0u);
}
