/*
 * Checks reading and writing of INI settings files through functions that behave like the Windows
 * profile calls. Each test starts from its own copy of one sample file in a temporary directory.
 * Reads give a value, a list or a number and fall back to the caller's default; writes change the
 * file, and the tests then read it back through the same functions or as raw bytes. The last test
 * lets several threads write to one file at once.
 */
#include "shlib/Profile.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace shlib;
using testsupport::TempDir;

namespace
{
// Holds the awkward cases on purpose: a section name used twice, keys that differ in case alone, a
// commented key beside the live one, a line without '=', blanks around names and values, and
// Cyrillic names in code page 1251. Expected lists and positions in the tests depend on the order
// of these lines.
const char* const Registry = "; dispatcher registry\r\n"
                             "[CryptoProviders]\r\n"
                             "Inerto = 1\r\n"
                             ";Mordal32=1\r\n"
                             "\r\n"
                             "Bare line\r\n"
                             "Mordal32=0\r\n"
                             "[ Inerto ]\r\n"
                             "Module=libinerto_pr.so\r\n"
                             "Quoted = \"  spaced value \"\r\n"
                             "Single='x'\r\n"
                             "Mismatched=\"x'\r\n"
                             "Empty=\r\n"
                             "Inerto=dup first\r\n"
                             "inerto=dup second\r\n"
                             "[\xCF\xF0\xEE\xEA\xF1\xE8]\r\n" // "Прокси"
                             "\xCF\xEE\xF0\xF2=8080\r\n"      // "Порт"
                             "[Numbers]\r\n"
                             "plain=42\r\n"
                             "negative= -17\r\n"
                             "hex=0x1F\r\n"
                             "trailing=12ab\r\n"
                             "text=abc\r\n"
                             "[CryptoProviders]\r\n"
                             "Late=1\r\n";

// Makes the NULs of a list visible as bars. Callers pass length + 1 because the returned length
// leaves out the NUL that closes the list, so a complete list ends in "||".
std::string List(const char* buffer, uint32_t length)
{
    std::string list(buffer, length);
    for (char& c : list)
        if (c == '\0')
            c = '|';
    return list;
}

class ShlibProfile : public ::testing::Test
{
protected:
    std::string Get(const char* section, const char* key, const char* fallback = "dflt", uint32_t size = 256)
    {
        // One byte more than the function is told about, filled with '#'. If it returned a length
        // equal to size, the check below would find '#' and fail instead of reading past the end.
        std::vector<char> buffer(size + 1, '#');
        const uint32_t length = ProfileGetString(section, key, fallback, buffer.data(), size, file.c_str());
        EXPECT_EQ(buffer[length], '\0');
        return std::string(buffer.data(), length);
    }

    // dir has to be declared before file, whose initialiser writes the sample into it.
    TempDir dir;
    std::string file = dir.Write("settings.ini", Registry);
};
} // namespace

