// The favourites container over real files and the real file watcher: the settings, the default file,
// reading (letter case, the class of a security, skipped elements, entities), malformed files, the
// re-read after a change on disk, the pairs handed to the owner, and pruning against the securities.

#include "Containers/FavoriteInstruments.h"

#include "Containers/Class.h"
#include "Containers/FavoritesOwner.h"
#include "Containers/SecurityContainer.h"
#include "FavoritesTestSupport.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/DateTime.h"
#include "platform/ReplaceFile.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using favorites_test::FavoritePairs;
using favorites_test::kDefaultFile;
using favorites_test::Map;
using favorites_test::PairsOf;
using favorites_test::RecordingOwner;
using testsupport::CountOf;
using TS::CFavoriteInstrumentsContainer;

// Drives a favourites container against an owner that records what it is asked to do. A test
// writes a settings file and perhaps a favourites file into a temporary folder, calls Make or
// MakeWithFile, then Init and usually LoadData, and compares the container's pairs with the lists
// handed to the owner. The container calls its owner even while being destroyed, so it must go
// first, both between cases and at the end. Resetting it also waits for a pending save, which is
// why tests reset it before looking at a written file.
class Favorites : public ::testing::Test
{
protected:
    // Writes the settings naming the file (no key when `value` is null) and makes the owner and the
    // container; the owner goes last.
    void Make(const char* value, std::vector<std::string> options = {}, bool watch = false,
              bool noFileWatching = false)
    {
        // A test that loops over cases calls this again with the previous container alive; it must
        // unregister from its owner before that owner is replaced below.
        favorites.reset();
        testsupport::IniText ini;
        // This key is written in every case, so a null value leaves a Files section that lacks
        // only the favourites key.
        ini.Section("Files").Key("LogFileName", "x.log");
        if (value != nullptr)
            ini.Key("FavoriteInstruments", value);
        ini.WriteTo(settings);
        owner = std::make_unique<RecordingOwner>(settings, std::move(options), watch, noFileWatching);
        favorites = std::make_unique<CFavoriteInstrumentsContainer>();
    }
    // Make over the file of the folder, with the given content written first.
    void MakeWithFile(const std::string& content, std::vector<std::string> options = {})
    {
        // Written before Init, which would otherwise find no file and make one with the default
        // content.
        dir.Write("fav.xml", content);
        Make(path.c_str(), std::move(options));
        ASSERT_TRUE(favorites->Init(owner.get()));
    }
    void TearDown() override
    {
        // The container's destructor unregisters its path with the owner, so the owner has to
        // outlive it.
        favorites.reset();
        owner.reset();
    }

    // Declared first because the two paths below are built from it, and members are initialised in
    // the order of declaration. It is also destroyed last, after everything that uses the folder.
    testsupport::TempDir dir{"favourites"};
    const std::string settings = dir / "kestrin.ini";
    const std::string path = dir / "fav.xml";
    std::unique_ptr<RecordingOwner> owner;
    std::unique_ptr<CFavoriteInstrumentsContainer> favorites;
    const testsupport::LogWatch log;
};

