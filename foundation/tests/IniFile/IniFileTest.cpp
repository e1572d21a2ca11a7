/*
 * Checks how CIniFile reads, writes and waits for settings files, using real files in temporary
 * folders. The IniFileTest cases run twice, once with "\n" and once with "\r\n" line ends, and
 * take their relative names from a module directory override that SetUp sets and TearDown clears.
 * The other suites create their own folder and pass full paths. Writes are judged by the raw bytes
 * left on disk, log messages by counting them in the text of a LogWatch, and waits by counting
 * calls to a callback that stands in for sleeping. A test that injects a file fault clears it
 * again before anything else depends on the file system.
 */
#include "foundation/IniFile/IniFile.h"
#include "common/SettingsFileLimit.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/SettingsFileCheck.h"
#include "platform/FileFaults.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Library::Ini::CIniFile;
using Library::Utils::CNullableValue;

namespace
{
// The variable exists so that the registration runs during static initialisation, before the first
// test starts. GoogleTest owns the environment from then on, so it must not be deleted here.
const auto* const globalLog = ::testing::AddGlobalTestEnvironment(new testsupport::LogCapture::Environment);

// Writes the fixtures with the line end of the parameter ("\n" in the texts below stands for it).
class IniFileTest : public ::testing::TestWithParam<const char*>
{
protected:
    // Lets a test name a file without its folder: "no-such.ini" and "w.ini" below resolve into the
    // temporary folder of the running test.
    void SetUp() override { Library::FileUtils::SetModuleDirectoryOverride(dir.Path()); }
    void TearDown() override { Library::FileUtils::SetModuleDirectoryOverride(""); }

    // Replaces each '\n' by the line end of the parameter and copies other characters as they are.
    // A text that already holds "\r\n" would come out as "\r\r\n" in the CrLf run, so bytes read
    // back from disk must not go through here again.
    std::string WithEol(const std::string& text) const
    {
        std::string out;
        for (char c : text)
            if (c == '\n')
                out += GetParam();
            else
                out += c;
        return out;
    }
    // Returns the path, ready for the CIniFile constructor. A second call with the same name
    // changes the file behind the back of an object already using it, which the hold test relies
    // on.
    std::string Write(const std::string& name, const std::string& text) const
    {
        return dir.Write(name, WithEol(text));
    }

    // GoogleTest builds a new fixture object for each test, so no test finds files of another one
    // here.
    testsupport::TempDir dir;
};

// Has to stay above Settings: objects of one source file are initialised in the order of their
// definitions, and Settings copies this text while it is being built.
const std::string LongValue(200, 'v');

// The order of the lines matters. "orphan" must precede the first section, "Dup=first" must
// precede "Dup=second", and "[general]" must follow "[General]", because the tests expect the
// first of equal names to win. The high bytes are raw code page 1251 letters, in lower case here
// so that a lookup in upper case tests the folding.
const std::string Settings = "; settings of the gate\n"
                             "orphan=before any section\n"
                             "[General]\n"
                             "  Name = Gate One  \n"
                             "Quoted=\"  spaced  \"\n"
                             "Single='x'\n"
                             "Unbalanced=\"abc\n"
                             "Lonely=\"\n"
                             "Empty=\n"
                             "NoEquals\n"
                             ";Commented=1\n"
                             "Hash=#off\n"
                             "Dup=first\n"
                             "Dup=second\n"
                             "Equation=x=y\n"
                             "Long=" +
                             LongValue +
                             "\n"
                             "\n"
                             "[ Spaced ]\n"
                             "k=v\n"
                             "[general]\n"
                             "Extra=in the duplicate\n"
                             "[\xE0\xE1\xE2]\n"     // а б в in code page 1251
                             "\xE3\xE4=cyrillic\n"; // г д
} // namespace

// A test name may hold letters, digits and underscores only, so the line end itself cannot serve
// as the suffix. The first character is enough to tell the two apart.
INSTANTIATE_TEST_SUITE_P(LineEnds, IniFileTest, ::testing::Values("\n", "\r\n"),
                         [](const auto& info) { return std::string(info.param[0] == '\r' ? "CrLf" : "Lf"); });

// Pins the rules of a single read: names are trimmed and compared without regard to case, Cyrillic
// included, and a value loses its outer blanks and then one matching pair of quotes. Blanks inside
// the quotes survive, and a quote without a partner stays part of the value.
TEST_P(IniFileTest, ReadsValuesAsWindowsDoes)
{
    CIniFile ini(Write("gate.ini", Settings));
    // The default "d" equals no value in the file, so each row shows whether the key was found.
    // "Empty=" is found and gives "", while "NoEquals" has no '=' and therefore counts as missing
    // and gives "d".
    const struct
    {
        const char* section;
        const char* key;
        const char* defaultValue;
        std::string expected;
    } cases[] = {
        {"General", "Name", "d", "Gate One"},
        {"GENERAL", "name", "d", "Gate One"},
        {" General ", " Name ", "d", "Gate One"},
        {"General", "Quoted", "d", "  spaced  "},
        {"General", "Single", "d", "x"},
        {"General", "Unbalanced", "d", "\"abc"},
        {"General", "Lonely", "d", "\""},
        {"General", "Empty", "d", ""},
        {"General", "NoEquals", "d", "d"},
        {"General", "Commented", "d", "d"},
        {"General", ";Commented", "d", "d"},
        {"General", "Dup", "d", "first"},
        {"General", "Equation", "d", "x=y"},
        {"General", "Long", "d", LongValue},
        {"General", "Extra", "d", "d"},     // only the first of two equal sections counts
        {"General", "Missing", "d  ", "d"}, // the default loses its trailing blanks
        {"General", "orphan", "d", "d"},
        {"Spaced", "k", "d", "v"},
        {"Nowhere", "k", "", ""},
        {"\xC0\xC1\xC2", "\xC3\xC4", "d", "cyrillic"}, // А Б В, Г Д
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.GetString(c.section, c.key, c.defaultValue), c.expected) << c.section << "." << c.key;

    // A value that begins with '#', as in "Hash=#off", counts as commented out. A missing key does
    // not.
    EXPECT_TRUE(ini.IsValueCommented("General", "Hash"));
    EXPECT_FALSE(ini.IsValueCommented("General", "Name"));
    EXPECT_FALSE(ini.IsValueCommented("General", "Missing"));
}

