// The program's constant texts and the monitoring switch.

#include "Schemes/GlobalConstants.h"

#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>

namespace
{
TEST(GlobalConstantsTest, VersionAddressAndFrameHeader)
{
    EXPECT_EQ(TS::KernelVersion, "13.0.0");
    // Ties the version text to the version number, so that changing one without the other fails.
    EXPECT_EQ(TS::KernelVersion, Library::Utils::VersionToString(TS::KernelVersionNumber));
    // constexpr makes the compiler run FormatVersion, so it must stay usable in constant
    // expressions. The parts 255, 10 and 9 cover three, two and one digit; the result must equal
    // what the library formatter gives at run time.
    constexpr TS::Detail::VersionText wide = TS::Detail::FormatVersion({255, 10, 9});
    EXPECT_EQ(std::string_view(wide.text, wide.size), Library::Utils::VersionToString({255, 10, 9}));
    EXPECT_EQ(TS::AnyAddress, "0.0.0.0");
    // The header holds raw bytes and ends in 0x01, so both strings are built with an explicit
    // length instead of relying on a terminator.
    EXPECT_EQ(std::string(Zabbix::FrameHeader, Zabbix::FrameHeaderLength),
              std::string("\x5A\x42\x58\x44\x01", 5));
    EXPECT_EQ(TS::KernelProductName, "Tarvex");
}

// Every group keeps its count and order, and no group names a word twice.
TEST(GlobalConstantsTest, GroupsAreCompleteAndDistinct)
{
    struct Group
    {
        const char* name;
        std::span<const std::string_view> words;
        std::size_t count;
        std::string_view first;
        std::string_view last;
    };
    // Adding, removing or moving a word at either end of a group means updating its row here. The
    // count also catches a constant that was left out of All.
    const Group groups[] = {
        {"CommandWords", TS::CommandWords::All, 12, "install", "new"},
        {"SettingsWords", TS::SettingsWords::All, 4, "Files", "Transaction"},
        {"ClientParSchemeWords", TS::ClientParSchemeWords::All, 5, "Parameters", "Advanced"},
        {"FutLimits", TS::Kestrin::FutLimitsCsvColumns::All, 21, "TRDACCID", "VARMARGIN"},
        {"FutPositions", TS::Kestrin::FutPositionsCsvColumns::All, 18, "TRDACCID", "VARMARGIN"},
        {"Securities", TS::Kestrin::SecuritiesCsvColumns::All, 45, "ACCRUEDINT", "VOLATILITY"},
        {"PriceRanges", TS::Kestrin::PriceRangesCsvColumns::All, 15, "CHANGE_TIME", "RCRUB"},
    };
    for (const Group& g : groups)
    {
        SCOPED_TRACE(g.name);
        // Must stop the test on a mismatch: front() and back() below are undefined on an empty
        // span.
        ASSERT_EQ(g.words.size(), g.count);
        EXPECT_EQ(g.words.front(), g.first);
        EXPECT_EQ(g.words.back(), g.last);
        // A set keeps one copy of equal words, so its size matches the count only when no word
        // repeats. The comparison is by exact case.
        EXPECT_EQ(std::set<std::string_view>(g.words.begin(), g.words.end()).size(), g.count);
    }
    // The constant is named after its value.
    EXPECT_EQ(TS::Kestrin::FutLimitsCsvColumns::CBPLUSED_FOR_POSITIONS, "CBPLUSED_FOR_POSITIONS");
    EXPECT_EQ(TS::Kestrin::SecuritiesCsvColumns::PREVPRICE, "PREVPRICE");
    EXPECT_EQ(TS::CommandWords::FromVersion, "fromversion");
    // Verbs are compared ignoring case by their users.
    EXPECT_TRUE(Library::Utils::EqualsNoCase("ROLLOUT", std::string(TS::CommandWords::Rollout)));
    EXPECT_EQ(TS::Kestrin::UpdaterWords::RzDll, "rz.dll");
}

TEST(GlobalConstantsTest, MonitoringSwitch)
{
    testsupport::TempDir dir("zbx");
    struct Case
    {
        const char* file;
        std::string text;
        bool enabled;
    };
    // Any of the values "1" and "2" switches monitoring on. A missing key, or the right key in
    // another section, reads as off, not as an error.
    const Case cases[] = {
        {"on.ini", testsupport::IniText().Section("ZBX").Key("Enabled", "1").Text(), true},
        {"two.ini", testsupport::IniText().Section("ZBX").Key("Enabled", "2").Text(), true},
        {"off.ini", testsupport::IniText().Section("ZBX").Key("Enabled", "0").Text(), false},
        {"nokey.ini", testsupport::IniText().Section("ZBX").Key("Port", "10050").Text(), false},
        {"other.ini", testsupport::IniText().Section("General").Key("Enabled", "1").Text(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zabbix::ReadEnabledSetting(dir.Write(c.file, c.text)), c.enabled) << c.file;
    // A file that does not exist also answers false, without throwing.
    EXPECT_FALSE(Zabbix::ReadEnabledSetting(dir / "missing.ini"));
}
} // namespace
