// The runtime's ini reader: its lookups and every edge of its line rules; the section writer.

#include "RuntimeLogCapture.h"
#include "platform/FileFaults.h"
#include "runtime/Ini.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// One expected read. An empty value stands for an absent key as well as for one stored empty,
// since GetValue gives "" for both.
struct Lookup
{
    const char* section;
    const char* key;
    const char* value; // GetValue
};

struct IniCase
{
    const char* name;
    std::string text;
    std::vector<Lookup> lookups;
};

TEST(NyIniReader, LineRules)
{
    // Several rows turn on entries that wait for a section name. A header without ']' opens no
    // section: after [a] with k=1 the line [broken ends a, then m=2 waits and joins [b]. If a has
    // no entries yet, [broken changes nothing and m=2 goes to a. Entries still waiting at the end
    // of the file are lost.
    const IniCase cases[] = {
        {"case and blanks",
         "[General]\r\n  Debug Level  =  1  \r\n",
         {{"general", "debug level", "1"}, {"GENERAL", "DEBUG LEVEL", "1"}}},
        {"remark stays in the value", "[a]\nn=12 ; twelve\n", {{"a", "n", "12 ; twelve"}}},
        {"quotes and inner blanks stay", "[a]\nq=\" x  y \"\n", {{"a", "q", "\" x  y \""}}},
        {"duplicate key: first value", "[a]\nk=1\nk=2\n", {{"a", "k", "1"}}},
        {"duplicate section: first occurrence",
         "[a]\nk=1\n[b]\nm=1\n[A]\nk=2\nz=3\n",
         {{"a", "k", "1"}, {"a", "z", ""}, {"b", "m", "1"}}},
        {"empty section is not stored", "[empty]\n[b]\nk=1\n", {{"empty", "k", ""}, {"b", "k", "1"}}},
        {"keys before the first header join it",
         "k=0\n[a]\nm=1\n",
         {{"a", "k", "0"}, {"a", "m", "1"}, {"", "k", ""}}},
        {"header without ']' ends a stored section",
         "[a]\nk=1\n[broken\nm=2\n[b]\nn=3\n",
         {{"a", "m", ""}, {"b", "m", "2"}, {"b", "n", "3"}, {"broken", "m", ""}}},
        {"header without ']' after an empty section keeps it", "[a]\n[broken\nm=2\n", {{"a", "m", "2"}}},
        {"text after ']' is ignored", "[a] tail\nk=1\n", {{"a", "k", "1"}}},
        {"blank name keeps entries pending", "[  ]\nk=1\n[b]\nm=2\n", {{"b", "k", "1"}, {"b", "m", "2"}}},
        {"lines without '=' or starting with it",
         "[a]\n=v\nnoequals\nk=a=b\n",
         {{"a", "", ""}, {"a", "noequals", ""}, {"a", "k", "a=b"}}},
        {"comments", "[a]\n;k=1\n  # m=2\nn=3\n", {{"a", "k", ""}, {"a", "m", ""}, {"a", "n", "3"}}},
        {"byte-order mark hides the first header",
         "\xEF\xBB\xBF[a]\nk=1\n[b]\nm=2\n",
         {{"a", "k", ""}, {"b", "k", "1"}, {"b", "m", "2"}}},
        {"last line without a line break", "[a]\nk=1\nm=2", {{"a", "m", "2"}}},
        {"a lone '[' after an empty section keeps it", "[a]\n[\nk=1\n", {{"a", "k", "1"}}},
        {"entries without a name at the end are dropped",
         "[a]\nk=1\n[x\nm=2\n",
         {{"a", "m", ""}, {"x", "m", ""}}},
        {"broken lines are skipped, the good ones kept",
         "[a]\n\x01\x02garbage\n[[x\n=\nk=1\n",
         {{"a", "k", "1"}}},
    };
    testsupport::TempDir dir("nyini");
    for (const auto& c : cases)
    {
        const libv::Ini ini(dir.Write("case.ini", c.text));
        for (const auto& l : c.lookups)
            EXPECT_EQ(ini.GetValue(l.section, l.key), l.value)
                << c.name << ": [" << l.section << "] " << l.key;
    }
}