// Held contents answer every read as the file does: the same values, sections and names, found through
// the index of first sections (duplicates, folded and blank-padded names, a byte order mark).
TEST_P(IniFileTest, HeldContentsAnswerAsTheFileDoes)
{
    // The byte order mark stands directly before "[Lead]", so an index that kept it would lose
    // that section. The tail adds a duplicate that differs in case, "[S]" and "[s]", and a last
    // section without keys.
    const std::string path = Write("held.ini", "\xEF\xBB\xBF[Lead]\nx=1\n" + Settings +
                                                   "[S]\na=1\nb\n c = x=y \n[s]\nd=dup\n[Empty]\n");
    // The unheld object serves as the reference: the loops compare the two objects rather than
    // listing expected values, so a new section or key can be added to the arrays without working
    // out its result.
    CIniFile plain(path);
    CIniFile held(path);
    held.HoldContents();
    const char* const sections[] = {"Lead", "General", "GENERAL", " General ",    "Spaced", "S",
                                    "s",    "Empty",   "Nowhere", "\xC0\xC1\xC2", "",       "orphan"};
    // Each key is tried in each section, so most pairs are misses. These matter as much as the
    // hits: "d" exists only in the second "[s]" and must not be found through the first.
    const char* const keys[] = {"x", "Name", " name ", "Quoted", "NoEquals", "Dup",      "Extra",  "Long",
                                "k", "a",    "b",      "c",      "d",        "\xC3\xC4", "orphan", "Missing"};
    for (const char* section : sections)
    {
        EXPECT_EQ(held.GetSection(section), plain.GetSection(section)) << section;
        // The default carries a trailing blank so that the trimming of defaults is compared too,
        // not only the values found.
        for (const char* key : keys)
            EXPECT_EQ(held.GetString(section, key, "d "), plain.GetString(section, key, "d "))
                << section << "." << key;
    }
    EXPECT_EQ(held.GetSectionNames(), plain.GetSectionNames());
    // The comparisons above would also pass if both objects failed to read anything. This fixed
    // value rules that out, and shows that the first section is found behind the byte order mark.
    EXPECT_EQ(held.GetString("Lead", "x", ""), "1");
}

// A held copy is not the file: a change by another writer shows once it is released; a write through
// the holding object lets it go at once.
TEST_P(IniFileTest, HeldContentsLastUntilReleasedOrWritten)
{
    CIniFile ini(Write("hold.ini", "[S]\nk=1\n"));
    ini.HoldContents();
    // Rewrites the file without going through ini, as another program would, so the held copy
    // still says k=1 while the file says k=2.
    Write("hold.ini", "[S]\nk=2\n");
    EXPECT_EQ(ini.GetString("S", "k", ""), "1");
    ini.ReleaseContents();
    EXPECT_EQ(ini.GetString("S", "k", ""), "2");
    // The copy taken now has k=2 but no j. If the write below left it in place, the read of j
    // would give the empty default instead of "3".
    ini.HoldContents();
    ASSERT_TRUE(ini.SetString("S", "j", "3"));
    EXPECT_EQ(ini.GetString("S", "j", ""), "3");
    EXPECT_EQ(ini.GetSection("S"), (CIniFile::KeyValues{{"k", "2"}, {"j", "3"}}));
}

// The existence tests compare as EqualsNoCase does: Latin letters without regard to case, Cyrillic
// letters and blanks exactly, where the reads fold both and trim the names.
TEST_P(IniFileTest, ExistenceTestsCompareLikeEqualsNoCase)
{
    CIniFile ini(Write("gate.ini", Settings));
    const struct
    {
        const char* section;
        const char* key; // null: HasSection
        bool expected;
    } cases[] = {
        {"General", nullptr, true},          // as written
        {"GENERAL", nullptr, true},          // Latin case folded
        {"general", nullptr, true},          // Latin case folded
        {" General ", nullptr, false},       // blanks are not trimmed
        {"General ", nullptr, false},        // blanks are not trimmed
        {"Spaced", nullptr, true},           // the name of "[ Spaced ]" as the file gives it
        {" Spaced ", nullptr, false},        // blanks are not trimmed
        {"\xE0\xE1\xE2", nullptr, true},     // а б в as written
        {"\xC0\xC1\xC2", nullptr, false},    // А Б В: Cyrillic case is not folded
        {"General", "Name", true},           // as the file gives it
        {"General", "NAME", true},           // Latin case folded
        {"General", " Name ", false},        // blanks are not trimmed
        {"General", "Name ", false},         // blanks are not trimmed
        {"General", "NoEquals", true},       // listed though it has no '='
        {"\xE0\xE1\xE2", "\xE3\xE4", true},  // г д as written
        {"\xE0\xE1\xE2", "\xC3\xC4", false}, // Г Д: Cyrillic case is not folded
    };
    for (const auto& c : cases)
    {
        // A null key selects the section test, so one table serves both functions.
        const bool found = c.key == nullptr ? ini.HasSection(c.section) : ini.HasKey(c.section, c.key);
        // The key is replaced by "" in the message because streaming a null character pointer is
        // undefined behaviour.
        EXPECT_EQ(found, c.expected) << "[" << c.section << "] " << (c.key ? c.key : "");
    }
}

