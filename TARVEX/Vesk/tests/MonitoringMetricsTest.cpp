// The provider machinery and the recent-messages metric with the monitoring agent enabled.

#include "Vesk/MetricProviderManager.h"
#include "Vesk/Metrics.h"
#include "Vesk/MonitoringLogger.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "testsupport/LogCapture.h"

#include "MonitoringAgentOn.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

namespace
{
// Exercises metric keys, providers and the recent-messages list against the program-wide registry.
// Providers enter the registry when made and leave it when destroyed, so the objects in scope
// decide what a key answers: values of several providers are combined, or one is picked by the
// name in brackets. Reports take another path, through a logger into both the diagnostics log and
// a list that reading gw.messages empties. Registry, list and separator outlive each test, so a
// test that depends on them clears or restores them.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new vesk_test::MonitoringAgentOn);

// Asks for a key that must be answered. The expectation is not fatal: on failure the test goes on
// with whatever text was left in the answer, which is also printed beside the key.
std::string Value(const std::string& key)
{
    std::string answer;
    EXPECT_TRUE(Zabbix::CZbxMetricProviderManager::Instance().GetValue(key, answer)) << key << ": " << answer;
    return answer;
}

// A portal-like provider with scripted answers.
class ScriptedProvider final : public Zabbix::CZbxMetricProvider<8, 13, 15, 18>
{
public:
    ScriptedProvider(std::string name, int32_t count, int32_t seconds, std::string address,
                     Zabbix::TextSet classes)
        : m_name(std::move(name)), m_count(count), m_seconds(seconds), m_address(std::move(address)),
          m_classes(std::move(classes))
    {
        // The members are initialised by now, so a query that finds this provider reads its final
        // answers.
        FileProvider();
    }
    // Detaching has to happen here, while the members and overrides still exist; when a base
    // destructor runs, both are already gone.
    ~ScriptedProvider() override { Detach(); }