TEST(NyIniReader, TypedReadsAndTheirDefaults)
{
    testsupport::TempDir dir("nyini");
    // Numbers are read as far as they go: "12 ; remark" gives 12, "-7x" gives -7, and "abc" gives
    // 0 rather than the default. In the table below only the missing and the empty value take the
    // default 99.
    const libv::Ini ini(dir.Write("typed.ini", "[S]\nOne = 1\nzero=0\nyes=yes\ntwo=10\nn=12 ; remark\n"
                                               "letters=abc\nempty=\nneg=  -7x\ndup=a\ndup=b\nDUP=c\n"));
    const struct
    {
        const char* key;
        bool boolean;     // GetBool with the default true
        int integer;      // GetInt with the default 99
        const char* text; // GetString with the default "dflt"
    } cases[] = {
        {"one", true, 1, "1"},       {"zero", false, 0, "0"},        {"yes", true, 0, "yes"},
        {"two", true, 10, "10"},     {"n", true, 12, "12 ; remark"}, {"letters", true, 0, "abc"},
        {"empty", true, 99, "dflt"}, {"missing", true, 99, "dflt"},  {"neg", true, -7, "-7x"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ini.GetBool("s", c.key, true), c.boolean) << c.key;
        EXPECT_EQ(ini.GetInt("s", c.key, 99), c.integer) << c.key;
        // Starts with other text, so that a call which left its output alone on a missing key
        // would fail the check.
        std::string out = "old";
        ini.GetString("s", c.key, "dflt", out);
        EXPECT_EQ(out, c.text) << c.key;
    }
    // With the default true the same key read true above, so a text such as yes is no boolean and
    // takes the caller's default.
    EXPECT_FALSE(ini.GetBool("s", "yes", false));
    // GetValue returns the stored empty text, whereas GetString puts its default in place of it.
    EXPECT_EQ(ini.GetValue("s", "empty"), "");

    std::vector<std::string> values{"before"};
    // Appends in file order without clearing the vector, and matches the key whatever its case:
    // DUP=c is the third value found.
    ini.GetValues("S", "Dup", values);
    EXPECT_EQ(values, (std::vector<std::string>{"before", "a", "b", "c"}));
    ini.GetValues("nosuch", "dup", values);
    EXPECT_EQ(values.size(), 4u);

    std::map<std::string, std::string> section{{"one", "kept"}};
    // GetSection adds only keys the map lacks: one stays "kept" although the file has 1, and of
    // the repeated dup the first value, a, wins.
    ini.GetSection("s", section);
    EXPECT_EQ(section["one"], "kept");
    EXPECT_EQ(section["dup"], "a");
    EXPECT_EQ(section["letters"], "abc");
    std::map<std::string, std::string> none;
    ini.GetSection("nosuch", none);
    EXPECT_TRUE(none.empty());
}

TEST(NyIniReader, MissingFileReadsEmptyAndAnUnreadableOneThrows)
{
    testsupport::TempDir dir("nyini");
    // A missing file is no error: the object keeps the path and answers lookups as an empty file
    // would.
    const libv::Ini missing(dir / "missing.ini");
    EXPECT_EQ(missing.GetPath(), dir / "missing.ini");
    EXPECT_EQ(missing.GetInt("a", "b", 5), 5);
    EXPECT_EQ(missing.GetValue("a", "b"), "");

    // A folder opens but cannot be read: the read error of the first line.
    std::filesystem::create_directory(dir / "folder.ini");
    try
    {
        const libv::Ini broken(dir / "folder.ini");
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Read ini file error. File" + (dir / "folder.ini") + " line:1");
    }
}

TEST(NyIniReader, AFileOverTheSettingsLimitIsAnErrorNamingItAndItsSize)
{
    testsupport::TempDir dir("nyini");
    const std::string path = dir.Write("big.ini", "[a]\nb=1\n");
    // Extends the 8 bytes with zeros to 16 x 1,048,576 + 1 = 16,777,217 bytes, one over the limit.
    std::filesystem::resize_file(path, (std::uint64_t{16} << 20) + 1);
    try
    {
        const libv::Ini big(path);
        ADD_FAILURE() << "read as " << big.GetValue("a", "b");
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Settings file '" + path +
                                             "' holds 16777217 bytes, more than the 16777216 a settings file "
                                             "may hold: none of it is read");
    }
    // One byte less is exactly the limit and is accepted. The zeros come after the line break that
    // ends b=1, so they do not touch that value.
    std::filesystem::resize_file(path, std::uint64_t{16} << 20);
    EXPECT_EQ(libv::Ini(path).GetValue("a", "b"), "1");
}