// Number parsing reads a leading number and ignores what follows it: "12abc" gives 12, and "abc",
// having no digits, gives 0. The default applies only to a missing key or an empty value, not to
// text that is no number.
TEST_P(IniFileTest, ReadsIntegers)
{
    CIniFile ini(Write("n.ini", "[N]\n"
                                "Plain=42\n"
                                "Negative=-3\n"
                                "Plus=+7\n"
                                "Hex=0x1F\n"
                                "Octal=0o17\n"
                                "Binary=0b101\n"
                                "Trailing=12abc\n"
                                "Text=abc\n"
                                "Empty=\n"
                                "Quoted=\"5\"\n"
                                "Wraps=4294967297\n"
                                "Zero=0\n"
                                "Big=-9000000000\n"
                                "Max=9223372036854775807\n"
                                "Over=99999999999999999999\n"
                                "Under=-99999999999999999999\n"
                                "Min=-9223372036854775808\n"));
    // The 32-bit read wraps instead of failing: -3 becomes 4294967296 - 3 = 0xFFFFFFFD, and
    // 4294967297 becomes 1. The default 77 is no value in the file, so the 0 for "Text" cannot be
    // mistaken for it.
    const struct
    {
        const char* key;
        uint32_t expected;
    } ints[] = {
        {"Plain", 42},    {"Negative", 0xFFFFFFFDu},
        {"Plus", 7},      {"Hex", 31},
        {"Octal", 15},    {"Binary", 5},
        {"Trailing", 12}, {"Text", 0},
        {"Empty", 77},    {"Quoted", 5},
        {"Wraps", 1},     {"Zero", 0},
        {"Missing", 77},
    };
    for (const auto& c : ints)
        EXPECT_EQ(ini.GetInt("N", c.key, 77), c.expected) << c.key;
    EXPECT_EQ(static_cast<int32_t>(ini.GetInt("N", "Negative", 0)), -3); // how signed settings read it
    // The default goes through the same conversion as a value, so -1 comes back as 0xFFFFFFFF.
    EXPECT_EQ(ini.GetInt("Nowhere", "Plain", -1), 0xFFFFFFFFu);

    // A bool is the integer compared with zero. "Text" therefore reads as 0 and gives false
    // although the default is true; the default counts only where the key is missing.
    EXPECT_TRUE(ini.GetBool("N", "Plain", false));
    EXPECT_FALSE(ini.GetBool("N", "Zero", true));
    EXPECT_FALSE(ini.GetBool("N", "Text", true));
    EXPECT_TRUE(ini.GetBool("N", "Missing", true));
    EXPECT_FALSE(ini.GetBool("N", "Missing", false));

    // -9000000000 lies far below the 32-bit minimum of -2147483648, so it would not survive a
    // detour through GetInt.
    EXPECT_EQ(ini.GetInt64("N", "Big", 1), -9000000000LL);
    EXPECT_EQ(ini.GetInt64("N", "Trailing", 1), 12);
    EXPECT_EQ(ini.GetInt64("N", "Text", 1), 0);
    EXPECT_EQ(ini.GetInt64("N", "Empty", 1), 1);
    EXPECT_EQ(ini.GetInt64("N", "Missing", -5), -5);
    EXPECT_EQ(ini.GetInt64("N", "Min", 1), INT64_MIN);
    // Unlike the 32-bit read, this one raises an error at its limits. INT64_MIN above is still
    // returned, while INT64_MAX is refused together with the two values that do not fit, so
    // callers cannot store that one number.
    for (const char* key : {"Max", "Over", "Under"})
    {
        try
        {
            ini.GetInt64("N", key, 0);
            ADD_FAILURE() << key << ": no error raised";
        }
        catch (const std::out_of_range& e)
        {
            // The message of the exception is the bare text of the setting, without section or
            // key. A caller that reports the error has to add those itself.
            EXPECT_EQ(e.what(), ini.GetString("N", key, "")) << key;
        }
    }
}

// A validator answers with a value to put in place of the setting, or with an empty CNullableValue
// to accept it. GetIntChecked applies that answer, and its last argument decides whether an
// override is logged.
TEST_P(IniFileTest, ValidatedIntegersReportAnOverride)
{
    CIniFile ini(Write("v.ini", "[Zabbix]\nRetryPeriod=0\nOther=5\n"));
    const CIniFile::Validator zeroTo120 = [](uint32_t v)
    { return v == 0 ? CNullableValue<uint32_t>(120u) : CNullableValue<uint32_t>(); };
    // Answers with the value it was given. This is an override in form only, and must not be
    // logged as one.
    const CIniFile::Validator same = [](uint32_t v) { return CNullableValue<uint32_t>(v); };

    const std::string warning =
        "[WARNING] Setting 'Zabbix.RetryPeriod' is explicit set to '0' but was forcibly "
        "overriden to '120'.";
    {
        // The inner block ends this watch before the next one starts, so the warning provoked here
        // is not part of the text that must be empty at the end of the test.
        const testsupport::LogWatch log;
        EXPECT_EQ(ini.GetIntChecked("Zabbix", "RetryPeriod", 7, zeroTo120, true), 120u);
        const std::string text = log.Text();
        // With "): " in front, the message must begin right after the log prefix. The second count
        // shows that no other record with the <W> mark was written beside it.
        EXPECT_EQ(testsupport::CountOf(text, "): " + warning), 1) << text;
        EXPECT_EQ(testsupport::CountOf(text, "><W>("), 1) << text;
    }
    // None of the calls below may log: a value the validator accepts, an override with reporting
    // off, an "override" to the same value, and no validator at all. The "Missing" case shows that
    // the default is validated too, since its 0 becomes 120.
    const testsupport::LogWatch log;
    EXPECT_EQ(ini.GetIntChecked("Zabbix", "Other", 7, zeroTo120, true), 5u);
    EXPECT_EQ(ini.GetIntChecked("Zabbix", "RetryPeriod", 7, zeroTo120, false), 120u);
    EXPECT_EQ(ini.GetIntChecked("Zabbix", "RetryPeriod", 7, same, true), 0u);
    EXPECT_EQ(ini.GetIntChecked("Zabbix", "RetryPeriod", 7, nullptr, true), 0u);
    EXPECT_EQ(ini.GetIntChecked("Zabbix", "Missing", 0, zeroTo120, false), 120u);
    EXPECT_EQ(log.Text(), "");
}