    std::string GetName() const override { return m_name; }
    void GetMetricValue(Zabbix::MetricTag<8>, int32_t& value) override { value = m_count; }
    void GetMetricValue(Zabbix::MetricTag<13>, int32_t& value) override { value = m_seconds; }
    void GetMetricValue(Zabbix::MetricTag<15>, std::string& value) override { value = m_address; }
    void GetMetricValue(Zabbix::MetricTag<18>, Zabbix::TextSet& value) override { value = m_classes; }

private:
    std::string m_name;
    int32_t m_count;
    int32_t m_seconds;
    std::string m_address;
    Zabbix::TextSet m_classes;
};

// Sends free error text through the logger of metric 19, so that one call feeds both the list and
// the diagnostics log. The tests look for such text with [ERROR] in front.
class Reporter : public Zabbix::CSysAndZabbixLogger<19>
{
public:
    void Report(const std::string& text) const
    {
        Log(AppendSyslogParam(NewSyslogError(Syslog::Error::ErrorFreeText, g_Syslog), text));
    }
};

// The last id in the table is 33. Id 34 is the first one outside, and it yields an empty name and
// the kind Unknown instead of an error.
TEST(MetricTable, KeysAndKindsByIdAndOutsideTheTable)
{
    EXPECT_EQ(Zabbix::GetMetricName(8), "gw.pipes.cnt");
    EXPECT_EQ(Zabbix::GetMetricName(19), "gw.messages");
    EXPECT_EQ(Zabbix::GetMetricKind(0), Zabbix::MetricKind::Max);
    EXPECT_EQ(Zabbix::GetMetricKind(13), Zabbix::MetricKind::Min);
    EXPECT_EQ(Zabbix::GetMetricKind(18), Zabbix::MetricKind::Sum);
    EXPECT_EQ(Zabbix::GetMetricKind(19), Zabbix::MetricKind::First);
    // Ids 20 to 33 have keys and kinds but no provider: their keys are unknown to the registry.
    EXPECT_EQ(Zabbix::GetMetricName(20), "gw.source.status");
    EXPECT_EQ(Zabbix::GetMetricKind(20), Zabbix::MetricKind::Max);
    EXPECT_EQ(Zabbix::GetMetricName(28), "gw.addr.source");
    EXPECT_EQ(Zabbix::GetMetricKind(28), Zabbix::MetricKind::Sum);
    EXPECT_EQ(Zabbix::GetMetricName(33), "gw.db.messages");
    EXPECT_EQ(Zabbix::GetMetricKind(33), Zabbix::MetricKind::First);
    EXPECT_EQ(Zabbix::GetMetricName(34), "");
    EXPECT_EQ(Zabbix::GetMetricKind(34), Zabbix::MetricKind::Unknown);
    std::string answer;
    EXPECT_EQ(Zabbix::CZbxMetricProviderManager::Instance().Answer("gw.source.status", answer),
              Zabbix::CZbxMetricProviderManager::Outcome::UnknownKey);
}

TEST(MetricResolvers, NewestProviderOfANameAnswersItUntilItGoes)
{
    // Held by pointers because the test must choose which provider goes first; plain locals would
    // only ever be destroyed in reverse order of their making.
    auto old = std::make_unique<ScriptedProvider>("A", 1, 10, "", Zabbix::TextSet{});
    EXPECT_EQ(Value("gw.pipes.cnt[A]"), "1");
    // Made to replace the old one before that goes, as a portal manager made anew.
    auto replacement = std::make_unique<ScriptedProvider>("A", 2, 20, "", Zabbix::TextSet{});
    EXPECT_EQ(Value("gw.pipes.cnt[A]"), "2");
    EXPECT_EQ(Value("gw.data.connect.time[A]"), "20");
    old.reset();
    // A provider that leaves withdraws only itself. The name it shared stays with the newer
    // provider, so the answer is still 2.
    EXPECT_EQ(Value("gw.pipes.cnt[A]"), "2");
    // The other order: the newest goes first, and the one before it answers again.
    old = std::make_unique<ScriptedProvider>("A", 3, 30, "", Zabbix::TextSet{});
    EXPECT_EQ(Value("gw.pipes.cnt[A]"), "3");
    old.reset();
    EXPECT_EQ(Value("gw.pipes.cnt[A]"), "2");
    replacement.reset();
    std::string answer;
    // With the last holder of the name gone, the query fails instead of repeating an old value.
    EXPECT_FALSE(Zabbix::CZbxMetricProviderManager::Instance().GetValue("gw.pipes.cnt[A]", answer));
}

TEST(MetricResolvers, CombineProvidersByKindOrAnswerOneByName)
{
    const ScriptedProvider a("A", 2, 90, "localhost:7001", {"X", "Y"});
    const ScriptedProvider b("B", 0, 0, "srvb:7002", {"Y", "Z"});
    // Counts are added: 2 + 0 = 2.
    EXPECT_EQ(Value("gw.pipes.cnt"), "2");
    EXPECT_EQ(Value("gw.pipes.cnt[B]"), "0");
    // The smallest value wins, and zero counts as a real value: of 90 and 0 the answer is 0.
    EXPECT_EQ(Value("gw.data.connect.time"), "0");
    EXPECT_EQ(Value("gw.data.connect.time[A]"), "90");
    EXPECT_EQ(Value("gw.addr.dest"), "localhost:7001,srvb:7002");
    // Sets are merged, so Y, which both providers give, appears once.
    EXPECT_EQ(Value("gw.classes.data"), "X,Y,Z");
    EXPECT_EQ(Value("gw.classes.data[B]"), "Y,Z");

    std::string answer;
    EXPECT_FALSE(Zabbix::CZbxMetricProviderManager::Instance().GetValue("gw.pipes.cnt[C]", answer));
    EXPECT_FALSE(Zabbix::CZbxMetricProviderManager::Instance().GetValue("gw.nothing", answer));
    // For an unknown key the answer carries the error text, with the key as it was asked.
    EXPECT_EQ(answer, "Unexpected metric ID [gw.nothing]");
}

TEST(MetricKeys, SplitAtTheFirstBracketsOnly)
{
    struct Case
    {
        const char* key;
        bool split;
        const char* name;
        const char* parameter;
    };
    // The name ends at the first opening bracket and the parameter at the first closing one after
    // it, so [a]b] gives a and trailing text is ignored. Empty brackets still count as a split; a
    // missing or misplaced closing bracket does not.
    const Case cases[] = {
        {"gw.pipes.cnt[main]", true, "gw.pipes.cnt", "main"},
        {"gw.pipes.cnt[main]xyz", true, "gw.pipes.cnt", "main"},
        {"gw.pipes.cnt[]", true, "gw.pipes.cnt", ""},
        {"gw.pipes.cnt[a]b]", true, "gw.pipes.cnt", "a"},
        {"gw.pipes.cnt[main", false, "-", "-"},
        {"gw.pipes.cnt[", false, "-", "-"},
        {"gw.pipes.cnt", false, "-", "-"},
        {"]gw[", false, "-", "-"},
    };
    for (const Case& c : cases)
    {
        // The marks show whether the outputs were touched: when a key does not split, both must
        // still be "-".
        std::string name = "-";
        std::string parameter = "-";
        EXPECT_EQ(Zabbix::SplitMetricKey(c.key, name, parameter), c.split) << c.key;
        EXPECT_EQ(name, c.name) << c.key;
        EXPECT_EQ(parameter, c.parameter) << c.key;
    }
}

TEST(MetricResolvers, KeyFormsReachTheirProviders)
{
    const ScriptedProvider a("A", 2, 1, "", {});
    const ScriptedProvider b("B", 5, 1, "", {});
    // Empty brackets name no provider, so the values are combined as for the bare key: 2 + 5 = 7.
    EXPECT_EQ(Value("gw.pipes.cnt[]"), "7");
    EXPECT_EQ(Value("gw.pipes.cnt[A]trailing"), "2");
    using Outcome = Zabbix::CZbxMetricProviderManager::Outcome;
    std::string answer;
    // Without the closing bracket the key does not split, so the whole text is looked up as a name
    // and is unknown.
    EXPECT_EQ(Zabbix::CZbxMetricProviderManager::Instance().Answer("gw.pipes.cnt[A", answer),
              Outcome::UnknownKey);
    EXPECT_EQ(answer, "Unexpected metric ID [gw.pipes.cnt[A]");
    // Here the key is known but no provider is called Z. That is a different outcome, and the
    // error text left from the query before must be cleared.
    EXPECT_EQ(Zabbix::CZbxMetricProviderManager::Instance().Answer("gw.pipes.cnt[Z]", answer),
              Outcome::NotAnswered);
    EXPECT_EQ(answer, "");
}

TEST(MetricResolvers, SeparatorOfTheAgentJoinsLists)
{
    const ScriptedProvider a("A", 1, 1, "a:1", {"X"});
    const ScriptedProvider b("B", 1, 1, "b:2", {"W"});
    // The separator is shared by the whole program. Both answers are taken first and the comma is
    // put back at once, because other tests expect it.
    Zabbix::SetSeparator(";");
    const std::string list = Value("gw.addr.dest");
    const std::string set = Value("gw.classes.data");
    Zabbix::SetSeparator(",");
    EXPECT_EQ(list, "a:1;b:2");
    // The set comes out sorted, not in the order of the providers: W from the second one stands
    // before X from the first.
    EXPECT_EQ(set, "W;X");
}

TEST(MetricResolvers, ProviderGoneIsNoLongerAsked)
{
    {
        // The inner scope ends the provider's life before the queries below.
        const ScriptedProvider a("A", 3, 1, "a:1", {});
        EXPECT_EQ(Value("gw.pipes.cnt"), "3");
    }
    std::string answer;
    EXPECT_FALSE(Zabbix::CZbxMetricProviderManager::Instance().GetValue("gw.pipes.cnt", answer));
    EXPECT_FALSE(Zabbix::CZbxMetricProviderManager::Instance().GetValue("gw.pipes.cnt[A]", answer));
    EXPECT_TRUE(Zabbix::CZbxMetricProviderManager::Instance().GetProviders(8).empty());
}

TEST(MetricResolvers, SignedSumWrapsInsteadOfOverflowing)
{
    // 2147483647 + 1 has to come out as -2147483648. Plain signed addition would be undefined
    // behaviour here, so the sum must wrap by design.
    const ScriptedProvider a("A", INT32_MAX, 1, "", {});
    const ScriptedProvider b("B", 1, 1, "", {});
    EXPECT_EQ(Value("gw.pipes.cnt"), std::to_string(INT32_MIN));
}

TEST(RecentMessages, SameTextKeptOnceAndQueryEmptiesTheList)
{
    const testsupport::LogWatch log;
    const Reporter reporter; // the first logger makes the list
    Value("gw.messages");    // empties what earlier tests left
    reporter.Report("first failure");
    reporter.Report("first failure");
    reporter.Report("second failure");
    // Posted straight to the diagnostics log: never in the list.
    CSyslog::Submit(
        AppendSyslogParam(NewSyslogError(Syslog::Error::ErrorFreeText, g_Syslog), "direct report"), g_Syslog);

    // The whole answer must match, not a part of it: a third entry or a separator at the end would
    // fail the test.
    const std::string stamp = R"(\d\d:\d\d:\d\d)";
    EXPECT_TRUE(std::regex_match(Value("gw.messages"), std::regex(stamp + R"( \[ERROR\] first failure,)" +
                                                                  stamp + R"( \[ERROR\] second failure)")));
    EXPECT_EQ(Value("gw.messages"), "");

    // Reading also forgets which texts were seen, so a text reported before is accepted again.
    reporter.Report("first failure");
    EXPECT_TRUE(std::regex_match(Value("gw.messages"), std::regex(stamp + R"( \[ERROR\] first failure)")));

    // Every report reached the diagnostics log, the repeated ones too.
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] first failure"), 3);
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] direct report"), 1);
}