TEST_F(Favorites, WithoutAFileSettingTheFeatureIsOffAndNoFileIsTouched)
{
    Make(nullptr);
    EXPECT_TRUE(favorites->Init(owner.get()));
    EXPECT_FALSE(favorites->IsEnabled());
    // With the feature off a read counts as a success that does nothing, so callers need not check
    // IsEnabled first.
    EXPECT_TRUE(favorites->LoadData());
    favorites->AddFavoriteAndSave("A", "X");
    // Destroying the container lets any save finish, so a file written by the call above would be
    // counted below.
    favorites.reset();

    EXPECT_TRUE(owner->registered.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // the settings only
    EXPECT_FALSE(favorites);
}

TEST_F(Favorites, NullOwnerIsRefused)
{
    Make(path.c_str());
    EXPECT_FALSE(favorites->Init(nullptr));
    EXPECT_FALSE(favorites->IsEnabled());
}

// A configured file that is missing is made with the default content at Init, so that it is watched
// and read from the start; a relative name is taken from the program's folder, either separator.
TEST_F(Favorites, MissingFileIsMadeWithTheDefaultContentBesideTheProgram)
{
    const std::string program = dir / "program";
    std::filesystem::create_directories(program);
    // The value is the text put in the settings, the expected path what GetFullPath must answer.
    // The backslash case checks that separators come out as forward slashes, and the last that an
    // absolute path is not joined to the program's folder.
    struct Case
    {
        std::string value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"fav.xml", program + "/fav.xml"},
        {"data/fav.xml", program + "/data/fav.xml"},
        {"data\\sub\\fav.xml", program + "/data/sub/fav.xml"},
        {dir / "abs/fav.xml", dir / "abs/fav.xml"},
    };
    // Has to be in place before Init, which resolves the relative names; without it they would be
    // looked up outside the temporary folder.
    Library::FileUtils::SetModuleDirectoryOverride(program);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        Make(c.value.c_str());
        ASSERT_TRUE(favorites->Init(owner.get()));
        EXPECT_TRUE(favorites->IsEnabled());
        EXPECT_EQ(favorites->GetFullPath(), c.expected);
        EXPECT_EQ(favorites->GetFileName(), "fav.xml");
        // Eight characters are "/fav.xml", so the folder is expected without a closing separator:
        // program/data/fav.xml gives program/data.
        EXPECT_EQ(favorites->GetFolder(), c.expected.substr(0, c.expected.size() - 8));
        EXPECT_EQ(testsupport::ReadFile(c.expected), kDefaultFile);
        // The line above compares the file with a constant of the test support; the length checks
        // that constant itself.
        EXPECT_EQ(kDefaultFile.size(), 170u);
        // Each case has a new owner, so the list holds this case's path alone.
        EXPECT_EQ(owner->registered, std::vector<std::string>{c.expected});

        EXPECT_TRUE(favorites->LoadData());
        EXPECT_TRUE(favorites->GetFavorites().empty());
        EXPECT_TRUE(owner->Marks().empty()); // nothing to mark
    }
    Library::FileUtils::SetModuleDirectoryOverride("");
}