TEST_P(IniFileTest, SectionsAndTheirKeys)
{
    CIniFile ini(Write("s.ini", "[S]\n"
                                "a=1\n"
                                "; a comment\n"
                                "\n"
                                "b\n"
                                " c = x=y \n"
                                "q=\"quoted\"\n"
                                "[PT_Connect_Main]\n"
                                "[pt_connect_2]\n"
                                "[main_pt_connect_]\n"
                                "[mserange_12]\n"
                                "[MSERange_255]\n"
                                "[MSERange_256]\n"
                                "[MSERange_012]\n"
                                "[MSERange_12a]\n"
                                "[MSERange_]\n"));
    // A whole section keeps more of the raw text than GetString does: the quotes around "quoted"
    // stay, and "b", which has no '=', is listed with an empty value. Comment lines and blank
    // lines are left out.
    const CIniFile::KeyValues expected{{"a", "1"}, {"b", ""}, {"c", "x=y"}, {"q", "\"quoted\""}};
    EXPECT_EQ(ini.GetSection("S"), expected);
    EXPECT_EQ(ini.GetSection("s"), expected);
    EXPECT_TRUE(ini.GetSection("Nowhere").empty());
    EXPECT_EQ(ini.GetSectionKeys("S"), (std::vector<std::string>{"a", "b", "c", "q"}));

    CIniFile::KeyValues visited;
    ini.ForEachKey("S", [&](const std::string& k, const std::string& v) { visited.emplace_back(k, v); });
    EXPECT_EQ(visited, expected);
    // A null callback is accepted and does nothing; for ForEachKeyWhile below it counts as a
    // complete walk and gives true.
    ini.ForEachKey("S", nullptr);

    int calls = 0;
    // The walk stops at the first false and passes it on. The callback sees "a" and then "b",
    // hence two calls, and "c" and "q" are never visited.
    EXPECT_FALSE(ini.ForEachKeyWhile("S",
                                     [&](const std::string& k, const std::string&)
                                     {
                                         ++calls;
                                         return k != "b";
                                     }));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(ini.ForEachKeyWhile("S", [](const std::string&, const std::string&) { return true; }));
    EXPECT_TRUE(ini.ForEachKeyWhile("S", nullptr));

    EXPECT_EQ(ini.GetSectionNames().size(), 10u);
    // The text must begin the name, without regard to case: "main_pt_connect_" contains it only at
    // the end and is left out. Names come back as spelled in the file and in its order.
    EXPECT_EQ(ini.FindSections("pt_connect_"), (std::vector<std::string>{"PT_Connect_Main", "pt_connect_2"}));
    // The pattern is applied to what follows the prefix and admits 0 to 255 without leading zeros.
    // Of the six range sections, "256", "012", "12a" and the empty rest fail, leaving 12 and 255.
    const std::string byte = "^([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])$";
    EXPECT_EQ(ini.FindSectionsRegex("MSERange_", byte),
              (std::vector<std::string>{"mserange_12", "MSERange_255"}));
    // Here the pattern must match the whole name, and case counts. A mere search would find
    // "ange_255" inside "MSERange_255", which is not in the result.
    EXPECT_EQ(ini.FindSectionsMatching("[a-z_]+[0-9]+"),
              (std::vector<std::string>{"pt_connect_2", "mserange_12"}));
    // A malformed pattern reaches the caller as an exception, not as an empty result, so patterns
    // that come from settings need a handler.
    EXPECT_THROW(ini.FindSectionsMatching("(["), std::regex_error);

    EXPECT_TRUE(ini.HasSection("s"));
    EXPECT_TRUE(ini.HasSection("PT_CONNECT_MAIN"));
    EXPECT_FALSE(ini.HasSection("pt_connect"));
    EXPECT_TRUE(ini.HasKey("S", "A"));
    EXPECT_TRUE(ini.HasKey("S", "b")); // listed though it has no '='
    EXPECT_FALSE(ini.HasKey("S", "a comment"));
    EXPECT_FALSE(ini.HasKey("Nowhere", "a"));
}

// Reading a missing file is no error: each read behaves as if the file were empty.
TEST_P(IniFileTest, AMissingFileGivesDefaults)
{
    CIniFile ini("no-such.ini");
    EXPECT_EQ(ini.Path(), dir / "no-such.ini");
    EXPECT_EQ(ini.GetString("S", "k", "def"), "def");
    EXPECT_EQ(ini.GetInt("S", "k", 9), 9u);
    EXPECT_TRUE(ini.GetSection("S").empty());
    EXPECT_TRUE(ini.GetSectionNames().empty());
    EXPECT_FALSE(ini.HasSection("S"));
    // Deleting from a missing file creates nothing.
    EXPECT_TRUE(ini.WriteValue("S", "k", CNullableValue<std::string>()));
    // An empty key asks for the removal of the whole section, an empty value for that of one key.
    // Both succeed when there is nothing to remove, and neither may create the file.
    EXPECT_TRUE(ini.WriteValue("S", CNullableValue<std::string>(), CNullableValue<std::string>()));
    EXPECT_FALSE(dir.Exists("no-such.ini"));
}