TEST(RecentMessages, LongTextIsCutToOneLineAndEqualTextsNeedEqualBytes)
{
    Zabbix::CZbxMessages list;
    const Library::Utils::CDateTime at(1700000000);
    EXPECT_TRUE(list.Add(at, std::string(2100, 'x')));
    EXPECT_TRUE(list.Add(at, "short"));
    // Both calls pass the same time and text, and the refused repeat is reported by the return
    // value.
    EXPECT_FALSE(list.Add(at, "short"));
    std::string all;
    list.TakeAll(all, "\n");
    const std::size_t cut = all.find("\n");
    // The first line starts at position 0, so the place of the separator is its length. The limit
    // therefore covers the time and the space as well as the text.
    EXPECT_EQ(cut, Zabbix::CZbxMessages::kMaxLine);
    EXPECT_EQ(all.substr(8, 1), " ");
    // Time, space and "short" make 8 + 1 + 5 = 14 characters, with no separator after the last
    // line.
    EXPECT_EQ(all.substr(cut + 1).size(), 8u + 1u + 5u);
    EXPECT_EQ(Zabbix::CZbxMessages::Hash(""), 14695981039346656037ull);
    EXPECT_EQ(Zabbix::CZbxMessages::Hash("a"), 0xaf63dc4c8601ec8cull);
}