TEST_F(Favorites, ReadingFollowsTheFileRules)
{
    struct Case
    {
        const char* name;
        std::string content;
        // In byte-wise order of class, then security, whatever the order in the file: the
        // canonical case lists TQBR with SBER first, but SPBFUT leads here and GAZP comes before
        // SBER.
        FavoritePairs expected;
    };
    // A security belongs to the last class seen, not to the element around it: after an empty
    // class A, Z directly under the root becomes A:Z. Under a class with no ID, Y is dropped and
    // does not fall back to A. An unknown element such as Group hides all its content, and so does
    // a Security, so the class C nested in X does not take Y away from A.
    const std::vector<Case> cases = {
        {"canonical",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
         "<FavoriteInstruments SaveTime=\"20261214-10:00:00.000\">\n"
         "  <Class ID=\"TQBR\">\n    <Security ID=\"SBER\"/>\n    <Security ID=\"GAZP\"/>\n  </Class>\n"
         "  <Class ID=\"SPBFUT\">\n    <Security ID=\"RIZ6\"/>\n  </Class>\n"
         "</FavoriteInstruments>\n",
         {{"SPBFUT", "RIZ6"}, {"TQBR", "GAZP"}, {"TQBR", "SBER"}}},
        {"lower case",
         "<favoriteinstruments><class id=\"TQBR\"><security id=\"SBER\"/></class></favoriteinstruments>",
         {{"TQBR", "SBER"}}},
        {"mixed case",
         "<FAVORITEINSTRUMENTS><cLaSs Id=\"A\"><SECURITY iD=\"X\"/></cLaSs></FAVORITEINSTRUMENTS>",
         {{"A", "X"}}},
        {"security before any class",
         "<FavoriteInstruments><Security ID=\"X\"/><Class ID=\"A\"><Security "
         "ID=\"Y\"/></Class></FavoriteInstruments>",
         {{"A", "Y"}}},
        {"security under the root after a class",
         "<FavoriteInstruments><Class ID=\"A\"/><Security ID=\"Z\"/></FavoriteInstruments>",
         {{"A", "Z"}}},
        {"missing identifiers",
         "<FavoriteInstruments><Class ID=\"A\"><Security ID=\"X\"/></Class><Class><Security "
         "ID=\"Y\"/></Class>"
         "<Class ID=\"B\"><Security/><Security ID=\"\"/></Class></FavoriteInstruments>",
         {{"A", "X"}}},
        {"other elements skipped with their content",
         "<FavoriteInstruments><Group><Class ID=\"B\"><Security ID=\"Q\"/></Class></Group>"
         "<Class ID=\"A\" Note=\"n\"><Security ID=\"X\" Extra=\"1\"><Class ID=\"C\"/></Security>"
         "<Security ID=\"Y\"/></Class></FavoriteInstruments>",
         {{"A", "X"}, {"A", "Y"}}},
        {"a class as the document's root", "<Class ID=\"A\"><Security ID=\"X\"/></Class>", {{"A", "X"}}},
        {"entities and windows-1251 bytes",
         "<FavoriteInstruments><Class ID=\"A&amp;B\"><Security ID=\"\xD1\xC1&lt;1&gt;&quot;\"/></Class>"
         "</FavoriteInstruments>",
         {{"A&B", "\xD1\xC1<1>\""}}},
        {"byte-wise order, a prefix first",
         "<FavoriteInstruments><Class ID=\"a\"><Security ID=\"1\"/></Class><Class ID=\"B\"><Security "
         "ID=\"1\"/>"
         "</Class><Class ID=\"AB\"><Security ID=\"1\"/></Class><Class ID=\"\xC0\"><Security "
         "ID=\"1\"/></Class>"
         "<Class ID=\"A\"><Security ID=\"XY\"/><Security ID=\"X\"/></Class></FavoriteInstruments>",
         {{"A", "X"}, {"A", "XY"}, {"AB", "1"}, {"B", "1"}, {"a", "1"}, {"\xC0", "1"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new container for each case, since reads add to the set and pairs would otherwise
        // carry over.
        MakeWithFile(c.content);
        EXPECT_TRUE(favorites->LoadData());
        EXPECT_EQ(PairsOf(favorites->GetFavorites()), c.expected);
        EXPECT_EQ(owner->Marks(), std::vector<FavoritePairs>{c.expected});
    }
    // The log is watched from the start of the test, so this covers every case: skipped elements
    // and missing identifiers are not reported as errors.
    EXPECT_EQ(CountOf(log.Text(), "[ERROR]"), 0);
}

TEST_F(Favorites, ReadsAddToTheSetAndKeepTheLastClass)
{
    MakeWithFile("<FavoriteInstruments><Class ID=\"A\"><Security ID=\"X\"/></Class></FavoriteInstruments>");
    ASSERT_TRUE(favorites->LoadData());
    // The second file names no class, so Y can land under A only if the container remembers the
    // class from the first read. X is no longer in the file but stays in the set.
    dir.Write("fav.xml", "<FavoriteInstruments><Security ID=\"Y\"/></FavoriteInstruments>");
    ASSERT_TRUE(favorites->LoadData());

    const FavoritePairs both = {{"A", "X"}, {"A", "Y"}};
    EXPECT_EQ(PairsOf(favorites->GetFavorites()), both);
    const std::vector<FavoritePairs> marks = owner->Marks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1], both); // every read hands over the whole set
}

// A file edited from outside may be broken: the read fails naming the file and the place, and what was
// loaded before stays.
TEST_F(Favorites, MalformedFileKeepsWhatWasLoaded)
{
    struct Case
    {
        const char* name;
        std::string content;
        const char* place;
        FavoritePairs kept; // read before the fault, besides A:X
    };
    const std::vector<Case> cases = {
        {"broken tag after a pair",
         "<FavoriteInstruments>\n<Class ID=\"B\">\n<Security ID=\"Y\"/>\n<Security ID=\"Z\" / >\n</Class>\n"
         "</FavoriteInstruments>\n",
         "line=4",
         {{"B", "Y"}}},
        {"unquoted value", "<FavoriteInstruments>\n  <Class ID=B/>\n</FavoriteInstruments>\n", "line=2", {}},
        {"tag cut by the end of the file", "<FavoriteInstruments>\n<Class ID=\"B\"\n", "line=3", {}},
        {"attribute without a value",
         "<FavoriteInstruments>\n<Class ID>\n</Class></FavoriteInstruments>",
         "line=3",
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeWithFile(
            "<FavoriteInstruments><Class ID=\"A\"><Security ID=\"X\"/></Class></FavoriteInstruments>");
        ASSERT_TRUE(favorites->LoadData());
        // Started after the good read and anew for each case, so the counts of one below cover
        // just the failing read.
        const testsupport::LogWatch watch;
        dir.Write("fav.xml", c.content);

        EXPECT_FALSE(favorites->LoadData());
        FavoritePairs expected = {{"A", "X"}};
        // Appending keeps the order right because the kept pairs are of class B, which sorts after
        // A:X.
        expected.insert(expected.end(), c.kept.begin(), c.kept.end());
        EXPECT_EQ(PairsOf(favorites->GetFavorites()), expected);
        const std::string text = watch.Text();
        EXPECT_EQ(CountOf(text, "[XML DICT] Unable to load xml-dictionary! ["), 1) << text;
        EXPECT_EQ(CountOf(text, "[file='" + path + "', " + c.place), 1) << text;
        // The one entry comes from the good read at the top of the loop.
        EXPECT_EQ(owner->Marks().size(), 1u); // the failed read marks nothing
    }
}

TEST_F(Favorites, FileThatCannotBeMadeIsReported)
{
    Make(path.c_str());
    ASSERT_TRUE(favorites->Init(owner.get()));
    // Init had to run while the path was still free, as it makes the file there. Swapping the file
    // for a folder afterwards leaves LoadData as the step that fails.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // a folder where the file should be

    EXPECT_FALSE(favorites->LoadData());
    EXPECT_EQ(
        CountOf(log.Text(), "Could not open file: '\"" + path +
                                "\" [err_code=17]. Container for favorites instruments is not initialized'."),
        1);
}

TEST_F(Favorites, ChangeOnDiskIsReadThroughTheWatcher)
{
    Make(path.c_str(), {}, true);
    ASSERT_TRUE(favorites->Init(owner.get()));
    // The default file holds no pairs and so marks nothing, which means the wait below can be
    // ended only by the read that follows the change.
    ASSERT_TRUE(favorites->LoadData());

    ASSERT_EQ(
        Platform::ReplaceFile(
            path, "<FavoriteInstruments><Class ID=\"A\"><Security ID=\"X\"/></Class></FavoriteInstruments>"),
        0);
    // Marking comes after the new pairs are in the set, so once the wait returns they can be
    // checked without a further pause.
    ASSERT_EQ(owner->marked.Wait(10000), 1);
    EXPECT_TRUE(favorites->IsFavorite("A", "X"));
    EXPECT_EQ(owner->Marks().back(), (FavoritePairs{{"A", "X"}}));

    favorites.reset();
    EXPECT_EQ(owner->unregistered, std::vector<std::string>{path});
}

TEST_F(Favorites, NotificationForAnotherPathIsRefused)
{
    MakeWithFile("<FavoriteInstruments><Class ID=\"A\"><Security ID=\"X\"/></Class></FavoriteInstruments>");
    // The owner keeps only a weak reference, which locks while the container holds its callback;
    // the local copy then keeps the callback alive for both calls.
    const auto callback = owner->lastObserver.lock();
    ASSERT_TRUE(callback);

    EXPECT_FALSE((*callback)(dir / "other.xml"));
    // LoadData is not called in this test, so an empty set shows that the refused path caused no
    // read. The call with the right path further down does the reading itself.
    EXPECT_TRUE(favorites->GetFavorites().empty());
    EXPECT_EQ(CountOf(log.Text(), "Assertion Failed: \"Bad FavoriteInstrumentsFullPath\" in file "), 1);

    EXPECT_TRUE((*callback)(path));
    EXPECT_TRUE(favorites->IsFavorite("A", "X"));
}

TEST_F(Favorites, FolderThatCannotBeMadeThrowsFromInit)
{
    // An ordinary file takes the name needed for the folder, so creating the folder must fail.
    // Init lets that exception out instead of answering false.
    dir.Write("blocker", "a file where a folder should be");
    const std::string blocked = dir / "blocker/fav.xml";
    Make(blocked.c_str());
    EXPECT_THROW(favorites->Init(owner.get()), std::filesystem::filesystem_error);
    EXPECT_TRUE(favorites->LoadData()); // the feature did not come on
    // Nothing was registered before the exception, so there is no registration to take back.
    EXPECT_TRUE(owner->registered.empty());
}

TEST_F(Favorites, WithoutFileWatchingInitFailsButTheFileIsMade)
{
    Make(path.c_str(), {}, true, true);
    // Init reports failure when the path cannot be watched, yet the default file is on disk
    // afterwards; a false answer does not mean that nothing was changed.
    EXPECT_FALSE(favorites->Init(owner.get()));
    EXPECT_EQ(dir.Read("fav.xml"), kDefaultFile);
}

TEST_F(Favorites, UnreadableSettingsAreReportedAndLeaveTheFeatureOff)
{
    // Built by hand because Make would write the settings file that has to be missing here.
    owner = std::make_unique<RecordingOwner>(dir / "missing.ini", std::vector<std::string>{});
    favorites = std::make_unique<CFavoriteInstrumentsContainer>();
    int pauses = 0;
    // Set before Init, since that is when the settings are read. The count shows that Init pauses
    // over an unreadable file before giving up.
    favorites->SetSettingsAccessPause([&pauses](uint32_t) { ++pauses; });

    // Unreadable settings end like a missing key: Init succeeds and the feature stays off, with
    // the log line as the only difference.
    EXPECT_TRUE(favorites->Init(owner.get()));
    EXPECT_FALSE(favorites->IsEnabled());
    EXPECT_GT(pauses, 0);
    // Division binds tighter than addition, so the path is formed first and then joined to the
    // text on both sides.
    EXPECT_EQ(CountOf(log.Text(),
                      "[START SETTINGS] Unable reading configuration file '" + dir / "missing.ini" + "'."),
              1);
}

TEST_F(Favorites, FailedMarkingIsReportedWithTheCount)
{
    MakeWithFile("<FavoriteInstruments><Class ID=\"A\"><Security ID=\"X\"/><Security ID=\"Y\"/></Class>"
                 "<Class ID=\"B\"><Security ID=\"Z\"/></Class></FavoriteInstruments>");
    owner->markResult = false;
    // The pairs were read, so the load still succeeds; a refusal by the owner becomes a warning
    // only. Its count is of pairs over all classes, here A:X, A:Y and B:Z, not of the two classes.
    EXPECT_TRUE(favorites->LoadData());
    EXPECT_EQ(CountOf(log.Text(),
                      "[WARNING] Subscribe to update data on instruments not completed changes in the "
                      "favorite securities [count=3]"),
              1);
}

TEST_F(Favorites, AddingPairs)
{
    Make(path.c_str());
    struct Step
    {
        const char* classCode;
        const char* secCode;
        bool added;
    };
    // The steps share one set, so their order matters: the second A:X is refused because the first
    // was added, while B:X is accepted because a code is unique only within its class. An empty
    // class or security code is refused.
    const std::vector<Step> steps = {
        {"", "X", false},  {"A", "", false}, {"A", "X", true},
        {"A", "X", false}, {"A", "Y", true}, {"B", "X", true},
    };
    for (const Step& s : steps)
        EXPECT_EQ(favorites->AddFavorite(s.classCode, s.secCode), s.added) << s.classCode << ":" << s.secCode;
    EXPECT_TRUE(favorites->IsFavorite("A", "X"));
    EXPECT_FALSE(favorites->IsFavorite("A", "Z"));
    EXPECT_FALSE(favorites->IsFavorite("C", "X"));
    EXPECT_EQ(PairsOf(favorites->GetFavorites()), (FavoritePairs{{"A", "X"}, {"A", "Y"}, {"B", "X"}}));
}

TEST_F(Favorites, SavingAnEmptySetKeepsTheFile)
{
    const std::string content = "<FavoriteInstruments><Class ID=\"A\"/></FavoriteInstruments>";
    MakeWithFile(content);
    ASSERT_TRUE(favorites->LoadData());
    // Answers true although nothing is written. A real save would change the text, at least by
    // adding the XML header and the save time, so the exact comparison below would notice it.
    EXPECT_TRUE(favorites->SaveData(true));
    favorites.reset();
    EXPECT_EQ(dir.Read("fav.xml"), content);
}

TEST_F(Favorites, SyncPrunesPairsWhoseSecurityIsNotLoaded)
{
    const std::string original =
        "<FavoriteInstruments><Class ID=\"A\"><Security ID=\"X\"/><Security ID=\"Y\"/></Class>"
        "<Class ID=\"B\"><Security ID=\"Z\"/></Class></FavoriteInstruments>";
    // The security is given a pointer to this class, so the class is declared first and outlives
    // both the security and its container.
    TS::CClass classA;
    classA.SetClassCode("A");
    TS::CSecurityContainer loaded(0);
    auto security = loaded.CreateSecurity();
    security->SetClass(&classA);
    security->SetSecCode("X");
    // A:X is the only security loaded, which leaves A:Y and B:Z as the pairs to prune.
    ASSERT_NE(loaded.AddSecurity(security), nullptr);

    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        bool withSecurities;
        FavoritePairs expected;
        bool written;
    };
    // The option is recognised in either letter case and need not come first. Without it the file
    // is left alone. With it but with no securities container nothing is pruned, so a missing
    // container is not taken for an empty one, yet the file is still saved.
    const std::vector<Case> cases = {
        {"pruned", {"debug", "SyncDict"}, true, {{"A", "X"}}, true},
        {"without the option", {"debug"}, true, {{"A", "X"}, {"A", "Y"}, {"B", "Z"}}, false},
        {"without securities", {"syncdict"}, false, {{"A", "X"}, {"A", "Y"}, {"B", "Z"}}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Backups are numbered within the day, so one left by an earlier case would push this
        // case's original from 001 to 002. The settings go too, and Make writes them again.
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        MakeWithFile(original, c.options);
        ASSERT_TRUE(favorites->LoadData());
        // Set after the load and before the sync, so the read itself takes all three pairs and
        // only the sync can remove any.
        owner->SetSecurityContainer(c.withSecurities ? &loaded : nullptr);
        const testsupport::LogWatch watch;

        favorites->SyncWithSecurities();
        EXPECT_EQ(PairsOf(favorites->GetFavorites()), c.expected);
        favorites.reset(); // the saver finishes its write

        const std::string text = dir.Read("fav.xml");
        if (!c.written)
        {
            EXPECT_EQ(text, original);
            continue;
        }
        // The file before the pruning is kept as the day's first backup.
        const Library::Utils::CDateTime today = Library::Utils::CDateTime::NowUtc();
        // The day is taken in UTC, and day and month are not padded: day 5 of month 3 gives
        // fav_5_3_, then the year and the number.
        const std::string backup = "fav_" + std::to_string(today.Day()) + "_" +
                                   std::to_string(today.Month()) + "_" + std::to_string(today.Year()) +
                                   "_001.xml";
        EXPECT_EQ(dir.Read(backup), original);
        const bool pruned = c.expected.size() == 1;
        // Pruning its last security leaves class B in the set, so it is saved as an empty element
        // and logged with a count of 0. When nothing is pruned B still holds Z, and neither text
        // appears.
        EXPECT_EQ(CountOf(text, "  <Class ID=\"B\">\n  </Class>\n"), pruned ? 1 : 0) << text;
        EXPECT_EQ(CountOf(watch.Text(), "Favorite collection for class B contains of 0 securities"),
                  pruned ? 1 : 0);
    }
}

TEST_F(Favorites, ReInitMovesTheRegistration)
{
    Make(path.c_str());
    ASSERT_TRUE(favorites->Init(owner.get()));
    const std::string other = dir / "other/fav2.xml";
    // Only the file's content changes; the owner still names the same settings, so the second Init
    // must read them afresh to find the new path.
    testsupport::IniText().Section("Files").Key("FavoriteInstruments", other).WriteTo(settings);
    ASSERT_TRUE(favorites->Init(owner.get()));

    EXPECT_EQ(owner->registered, (std::vector<std::string>{path, other}));
    // Checked while the container is still alive: the second Init itself gives up the old path,
    // and the destructor later releases only the current one.
    EXPECT_EQ(owner->unregistered, std::vector<std::string>{path});
    favorites.reset();
    EXPECT_EQ(owner->unregistered, (std::vector<std::string>{path, other}));
}
} // namespace