// Each case compares the complete file, so an edit that disturbs a comment, a blank line, the
// order or a line end fails even if the wanted value is right.
TEST_P(IniFileTest, WritesKeepEveryOtherLine)
{
    const std::string original = "; header comment\n"
                                 "[General]\n"
                                 "  Name = Old  ; not a comment\n"
                                 "Port=1\n"
                                 "\n"
                                 "[Files]\n"
                                 "LogDepth=3\n"
                                 "[general]\n"
                                 "Dup=1\n";
    CIniFile ini(Write("w.ini", original));
    const std::string before = dir.Read("w.ini");

    // A replaced line keeps its indent but loses the blanks around '=' and all of the old value,
    // including "; not a comment". A new key goes after the last key, before the blank line that
    // ends the section. Setting a value touches the first "[General]" only, whereas deleting or
    // emptying the section also reaches "[general]"; emptying keeps both headers.
    const struct
    {
        const char* what;
        std::function<bool(CIniFile&)> write;
        std::string expected;
    } cases[] = {
        {"replace a value", [](CIniFile& f) { return f.SetString("GENERAL", "name", "New"); },
         "; header comment\n[General]\n  Name=New\nPort=1\n\n[Files]\nLogDepth=3\n[general]\nDup=1\n"},
        {"add a key after the last one",
         [](CIniFile& f) { return f.SetUInt32("General", "Timeout", 4000000000u); },
         "; header comment\n[General]\n  Name = Old  ; not a comment\nPort=1\nTimeout=4000000000\n\n[Files]\n"
         "LogDepth=3\n[general]\nDup=1\n"},
        {"add a section", [](CIniFile& f) { return f.SetString("New", "k", "v"); },
         original + "[New]\nk=v\n"},
        {"clear a value", [](CIniFile& f) { return f.ClearValue("Files", "LogDepth"); },
         "; header comment\n[General]\n  Name = Old  ; not a "
         "comment\nPort=1\n\n[Files]\nLogDepth=\n[general]\n"
         "Dup=1\n"},
        {"delete a key",
         [](CIniFile& f) { return f.WriteValue("General", "Port", CNullableValue<std::string>()); },
         "; header comment\n[General]\n  Name = Old  ; not a "
         "comment\n\n[Files]\nLogDepth=3\n[general]\nDup=1\n"},
        {"delete a section and its duplicates",
         [](CIniFile& f) { return f.WriteValue("General", CNullableValue<std::string>(), "ignored"); },
         "; header comment\n[Files]\nLogDepth=3\n"},
        {"write through WriteValue", [](CIniFile& f) { return f.WriteValue("Files", "LogDepth", "5"); },
         "; header comment\n[General]\n  Name = Old  ; not a "
         "comment\nPort=1\n\n[Files]\nLogDepth=5\n[general]\n"
         "Dup=1\n"},
        {"empty a section", [&](CIniFile& f) { return f.WriteEmptySection("general", f.Path()); },
         "; header comment\n[General]\n[Files]\nLogDepth=3\n[general]\n"},
        {"empty a missing section", [&](CIniFile& f) { return f.WriteEmptySection("Extra", "w.ini"); },
         original + "[Extra]\n"},
        {"delete a missing key",
         [](CIniFile& f) { return f.WriteValue("Files", "Nope", CNullableValue<std::string>()); }, original},
    };
    for (const auto& c : cases)
    {
        // Restores the file from its raw bytes. They already have the line ends of the parameter,
        // so the fixture's Write, which converts, would double the "\r".
        dir.Write("w.ini", before);
        EXPECT_TRUE(c.write(ini)) << c.what;
        EXPECT_EQ(dir.Read("w.ini"), WithEol(c.expected)) << c.what;
    }

    // What was written reads back.
    dir.Write("w.ini", before);
    // Clearing differs from deleting: the key stays in the file with nothing after '=', so a later
    // read gives "" and not the default.
    ASSERT_TRUE(ini.ClearValue("General", "Port"));
    EXPECT_TRUE(ini.HasKey("General", "Port"));
    EXPECT_EQ(ini.GetString("General", "Port", "default"), "");
    // The blanks go in without quotes, and reading trims them. Outer blanks in a value are
    // therefore lost on a round trip.
    ASSERT_TRUE(ini.SetString("General", "Spaced", "  padded  "));
    EXPECT_EQ(ini.GetString("General", "Spaced", ""), "padded");
}

// The break missing after "x=1" has to be added before a new line, otherwise the result would be
// "x=1y=2". Added lines take the line end the file already uses.
TEST_P(IniFileTest, WritesIntoFilesWithoutAFinalLineBreak)
{
    CIniFile ini(dir.Write("t.ini", std::string("[A]") + GetParam() + "x=1"));
    ASSERT_TRUE(ini.SetString("A", "y", "2"));
    ASSERT_TRUE(ini.SetString("B", "z", "3"));
    EXPECT_EQ(dir.Read("t.ini"), WithEol("[A]\nx=1\ny=2\n[B]\nz=3\n"));
}