TEST(NyIniWriter, RewritesOneSection)
{
    // The remark lies between [a] and [b] and so belongs to the body of a: rewriting a drops it,
    // while adding c copies it.
    const std::string five = "[a]\nx=1\n; note\n[b]\ny=2\n";
    const struct
    {
        const char* name;
        std::string before;
        const char* section;
        // The exact bytes expected. A new section gets a blank line before its header, and a last
        // line without a break is ended first: a file ending in y=2 goes on with a line break, a
        // blank line and [a]. The line x=5 ends in a plain LF even among CR LF lines.
        std::string after;
    } cases[] = {
        {"replaces the body, the comment in it goes", five, "A", "[a]\nx=5\n[b]\ny=2\n"},
        {"appends a missing section", five, "c", five + "\n[c]\nx=5\n"},
        {"writes under both headers of a repeated section", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n", "a",
         "[a]\nx=5\n[b]\ny=2\n[a]\nx=5\n"},
        {"a last key line gains a line break", "[b]\ny=2", "a", "[b]\ny=2\n\n[a]\nx=5\n"},
        {"a last comment line without a line break is kept", "[b]\ny=2\n;end", "a",
         "[b]\ny=2\n;end\n\n[a]\nx=5\n"},
        {"a broken header is copied, also inside the section", "[a]\n[broken\nx=1\n[b]\n", "a",
         "[a]\nx=5\n[broken\n[b]\n"},
        {"the header keeps its form, CR LF kept on copied lines", "[b]\r\ny=2\r\n[ A ]\r\nx=1\r\n", "a",
         "[b]\r\ny=2\r\n[ A ]\r\nx=5\n"},
    };
    testsupport::TempDir dir("nyiniw");
    for (const auto& c : cases)
    {
        const std::string path = dir.Write("w.ini", c.before);
        libv::Ini ini(path);
        // Rows without a section a give "" here, and must still give "" after the write has put
        // x=5 into the file.
        const std::string old = ini.GetValue("a", "x");
        EXPECT_TRUE(ini.WriteSection(c.section, "x=5")) << c.name;
        EXPECT_EQ(dir.Read("w.ini"), c.after) << c.name;
        EXPECT_EQ(ini.GetValue("a", "x"), old) << c.name; // the object keeps what it read
    }
}

TEST(NyIniWriter, CreatesRemovesAndReportsFailures)
{
    testsupport::TempDir dir("nyiniw");
    libv::Ini missing(dir / "new.ini");
    // The header is written with the name in lower case, and a new file gets no blank line before
    // it.
    EXPECT_TRUE(missing.WriteSection("Main", "k=v"));
    EXPECT_EQ(dir.Read("new.ini"), "[main]\nk=v\n");

    // Without content the section disappears, header and body.
    dir.Write("r.ini", "[a]\nx=1\n[b]\ny=2\n");
    // Passing std::nullopt asks for removal, as opposed to a text that would replace the body.
    libv::IniSectionWriter remove(dir / "r.ini", "a", false, std::nullopt);
    EXPECT_TRUE(remove.Write(false));
    EXPECT_EQ(dir.Read("r.ini"), "[b]\ny=2\n");

    // A missing file without createWhenMissing, and an unreadable one: false, nothing written.
    libv::IniSectionWriter noCreate(dir / "none.ini", "a", false, std::string("x=1"));
    EXPECT_FALSE(noCreate.Write(false));
    EXPECT_FALSE(dir.Exists("none.ini"));
    std::filesystem::create_directory(dir / "folder.ini");
    nytest::ClearLines();
    // Leave to create the file does not help here, because the path exists as a folder. Unlike the
    // reading class, the writer logs the error and returns false instead of throwing.
    libv::IniSectionWriter unreadable(dir / "folder.ini", "a", true, std::string("x=1"));
    EXPECT_FALSE(unreadable.Write(false));
    EXPECT_EQ(nytest::TextsOf("error"),
              std::vector<std::string>{"Read ini file error. File: " + (dir / "folder.ini")});
}

// A write that fails on the way (a full disk) leaves the file as it was, and says so.
TEST(NyIniWriter, AFailedWriteKeepsTheOldFile)
{
    testsupport::TempDir dir("nyinifull");
    const std::string old = "[main]\nk=old\n[other]\nz=1\n";
    dir.Write("s.ini", old);
    nytest::ClearLines();
    // Set before the object is built, which needs no write; the write inside WriteSection is the
    // step that fails.
    Platform::FailFileStep(Platform::FileStep::Write, ENOSPC);
    libv::Ini ini(dir / "s.ini");
    const bool written = ini.WriteSection("main", "k=new");
    Platform::ClearFileFaults();
    EXPECT_FALSE(written);
    EXPECT_EQ(dir.Read("s.ini"), old);
    EXPECT_EQ(nytest::TextsOf("error"),
              std::vector<std::string>{"Failed to write the settings file " + (dir / "s.ini") + ". " +
                                       std::strerror(ENOSPC)});
    // The same object can try again after a failure: it replaces k=old and copies [other] as it
    // was.
    EXPECT_TRUE(ini.WriteSection("main", "k=new"));
    EXPECT_EQ(dir.Read("s.ini"), "[main]\nk=new\n[other]\nz=1\n");
}

} // namespace