TEST_F(ShlibProfile, ReadsValuesAsWindowsDoes)
{
    struct Case
    {
        const char* section;
        const char* key;
        std::string value;
    };
    // The fallback "dflt" separates a missing key from one with an empty value: "Empty" gives ""
    // and "Missing" gives "dflt". Quotes are removed when they match, so "x' keeps both of its
    // marks.
    const Case cases[] = {
        {"CryptoProviders", "Inerto", "1"},
        {"cryptoproviders", "INERTO", "1"},      // no case
        {"Inerto", "Module", "libinerto_pr.so"}, // blanks around the section name
        {"Inerto", "Quoted", "  spaced value "}, // quotes removed, inner blanks kept
        {"Inerto", "Single", "x"},
        {"Inerto", "Mismatched", "\"x'"},
        {"Inerto", "Empty", ""},
        {"Inerto", "Inerto", "dup first"},                        // the first of two keys
        {"CryptoProviders", "Late", "dflt"},                      // only the first section of a name is read
        {"CryptoProviders", ";Mordal32", "1"},                    // a comment is only a key nobody asks for
        {"CryptoProviders", "Bare line", ""},                     // a line without '=' is a key without value
        {"\xEF\xF0\xEE\xEA\xF1\xE8", "\xEF\xEE\xF0\xF2", "8080"}, // Cyrillic without case
        {"Missing", "Key", "dflt"},
        {"Inerto", "Missing", "dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(c.section, c.key), c.value) << c.section << "/" << c.key;
    // Trailing blanks are cut from the fallback as well, and a null fallback counts as an empty
    // one.
    EXPECT_EQ(Get("Inerto", "Missing", "with blanks  \t"), "with blanks");
    EXPECT_EQ(Get("Inerto", "Missing", nullptr), "");
    EXPECT_EQ(ProfileGetString("Inerto", "Module", "d", nullptr, 10, file.c_str()), 0u);
}

TEST_F(ShlibProfile, CutsValuesAndListsToTheBuffer)
{
    // Size 5 holds four characters and the terminator; the fallback is cut by the same rule.
    EXPECT_EQ(Get("Inerto", "Module", "", 5), "libi");
    EXPECT_EQ(Get("Inerto", "Missing", "default", 4), "def");

    char buffer[256];
    // A null section asks for the section names. They come in file order, and the repeated one is
    // listed twice although reads use just its first occurrence.
    uint32_t length = ProfileGetString(nullptr, nullptr, "", buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(List(buffer, length + 1),
              "CryptoProviders|Inerto|\xCF\xF0\xEE\xEA\xF1\xE8|Numbers|CryptoProviders||");
    length = ProfileGetString("CryptoProviders", nullptr, "", buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(List(buffer, length + 1), "Inerto|Mordal32||"); // no comments, no lines without '='
    // A cut list still needs two NULs at its end. Of 10 bytes, "Inerto", its NUL and "M" take 8,
    // which is the length returned, and the last two close the list.
    length = ProfileGetString("CryptoProviders", nullptr, "", buffer, 10, file.c_str());
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(List(buffer, 10), "Inerto|M||");
    length = ProfileGetString("Nothing", nullptr, "", buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer[0], '\0');

    // Whole lines are returned here, so the line without '=' appears although the key list above
    // leaves it out. The comment is dropped and the blanks around '=' are gone.
    length = ProfileGetSection("CryptoProviders", buffer, sizeof buffer, file.c_str());
    EXPECT_EQ(List(buffer, length + 1), "Inerto=1|Bare line|Mordal32=0||");
    // Again size - 2: ten bytes of text and two NULs.
    length = ProfileGetSection("CryptoProviders", buffer, 12, file.c_str());
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(List(buffer, 12), "Inerto=1|B||");
}

TEST_F(ShlibProfile, ReadsIntegers)
{
    struct Case
    {
        const char* key;
        int32_t value;
    };
    // Reading stops at the first character that is not a digit, so "12ab" gives 12. Text without a
    // leading number gives 0, while the default 7 is for a missing key or an empty value.
    const Case cases[] = {{"plain", 42},    {"negative", -17}, {"hex", 31},
                          {"trailing", 12}, {"text", 0},       {"missing", 7}};
    for (const auto& c : cases)
        EXPECT_EQ(ProfileGetInt("Numbers", c.key, 7, file.c_str()), c.value) << c.key;
    EXPECT_EQ(ProfileGetInt("Inerto", "Empty", 7, file.c_str()), 7);
}

TEST_F(ShlibProfile, MissingOrUnreadableFilesGiveDefaults)
{
    EXPECT_EQ(ProfileGetInt("a", "b", 5, (dir / "missing.ini").c_str()), 5);
    char buffer[16];
    // The path names a directory, which cannot be read as settings; the default comes back with
    // its length of 1.
    EXPECT_EQ(ProfileGetString("a", "b", "x", buffer, sizeof buffer, dir.Path().c_str()), 1u);
    EXPECT_STREQ(buffer, "x");
    EXPECT_EQ(ProfileGetString("a", "b", "x", buffer, sizeof buffer, nullptr), 1u);
}

TEST_F(ShlibProfile, AFileOverTheSettingsLimitReadsAsEmptyAndIsNamedWithItsSize)
{
    EXPECT_EQ(ProfileFileError(file.c_str()), "");
    EXPECT_EQ(ProfileFileError((dir / "missing.ini").c_str()), "");
    // Growing the file keeps its first bytes, so the sample settings are still in it and a partial
    // read would find them.
    std::filesystem::resize_file(file, common::SettingsFileLimit + 1);
    EXPECT_EQ(ProfileFileError(file.c_str()), "Settings file '" + file +
                                                  "' holds 16777217 bytes, more than the 16777216 a settings "
                                                  "file may hold: none of it is read");
    EXPECT_EQ(Get("Inerto", "Module"), "dflt");
    // Adding a key to a file taken for empty would throw away the settings it holds, so the write
    // is refused. The last read in this test shows that they survived.
    EXPECT_FALSE(ProfileWriteString("Inerto", "Module", "x", file.c_str()));
    // Exactly the limit is still accepted.
    std::filesystem::resize_file(file, common::SettingsFileLimit);
    EXPECT_EQ(ProfileFileError(file.c_str()), "");
    EXPECT_EQ(Get("Inerto", "Module"), "libinerto_pr.so");
}

TEST_F(ShlibProfile, WritesReplaceAddAndDelete)
{
    // The key is found without regard to case, and the line keeps the spelling "Module" already in
    // the file.
    ASSERT_TRUE(ProfileWriteString("Inerto", "module", "other.so", file.c_str()));
    EXPECT_EQ(Get("Inerto", "Module"), "other.so");
    ASSERT_TRUE(ProfileWriteString("Inerto", "New", "v", file.c_str()));
    ASSERT_TRUE(ProfileWriteString("Fresh", "Key", "1", file.c_str()));
    // A null value deletes the key, and a null key, as in the next call, deletes the whole
    // section. The commented line for the same key must stay.
    ASSERT_TRUE(ProfileWriteString("CryptoProviders", "Mordal32", nullptr, file.c_str()));
    ASSERT_TRUE(ProfileWriteString("Numbers", nullptr, nullptr, file.c_str()));
    // Deleting what is not there counts as success.
    ASSERT_TRUE(ProfileWriteString("Numbers", nullptr, nullptr, file.c_str())); // already gone

    const std::string content = testsupport::ReadFile(file);
    // The key keeps its spelling, the new key follows the section's last line, comments stay.
    EXPECT_NE(content.find("\r\nModule=other.so\r\n"), std::string::npos);
    // The header that follows is part of the searched text, which proves that New went to the end
    // of its own section and not to the end of the file.
    EXPECT_NE(content.find("inerto=dup second\r\nNew=v\r\n[\xCF"), std::string::npos);
    EXPECT_NE(content.find("; dispatcher registry\r\n"), std::string::npos);
    EXPECT_NE(content.find(";Mordal32=1\r\n"), std::string::npos);
    EXPECT_EQ(content.find("Mordal32=0"), std::string::npos);
    EXPECT_EQ(content.find("[Numbers]"), std::string::npos);
    EXPECT_EQ(content.find("plain=42"), std::string::npos);
    // A new section goes to the very end, after the second CryptoProviders section.
    EXPECT_TRUE(content.ends_with("\r\nLate=1\r\n[Fresh]\r\nKey=1\r\n")) << content;
    EXPECT_EQ(Get("Fresh", "Key"), "1");
}

TEST_F(ShlibProfile, WritesCreateFilesKeepModesAndLineEnds)
{
    const std::string created = dir / "new.ini";
    ASSERT_TRUE(ProfileWriteString("connect", "host", "127.0.0.1", created.c_str()));
    EXPECT_EQ(testsupport::ReadFile(created), "[connect]\r\nhost=127.0.0.1\r\n");

    // The last line has no line end, so one must be added before the new key, or the result would
    // be "x=1y=2". It has to be a bare LF, like the rest of the file; a newly created file gets CR
    // LF.
    const std::string unix = dir.Write("unix.ini", "[a]\nx=1");
    ::chmod(unix.c_str(), 0640);
    ASSERT_TRUE(ProfileWriteString("a", "y", "2", unix.c_str()));
    EXPECT_EQ(testsupport::ReadFile(unix), "[a]\nx=1\ny=2\n");
    struct stat info;
    // The permission bits set above must survive the rewrite.
    ASSERT_EQ(::stat(unix.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // The byte order mark stands right before the first header. It must not hide the section from
    // reads, and a write has to keep it.
    const std::string bom = dir.Write("bom.ini", "\xEF\xBB\xBF[s]\r\nk=v\r\n");
    EXPECT_EQ(ProfileGetInt("s", "missing", 3, bom.c_str()), 3);
    char buffer[8];
    EXPECT_EQ(ProfileGetString("s", "k", "", buffer, sizeof buffer, bom.c_str()), 1u);
    ASSERT_TRUE(ProfileWriteString("s", "k", "w", bom.c_str()));
    EXPECT_EQ(testsupport::ReadFile(bom), "\xEF\xBB\xBF[s]\r\nk=w\r\n");

    EXPECT_FALSE(ProfileWriteString(nullptr, "k", "v", created.c_str()));
    EXPECT_FALSE(ProfileWriteString("s", "k", "v", nullptr));
    // Missing directories are not created for the caller.
    EXPECT_FALSE(ProfileWriteString("s", "k", "v", (dir / "no/such/dir.ini").c_str()));
    // No temporary file is left beside the settings.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    // The sample settings.ini plus new.ini, unix.ini and bom.ini.
    EXPECT_EQ(files, 4u);
}

TEST_F(ShlibProfile, WriteSectionReplacesItsContent)
{
    // Lines are separated by NULs, and the literal's own terminator supplies the empty line that
    // ends the list.
    const char lines[] = "Module=a.so\0IniFile=a.ini\0";
    ASSERT_TRUE(ProfileWriteSection("inerto", lines, file.c_str()));
    EXPECT_EQ(Get("Inerto", "Module"), "a.so");
    EXPECT_EQ(Get("Inerto", "IniFile"), "a.ini");
    // Keys absent from the new lines are gone, so this is a replacement and not a merge. The other
    // sections stay as they were.
    EXPECT_EQ(Get("Inerto", "Quoted"), "dflt");
    EXPECT_EQ(Get("Numbers", "plain"), "42");
    ASSERT_TRUE(ProfileWriteSection("Added", "k=v\0", file.c_str()));
    EXPECT_EQ(Get("Added", "k"), "v");
    // Null instead of lines removes the section's keys.
    ASSERT_TRUE(ProfileWriteSection("Added", nullptr, file.c_str()));
    EXPECT_EQ(Get("Added", "k"), "dflt");
}

// Each write has to read the file, change it and store it again. If two writers did this at the
// same time, the later store would drop the key added by the other, so all 40 keys must be present
// at the end.
TEST_F(ShlibProfile, ConcurrentWritersLoseNothing)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back(
            [this, t]
            {
                // t is captured by value because the outer loop goes on changing it while the
                // threads run. It makes the key names of each thread distinct, so no writer
                // replaces another's key.
                for (int i = 0; i < 10; ++i)
                {
                    const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                    ProfileWriteString("Load", key.c_str(), "1", file.c_str());
                }
            });
    // All writers must have finished before the keys are counted.
    for (auto& writer : writers)
        writer.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
        {
            const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
            // A lost key reads as the default 0 and is named in the failure, which also reveals a
            // write that returned false.
            EXPECT_EQ(ProfileGetInt("Load", key.c_str(), 0, file.c_str()), 1) << key;
        }
}