TEST_P(IniFileTest, ReadsPastAByteOrderMark)
{
    CIniFile ini(dir.Write("bom.ini", "\xEF\xBB\xBF[General]" + std::string(GetParam()) + "k=v"));
    EXPECT_EQ(ini.GetString("General", "k", ""), "v");
    ASSERT_TRUE(ini.SetString("General", "k", "w"));
    // Both the mark at the front and the missing break at the end survive: replacing the last line
    // adds none.
    EXPECT_EQ(dir.Read("bom.ini"), "\xEF\xBB\xBF[General]" + std::string(GetParam()) + "k=w");
}

// Text that would read back as something other than one key with one value is turned down with
// false, and the file stays as it was, byte for byte.
TEST_P(IniFileTest, RefusesWritesThatWouldChangeOtherLines)
{
    CIniFile ini(Write("r.ini", "[General]\nk=1\n"));
    const std::string before = dir.Read("r.ini");
    // Written as it is, this value would end its line and open a new section below it.
    EXPECT_FALSE(ini.SetString("General", "k", "1\r\n[Injected]"));
    EXPECT_FALSE(ini.SetString("General", "k", "1\nx=2"));
    // The length is given because a plain literal would end at the zero byte and pass as the
    // harmless value "a".
    EXPECT_FALSE(ini.SetString("General", "k", std::string("a\0b", 3)));
    // Each of these names would change its meaning on the next read: "a=b" with value 1 would
    // become key "a" with value "b=1", ";k" a comment and "[k]" a section header, while a blank
    // name is trimmed to nothing.
    EXPECT_FALSE(ini.SetString("General", "a=b", "1"));
    EXPECT_FALSE(ini.SetString("General", ";k", "1"));
    EXPECT_FALSE(ini.SetString("General", "[k]", "1"));
    EXPECT_FALSE(ini.SetString("General", " ", "1"));
    // The ']' would close the header early, so the section could not be found again under the name
    // it was written with.
    EXPECT_FALSE(ini.SetString("Gen]eral", "k", "1"));
    EXPECT_FALSE(ini.SetString("", "k", "1"));
    EXPECT_FALSE(ini.WriteValue("", CNullableValue<std::string>(), CNullableValue<std::string>()));
    EXPECT_FALSE(ini.WriteEmptySection("a\nb", ini.Path()));
    EXPECT_EQ(dir.Read("r.ini"), before);
}