TEST(RecentMessages, ListKeepsTheNewestWhenFull)
{
    Zabbix::CZbxMessages list;
    const Library::Utils::CDateTime at(1700000000);
    // The loop runs one past the limit, from m0 to m1000. Each text differs, since a repeat would
    // be refused and the list would never overflow.
    for (std::size_t i = 0; i <= Zabbix::CZbxMessages::kMaxMessages; ++i)
        EXPECT_TRUE(list.Add(at, "m" + std::to_string(i)));
    // The notice about dropped messages is not counted as an entry; it only shows up in the text
    // that is read.
    EXPECT_EQ(list.Count(), Zabbix::CZbxMessages::kMaxMessages);
    std::string all;
    list.TakeAll(all, "|");
    EXPECT_EQ(all.find(" m0|"), std::string::npos);
    // The one pushed out is counted, first, so that the reader knows what it missed.
    EXPECT_EQ(all.find(" " + Zabbix::CZbxMessages::DroppedText(1) + "|"), 8u) << all.substr(0, 200);
    EXPECT_EQ(Zabbix::CZbxMessages::DroppedText(1),
              "[ZBX] 1 older message(s) were dropped: at most 1000 are kept between two reads.");
    // The newest message must end the answer: " m1000" is 2 + 4 = 6 characters long, so it starts
    // 6 before the end.
    EXPECT_EQ(all.rfind(" m" + std::to_string(Zabbix::CZbxMessages::kMaxMessages)),
              all.size() - 2 - std::to_string(Zabbix::CZbxMessages::kMaxMessages).size());
    EXPECT_EQ(list.Count(), 0u);
    // The count goes with the answer that gave it.
    EXPECT_TRUE(list.Add(at, "next"));
    list.TakeAll(all, "|");
    EXPECT_EQ(all.find("dropped"), std::string::npos) << all;
}

TEST(RecentMessages, MessageTheDiagnosticsLogMutesIsKeptWithItsParameters)
{
    // A log whose Info level is switched off: its messages are muted when they are made.
    const testsupport::TempDir dir("muted");
    // The empty urgency for Info is what mutes that level; the mask of 0 checked below confirms
    // that the setting was read.
    testsupport::IniText()
        .Section("Files")
        .Key("LogFileName", dir / "muted.log")
        .Key("InfoMsgUrgency", "")
        .WriteTo(dir, "muted.ini");
    // The directory override is global, so the old one is kept and put back once the log has read
    // its settings.
    const std::string previous = Library::FileUtils::GetModuleDirectory();
    Library::FileUtils::SetModuleDirectoryOverride(dir.Path());
    CSyslog muted;
    ASSERT_TRUE(muted.Init(nullptr, "muted", "Files", ""));
    Library::FileUtils::SetModuleDirectoryOverride(previous);
    ASSERT_EQ(muted.GetUrgencyMask(SyslogLevel::Info), 0u);

    const testsupport::LogWatch log;
    const Reporter reporter;
    Value("gw.messages");
    SyslogDataPtr message = NewSyslogInfo(Syslog::Info::InfoThreadStarted, muted);
    // Without a message that is really disabled, the rest of the test would prove nothing.
    ASSERT_TRUE(message->IsDisabled());
    // The message is handed over by move and must not be used afterwards. Its parameter is added
    // while it is already muted, and must still appear in the list.
    reporter.Log(AppendSyslogParam(std::move(message), "Muted poller"));
    EXPECT_TRUE(std::regex_match(Value("gw.messages"),
                                 std::regex(R"(\d\d:\d\d:\d\d Thread Muted poller has been started\.)")));
    // The diagnostics log still drops it.
    EXPECT_EQ(testsupport::CountOf(log.Text(), "Muted poller"), 0);
}
} // namespace