TEST(IniFileWrites, CreateFilesWithWindowsLineEndsAndReplaceThemWhole)
{
    testsupport::TempDir dir;
    CIniFile ini(dir / "new.ini");
    ASSERT_TRUE(ini.SetString("General", "k", "v"));
    // With no existing line ends to follow, a new file gets "\r\n" on every platform.
    EXPECT_EQ(dir.Read("new.ini"), "[General]\r\nk=v\r\n");

    // The rights of the file are kept, no temporary file is left behind, links are followed.
    ASSERT_EQ(chmod(ini.Path().c_str(), 0640), 0);
    // The next write goes through the link. A writer that simply renamed a new file over the given
    // path would replace the link and leave new.ini with the old value.
    std::filesystem::create_symlink(ini.Path(), dir / "link.ini");
    CIniFile viaLink(dir / "link.ini");
    ASSERT_TRUE(viaLink.SetString("General", "k", "w"));
    // The keyword struct is needed because stat also names a function; the empty braces set all
    // fields to zero.
    struct stat st
    {
    };
    ASSERT_EQ(stat(ini.Path().c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(dir.Read("new.ini"), "[General]\r\nk=w\r\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    // The two entries are new.ini and link.ini; a third would be a leftover of one of the writes.
    EXPECT_EQ(entries, 2);

    // Missing folders are not created, so the write fails and says so by its result.
    CIniFile nowhere(dir / "missing/folder/x.ini");
    EXPECT_FALSE(nowhere.SetString("General", "k", "v"));
}

// Unless its contents are held, an object keeps nothing between calls. Changes made directly or
// through another object therefore show on the next read.
TEST(IniFileWrites, EveryCallSeesTheFileAsItIsNow)
{
    testsupport::TempDir dir;
    CIniFile reader(dir.Write("live.ini", "[S]\nk=1\n"));
    EXPECT_EQ(reader.GetString("S", "k", ""), "1");
    dir.Write("live.ini", "[S]\nk=2\n");
    EXPECT_EQ(reader.GetString("S", "k", ""), "2");
    CIniFile writer(dir / "live.ini");
    ASSERT_TRUE(writer.SetString("S", "k", "3"));
    EXPECT_EQ(reader.GetString("S", "k", ""), "3");
}

// Setting one key means reading the file, changing it and writing it back whole. If two of the 4 *
// 10 = 40 writes overlapped, the later one would erase the key of the earlier, and a section would
// end up with fewer than 10 keys.
TEST(IniFileWrites, ConcurrentWritersLoseNothing)
{
    testsupport::TempDir dir;
    const std::string path = dir / "busy.ini";
    constexpr int Threads = 4;
    constexpr int Keys = 10;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back(
            [&path, t]
            {
                // Each thread has its own object, so the protection cannot rest on a lock inside a
                // single CIniFile. The file does not exist yet, so its creation is contested as
                // well.
                CIniFile ini(path);
                for (int k = 0; k < Keys; ++k)
                    ini.SetUInt32("T" + std::to_string(t), "K" + std::to_string(k), static_cast<uint32_t>(k));
            });
    // All writers must be done before the file is judged, and a std::thread destroyed while still
    // joinable would end the process.
    for (std::thread& w : writers)
        w.join();
    CIniFile ini(path);
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(ini.GetSection("T" + std::to_string(t)).size(), static_cast<std::size_t>(Keys)) << t;
}

TEST(IniFileAccess, WaitsForAFileThatOpensAndIsNotEmpty)
{
    testsupport::TempDir dir;
    int pauses = 0;
    // Replaces the real sleep, so ten pauses of a second cost no time, and checks the length asked
    // for on the way.
    const auto count = [&pauses](uint32_t ms)
    {
        EXPECT_EQ(ms, 1000u);
        ++pauses;
    };

    CIniFile shared(dir / "missing.ini");
    shared.SetAccessPause(count);
    EXPECT_TRUE(shared.WaitForAccess(true)); // without exclusive access: at once
    EXPECT_EQ(pauses, 0);

    // A try comes before the first pause, which is why a usable file needs none. A missing and an
    // empty file are treated alike: both use up the full ten pauses and are then refused.
    const struct
    {
        const char* name;
        const char* content; // nullptr: no file
        bool granted;
        int pauses;
    } cases[] = {
        {"missing.ini", nullptr, false, 10},
        {"empty.ini", "", false, 10},
        {"full.ini", "[S]\r\n", true, 0},
    };
    for (const auto& c : cases)
    {
        if (c.content)
            dir.Write(c.name, c.content);
        for (bool forWrite : {false, true})
        {
            // The counter is shared by all runs through the captured reference, so each one has to
            // start from zero.
            pauses = 0;
            CIniFile ini(dir / c.name, true);
            ini.SetAccessPause(count);
            EXPECT_EQ(ini.WaitForAccess(forWrite), c.granted) << c.name;
            EXPECT_EQ(pauses, c.pauses) << c.name;
            ini.ReleaseAccess();
        }
    }

    // The file gets its content while the caller waits.
    pauses = 0;
    // The file appears during the third pause, and the try after it succeeds. That gives exactly
    // three pauses and shows that the wait ends as soon as there is content.
    CIniFile later(dir / "later.ini", true);
    later.SetAccessPause(
        [&](uint32_t)
        {
            if (++pauses == 3)
                dir.Write("later.ini", "[S]\n");
        });
    EXPECT_TRUE(later.WaitForAccess(true));
    EXPECT_EQ(pauses, 3);
    // Holding the access does not stop the object from reading and writing.
    EXPECT_TRUE(later.SetString("S", "k", "v"));
    EXPECT_EQ(later.GetString("S", "k", ""), "v");
}

TEST(IniFileLimit, AFileOverTheLimitOfEverySettingsReaderIsReadByNoneAndReportedOnce)
{
    testsupport::TempDir dir;
    const std::string path = dir.Write("big.ini", "[S]\nk=v\n");
    // The rest of the file is a hole: its size is what the readers judge.
    std::filesystem::resize_file(path, common::SettingsFileLimit + 1);
    // The watch starts before the first read, because only that read reports the size. The later
    // calls on the same file must stay silent.
    const testsupport::LogWatch log;
    CIniFile ini(path);
    EXPECT_EQ(ini.GetString("S", "k", "none"), "none");
    EXPECT_TRUE(ini.GetSectionNames().empty());
    // A file that could not be read is never replaced.
    EXPECT_FALSE(ini.SetString("S", "k", "w"));
    EXPECT_EQ(std::filesystem::file_size(path), common::SettingsFileLimit + 1);
    const std::string text = log.Text();
    // Three calls ran into the limit: GetString, GetSectionNames and SetString. One report for all
    // of them keeps a program that reads its settings often from flooding the log.
    EXPECT_EQ(testsupport::CountOf(text, "[ERROR] Settings file '" + path +
                                             "' holds 16777217 bytes, more than the "
                                             "16777216 a settings file may hold: none of it is read"),
              1)
        << text;
    EXPECT_EQ(testsupport::CountOf(text, "><E>("), 1) << text;

    // At the limit it is read whole.
    std::filesystem::resize_file(path, common::SettingsFileLimit);
    // The same object reads again after its earlier refusal, so the verdict on the size is made
    // anew for each call and is not remembered.
    EXPECT_EQ(ini.GetString("S", "k", "none"), "v");
}

TEST(IniFileAccess, AStopEndsTheWaitAtOnce)
{
    testsupport::TempDir dir;
    dir.Write("empty.ini", "");
    // The stop comes during the third pause: no further try follows it.
    int pauses = 0;
    CIniFile ini(dir / "empty.ini", true);
    // Both callbacks are set on purpose: once a stop wait is given, it is used in place of the
    // plain pause.
    ini.SetAccessPause([&](uint32_t) { ADD_FAILURE() << "the plain pause was used"; });
    // The result tells whether to stop: true ends the wait with access refused, false lets it go
    // on. Here the third call stops it, well before the ten pauses an empty file would otherwise
    // get.
    ini.SetAccessStopWait(
        [&](uint32_t ms)
        {
            EXPECT_EQ(ms, 1000u);
            return ++pauses == 3;
        });
    EXPECT_FALSE(ini.WaitForAccess(false));
    EXPECT_EQ(pauses, 3);

    // Without a stop it waits as long as the plain pause does, and takes the file once it is there.
    pauses = 0;
    // The file is written during the second wait, which returns false, so the next try finds it
    // and access is granted after two pauses.
    CIniFile later(dir / "later.ini", true);
    later.SetAccessStopWait(
        [&](uint32_t)
        {
            if (++pauses == 2)
                dir.Write("later.ini", "[S]\n");
            return false;
        });
    EXPECT_TRUE(later.WaitForAccess(true));
    EXPECT_EQ(pauses, 2);
}

TEST(IniFileAccess, ReadOnlyFileRefusesWriteAccess)
{
    // Root may write to a file whatever its permission bits say, so the refusal expected below
    // would not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    testsupport::TempDir dir;
    const std::string path = dir.Write("ro.ini", "[S]\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    int pauses = 0;
    CIniFile ini(path, true);
    ini.SetAccessPause([&](uint32_t) { ++pauses; });
    // The same file is granted for reading and refused for writing, so the answer depends on the
    // kind of access asked for.
    EXPECT_TRUE(ini.WaitForAccess(false));
    EXPECT_FALSE(ini.WaitForAccess(true));
    // A right the process lacks does not come with time: no wait.
    EXPECT_EQ(pauses, 0);
}

TEST(IniFileAccess, OnlyAMissingOrEmptyFileIsWaitedForAndEveryFailureNamesItsReason)
{
    testsupport::TempDir dir;
    const std::string path = dir.Write("settings.ini", "[S]\n");
    const std::string empty = dir.Write("empty.ini", "");
    const testsupport::LogWatch log;
    int pauses = 0;

    // Refused as a file of another account is (root passes every right, so the refusal is injected).
    Platform::FailFileStep(Platform::FileStep::OpenForWriting, EACCES, 10);
    CIniFile refused(path, true);
    refused.SetAccessPause([&](uint32_t) { ++pauses; });
    EXPECT_FALSE(refused.WaitForAccess(true));
    // Cleared before the next object opens its file, so that the failure seen there comes from the
    // file being empty and not from the injected error.
    Platform::ClearFileFaults();
    EXPECT_EQ(pauses, 0);
    // The reason stays with the object, so a caller can show the user why access failed without
    // searching the log.
    EXPECT_EQ(refused.AccessFailure(), "Settings file '" + path + "' cannot be opened: Permission denied");

    // An empty file is waited for, and the wait says so once when it begins and its end once.
    CIniFile waited(empty, true);
    waited.SetAccessPause([&](uint32_t) { ++pauses; });
    EXPECT_FALSE(waited.WaitForAccess(false));
    EXPECT_EQ(pauses, 10);
    EXPECT_EQ(waited.AccessFailure(),
              "Settings file '" + empty + "' is still empty (or missing) after 10 tries a second apart");

    // Taken before access is granted below, so it covers just the refusal and the wait that ran
    // out.
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "[WARNING] Settings file '" + path +
                                             "' cannot be opened: Permission denied"),
              1)
        << text;
    EXPECT_EQ(testsupport::CountOf(text, "[INFO] Settings file '" + empty +
                                             "' is empty: waiting up to 10 s for it to be written"),
              1)
        << text;
    // The log carries the same sentence that AccessFailure returns, so the two cannot tell
    // different stories.
    EXPECT_EQ(testsupport::CountOf(text, "[WARNING] " + waited.AccessFailure()), 1) << text;

    // Granted access clears the reason.
    dir.Write("empty.ini", "[S]\n");
    // A failed wait does not spoil the object: asked again once the file has content, it grants
    // access.
    EXPECT_TRUE(waited.WaitForAccess(false));
    EXPECT_EQ(waited.AccessFailure(), "");
}

// DescribeUnusableSettingsFile returns the end of a sentence that starts with the file, or an
// empty string if the file can be used. An empty file and one with a UTF-8 mark both count as
// usable.
TEST(SettingsFileCheck, WhatMakesAFileNoSettingsFileIsNamed)
{
    testsupport::TempDir dir;
    // Contents with zero bytes need an explicit length, or the literal would be cut at the first
    // one. The UTF-16 samples hold zero bytes too but are named by their first two bytes, so that
    // check must come first. In "binary.ini" the six characters "[S]\nk=" and two more bytes fill
    // offsets 0 to 7, which puts the zero at 8; the control byte 01 before it raises no complaint.
    const struct
    {
        const char* name;
        std::string content;
        std::string said; // empty: usable
    } cases[] = {
        {"text.ini", "[S]\r\nk=v\r\n", ""},
        {"empty.ini", "", ""},
        {"bom.ini", "\xEF\xBB\xBF[S]\nk=\xD0\xB6\n", ""},
        {"utf16le.ini", std::string("\xFF\xFE[\0S\0]\0", 8),
         "is UTF-16 text (it begins with the bytes ff fe): save it as Windows-1251 or UTF-8 text"},
        {"utf16be.ini", std::string("\xFE\xFF\0[\0S\0]", 8),
         "is UTF-16 text (it begins with the bytes fe ff): save it as Windows-1251 or UTF-8 text"},
        {"binary.ini", std::string("[S]\nk=\x01\x9C\0\x7F", 10),
         "is no text: it holds a zero byte at offset 8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Library::Ini::DescribeUnusableSettingsFile(dir.Write(c.name, c.content)), c.said) << c.name;

    const std::string big = dir.Write("big.ini", "[S]\n");
    // The added part reads as zero bytes, so this file is both too large and no text. The answer
    // names the size, which shows that it is checked before the content.
    std::filesystem::resize_file(big, common::SettingsFileLimit + 1);
    EXPECT_EQ(Library::Ini::DescribeUnusableSettingsFile(big),
              "holds 16777217 bytes, more than the 16777216 a settings file may hold");
    // One byte less is within the limit, so now the content is judged: the four characters "[S]\n"
    // fill offsets 0 to 3, and the first zero follows at 4.
    std::filesystem::resize_file(big, common::SettingsFileLimit);
    EXPECT_EQ(Library::Ini::DescribeUnusableSettingsFile(big),
              "is no text: it holds a zero byte at offset 4");

    // text.ini was written by the loop above and found usable there, so the error reported now can
    // only come from the injected fault.
    Platform::FailFileStep(Platform::FileStep::Read, EIO);
    EXPECT_EQ(Library::Ini::DescribeUnusableSettingsFile(dir / "text.ini"),
              "cannot be read: Input/output error");
    // Without this the fault could reach the file reads of a later test in the same process.
    Platform::ClearFileFaults();
}
