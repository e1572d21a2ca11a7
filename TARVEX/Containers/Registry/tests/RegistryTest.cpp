// The registry as the factory makes it: its standard containers, name lists and initial send list,
// refused duplicates, the system queue, the statistics module and its forwarders, favourites marking,
// file watching off, and a data log that cannot be made.

#include "RegistryFixture.h"

#include "Containers/Class.h"
#include "Containers/Dictionary.h"
#include "Containers/KeyedContainers.h"
#include "Containers/SecurityContainer.h"
#include "foundation/Files/BinaryFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using registry_test::CFakeStatistic;
using registry_test::MakeRegistry;
using registry_test::RegistryFiles;
using testsupport::CountOf;
using testsupport::IniText;
using TS::CContainer;
using TS::CGlobalData;
using Names = std::vector<std::string>;

// Each test gets its own temporary folder, stop event and registry. Members are built in the order
// declared and destroyed in reverse, so the registry, which is given the event's address, goes
// away before the event and the folder do.
class Registry : public ::testing::Test
{
protected:
    RegistryFiles files;
    Library::Thread::Event stop{false};
    // Must stay the last member: its initialiser reads the paths in files and takes the address of
    // stop, so both have to exist already.
    std::unique_ptr<CGlobalData> registry = MakeRegistry(files, &stop);
};

TEST_F(Registry, HoldsTheStandardContainersInTheirOrder)
{
    EXPECT_EQ(registry->GetContainerNames(),
              (Names{"Classes", "Securities", "Positions", "Firms", "TrdAccs"}));
    // The classes go out only through the initial send list.
    EXPECT_EQ(registry->GetPublishedContainerNames(), (Names{"Securities", "Positions", "Firms", "TrdAccs"}));
    // Building the registry makes no queue; the system queue appears only after
    // CreateMessageQueue.
    EXPECT_TRUE(registry->GetQueueNames().empty());

    // The lists are compared as vectors, so both order and repeats count. Securities is expected
    // twice, with a different flag and number each time, while Positions and TrdAccs have no
    // entry.
    const std::vector<CGlobalData::InitialSendEntry> initial{
        {"Classes", true, 5}, {"Securities", true, 1}, {"Firms", false, 1}, {"Securities", false, 2}};
    EXPECT_EQ(registry->GetInitialSendList(), initial);

    struct Expected
    {
        const char* name;
        CContainer* shortcut;
        // Compared with IsLowMemory() below: false for Classes and Securities, true for the other
        // three.
        bool tracked;
    };
    for (const Expected& e :
         {Expected{"Classes", registry->GetClasses(), false},
          Expected{"Securities", registry->GetSecurities(), false},
          Expected{"Positions", registry->GetPositions(), true},
          Expected{"Firms", registry->GetFirms(), true}, Expected{"TrdAccs", registry->GetTrdAccs(), true}})
    {
        SCOPED_TRACE(e.name);
        // ASSERT leaves the whole test at a null shortcut, because the lines below dereference it;
        // rows after the failing one are then not checked.
        ASSERT_NE(e.shortcut, nullptr);
        EXPECT_EQ(registry->FindContainer(e.name), e.shortcut);
        EXPECT_EQ(registry->GetContainerName(e.shortcut), e.name);
        EXPECT_EQ(e.shortcut->GetName(), e.name);
        EXPECT_EQ(e.shortcut->IsLowMemory(), e.tracked);
    }
    // Lookups are exact.
    EXPECT_EQ(registry->FindContainer("classes"), nullptr);
    EXPECT_EQ(registry->GetSettingsPath(), files.settings);
    EXPECT_EQ(registry->GetStartOptions(), Names{"debug"});
}

TEST(RegistryStandardContainers, OneTheCreatorCannotMakeIsNotRegistered)
{
    // Makes every standard container but the firms.
    struct CNoFirmsCreator : TS::CContainerCreator
    {
        std::unique_ptr<CContainer> CreateFirmContainer() override { return nullptr; }
        // Adds one to the interval it is given, so the result shows two things at once: the
        // setting reached the creator, and the registry kept the creator's object. SWSleep is 40
        // here, so the container must report 41.
        std::unique_ptr<CContainer> CreateSecurityContainer(uint32_t interval) override
        {
            return std::make_unique<TS::CSecurityContainer>(interval + 1);
        }
    } creator;
    RegistryFiles files(IniText().Section("General").Key("SWSleep", 40));
    Library::Thread::Event stop{false};
    // Built directly because MakeRegistry uses a plain creator of its own and has no parameter for
    // another one.
    const CGlobalData registry(files.settings, files.dir / "trans.mte", files.dataLog, &stop, &creator, true,
                               {});

    EXPECT_EQ(registry.GetContainerNames(), (Names{"Classes", "Securities", "Positions", "TrdAccs"}));
    EXPECT_EQ(registry.GetFirms(), nullptr);
    ASSERT_NE(registry.GetSecurities(), nullptr);
    EXPECT_EQ(registry.GetSecurities()->GetMinChangeInterval(), 41u) << "the creator's own container";
    // The container that follows the missing one still gets its shortcut and its low-memory
    // setting, so a null from the creator does not cut the registration short.
    EXPECT_EQ(registry.GetTrdAccs(), registry.FindContainer("TrdAccs"));
    EXPECT_TRUE(registry.GetTrdAccs()->IsLowMemory());
}

TEST_F(Registry, EmptiesTheDataLogItOpens)
{
    // A missing folder is made.
    Library::Thread::Event other{false};
    RegistryFiles fresh;
    // Points the log at a folder that does not exist yet, replacing the path RegistryFiles
    // prepared. This must happen before MakeRegistry, which passes the path to the constructor.
    fresh.dataLog = fresh.dir / "new/logs/data.mte";
    // This registry is a temporary that lives to the end of the statement, so the log may be used
    // inside the expression but its pointer must not be kept.
    EXPECT_TRUE(MakeRegistry(fresh, &other)->GetDataLog()->IsOpen());

    ASSERT_NE(registry->GetDataLog(), nullptr);
    EXPECT_TRUE(registry->GetDataLog()->IsOpen());
    // RegistryFiles wrote "old" into this file before the registry was built, so an empty file
    // shows that opening the log discards the earlier content.
    EXPECT_EQ(files.dir.Read("logs/data.mte"), "");
    EXPECT_TRUE(registry->GetDataLog()->Write(std::string("Firm: [A]\n")));
    // Destroying the registry first means the read below sees the file as it is left once the log
    // has been closed, whatever was still buffered.
    registry.reset();
    EXPECT_EQ(files.dir.Read("logs/data.mte"), "Firm: [A]\n");
}

TEST(RegistryDataLog, ThatCannotBeMadeIsReportedOnceWithItsReason)
{
    RegistryFiles files;
    // An ordinary file takes the place of the folder, so the log's folder cannot be created and
    // opening must fail.
    files.dir.Write("blocker", "a file where a folder should be");
    files.dataLog = files.dir / "blocker/data.mte";
    // The watch has to start before the registry is made, since the failure is reported during
    // construction.
    const testsupport::LogWatch log;
    Library::Thread::Event stop{false};
    const auto registry = MakeRegistry(files, &stop);
    ASSERT_NE(registry->GetDataLog(), nullptr);
    EXPECT_FALSE(registry->GetDataLog()->IsOpen());
    // The searched text ends where the reason begins, so the test needs a reason to follow the
    // path but does not depend on its wording.
    EXPECT_EQ(CountOf(log.Text(), "Could not open file: '" + files.dataLog + " [("), 1) << log.Text();
    // A log that cannot be opened does not stop construction: the log object exists, closed, and
    // the five standard containers are registered as usual.
    EXPECT_EQ(registry->GetContainerNames().size(), 5u);
}

TEST_F(Registry, RefusesEveryDuplicateNameWithItsMessage)
{
    using Register = std::function<bool(CGlobalData&, const std::string&)>;
    // One way of registering under a name that is already taken. Each attempt builds a new object
    // and hands over its ownership, so only the name can be the cause of the refusal; the message
    // tells which kind of registration refused it.
    struct Case
    {
        const char* what;
        const char* name;
        Register attempt;
        const char* message;
    };
    const Case cases[] = {
        {"container", "Firms",
         [](CGlobalData& r, const std::string& n)
         { return r.RegisterContainer(n, std::make_unique<TS::CFirmContainer>()); },
         "Duplicated container name"},
        {"tracked container", "Classes",
         [](CGlobalData& r, const std::string& n)
         { return r.RegisterTrackedContainer(n, std::make_unique<TS::CFirmContainer>(), true); },
         "Duplicated container name"},
        {"storage over a container", "TrdAccs",
         [](CGlobalData& r, const std::string& n)
         { return r.RegisterStorageContainer(n, std::make_unique<TS::CStorageContainer>(true, false)); },
         "Duplicated storage container name"},
        {"low-memory storage over a container", "Positions",
         [](CGlobalData& r, const std::string& n) {
             return r.RegisterLowMemoryStorageContainer(
                 n, std::make_unique<TS::CLowMemoryStorageContainer>(true));
         },
         "Duplicated low memory storage container name"},
        {"queue", "SYS",
         [](CGlobalData& r, const std::string& n)
         { return r.RegisterQueue(n, std::make_unique<TS::CMessageQueue>()); },
         "Duplicated queue name"},
    };
    // Makes the name SYS taken; without it the queue row would have nothing to collide with. It
    // also has to come before the name lists are copied and compared.
    registry->CreateMessageQueue();
    const Names names = registry->GetContainerNames();
    const Names published = registry->GetPublishedContainerNames();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CContainer* before = registry->FindContainer(c.name);
        // A new watch for each row keeps the count at one, although the first two rows expect the
        // same message.
        const testsupport::LogWatch log;
        EXPECT_FALSE(c.attempt(*registry, c.name));
        EXPECT_EQ(CountOf(log.Text(), std::string("Assertion Failed: \"") + c.message + "\" in file "), 1)
            << log.Text();
        EXPECT_NE(log.Text().find("GlobalData"), std::string::npos);
        // The refused object must not replace the registered one: the name still leads to the same
        // pointer as before the attempt.
        EXPECT_EQ(registry->FindContainer(c.name), before);
    }
    // Compared after all rows have run, so a refused name added to either list, or a change in
    // their order, would show here.
    EXPECT_EQ(registry->GetContainerNames(), names);
    EXPECT_EQ(registry->GetPublishedContainerNames(), published);
    EXPECT_EQ(registry->GetQueueNames(), Names{"SYS"});
}

TEST_F(Registry, ListsOtherStoresBesideTheContainers)
{
    auto storage = std::make_unique<TS::CStorageContainer>(true, true);
    // The raw pointer is taken before ownership moves to the registry. It serves for the lookups
    // below and must not be used once ClearContainers has run.
    TS::CStorageContainer* kept = storage.get();
    EXPECT_TRUE(registry->RegisterStorageContainer("Items", std::move(storage)));
    EXPECT_TRUE(registry->RegisterLowMemoryStorageContainer(
        "Hidden", std::make_unique<TS::CLowMemoryStorageContainer>(false)));
    // A storage name is taken for containers too.
    EXPECT_FALSE(registry->RegisterContainer("Items", std::make_unique<TS::CFirmContainer>()));
    EXPECT_FALSE(registry->RegisterContainer("any", nullptr));
    EXPECT_FALSE(registry->RegisterQueue("any", nullptr));

    // Both stores join the full list in the order registered, so Hidden is last there. The
    // published list ends with Items, because Hidden was built with false.
    EXPECT_EQ(registry->GetContainerNames().back(), "Hidden");
    EXPECT_EQ(registry->GetPublishedContainerNames().back(), "Items");
    EXPECT_EQ(registry->FindStorageContainer("Items"), kept);
    EXPECT_EQ(registry->GetStorageContainerName(kept), "Items");
    EXPECT_EQ(registry->GetStorageContainerName(nullptr), "");
    EXPECT_TRUE(registry->HasLowMemoryStorageContainer("Hidden"));

    const TS::CFirmContainer stranger;
    // A container the registry does not hold gives an empty name, just as a null storage pointer
    // does above.
    EXPECT_EQ(registry->GetContainerName(&stranger), "");

    registry->ClearContainers();
    EXPECT_TRUE(registry->GetContainerNames().empty());
    EXPECT_TRUE(registry->GetPublishedContainerNames().empty());
    // Clearing must reset the shortcuts along with the name lists, or GetSecurities would still
    // hand out a container the registry no longer holds.
    EXPECT_EQ(registry->GetSecurities(), nullptr);
    EXPECT_FALSE(registry->HasStorageContainer("Items"));
}

TEST_F(Registry, ClassifiesDataNamesIntoStoresAndQueues)
{
    registry->CreateMessageQueue();
    struct Case
    {
        std::string name;
        bool answer;
        Names containers;
        Names queues;
    };
    const Case cases[] = {{"SYS", true, {}, {"SYS"}},
                          {"Classes", true, {"Classes"}, {}},
                          {"Nothing", false, {}, {}},
                          {"", false, {}, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // New lists for each row, because ClassifyDataName reports through them and names left
        // from an earlier row would spoil the comparison. A known name lands in exactly one list;
        // an unknown or empty one gives false and leaves both empty.
        Names containers;
        Names queues;
        EXPECT_EQ(registry->ClassifyDataName(c.name, containers, queues), c.answer);
        EXPECT_EQ(containers, c.containers);
        EXPECT_EQ(queues, c.queues);
    }
}

TEST_F(Registry, MakesTheSystemQueueOnce)
{
    EXPECT_EQ(registry->GetSystemQueue(), nullptr);
    registry->CreateMessageQueue();
    CGlobalData::CSystemQueue* queue = registry->GetSystemQueue();
    ASSERT_NE(queue, nullptr);
    // A second call keeps the existing queue, so pointers handed out earlier stay good and SYS is
    // listed once.
    registry->CreateMessageQueue();
    EXPECT_EQ(registry->GetSystemQueue(), queue);
    EXPECT_EQ(registry->GetQueueNames(), Names{"SYS"});
    EXPECT_EQ(registry->FindQueue("SYS"), queue);
    EXPECT_EQ(registry->GetQueueName(queue), "SYS");

    registry->ClearQueues();
    EXPECT_EQ(registry->GetSystemQueue(), nullptr);
    EXPECT_TRUE(registry->GetQueueNames().empty());
    registry->CreateMessageQueue();
    // Checked only for not being null: the new queue may be given the same address as the old one,
    // so comparing the pointers would prove nothing.
    EXPECT_NE(registry->GetSystemQueue(), nullptr);
}

TEST_F(Registry, MakesTheDictionaryOnceAndPublishesThroughIt)
{
    EXPECT_FALSE(registry->ConfigureDictionary("SECURITIES")); // no dictionary yet
    EXPECT_TRUE(registry->CreateDictionary());
    TS::CDictionary* dictionary = registry->GetDictionary();
    ASSERT_NE(dictionary, nullptr);
    // Asking again counts as success and keeps the same dictionary, unlike SetStatistic, which
    // refuses a second module.
    EXPECT_TRUE(registry->CreateDictionary());
    EXPECT_EQ(registry->GetDictionary(), dictionary);
    EXPECT_TRUE(registry->ConfigureDictionary("SECURITIES"));
    EXPECT_EQ(dictionary->GetName(), "SECURITIES");
}

TEST_F(Registry, InstallsOneStatisticsModule)
{
    {
        const testsupport::LogWatch log;
        EXPECT_FALSE(registry->SetStatistic(nullptr));
        EXPECT_EQ(CountOf(log.Text(), "VESK Statistic and sender's queue is not initialized."), 1);
    }
    {
        // A module that does not start stays installed.
        const testsupport::LogWatch log;
        auto failing = std::make_unique<CFakeStatistic>(false);
        // Keeps a view of the module after its ownership moves, to show below that the registry
        // holds this very object and started it once.
        CFakeStatistic* kept = failing.get();
        EXPECT_FALSE(registry->SetStatistic(std::move(failing)));
        EXPECT_EQ(CountOf(log.Text(), "VESK Statistic and sender's queue is not initialized."), 1);
        EXPECT_EQ(registry->GetStatistic(), kept);
        EXPECT_EQ(kept->starts, 1);
    }
    {
        const testsupport::LogWatch log;
        auto second = std::make_unique<CFakeStatistic>();
        // This module would start successfully, so the refusal comes from the place being taken,
        // even though the installed module failed to start. No message is logged for it.
        EXPECT_FALSE(registry->SetStatistic(std::move(second)));
        EXPECT_EQ(CountOf(log.Text(), "VESK Statistic"), 0);
    }
}

TEST(RegistryStatistic, ForwardsEventsOnlyWhileItsPeriodIsSet)
{
    RegistryFiles files;
    Library::Thread::Event stop{false};
    const auto registry = MakeRegistry(files, &stop);
    registry->StatOnOrderOut(1); // no module: nothing happens
    auto module = std::make_unique<CFakeStatistic>(true, 10);
    CFakeStatistic* statistic = module.get();
    // Installing calls Start, which stores the period of 10 given above; the forwarders pass
    // events on while that value is not zero.
    ASSERT_TRUE(registry->SetStatistic(std::move(module)));

    registry->StatOnTransIn(7, 1);
    registry->StatOnReplyOut(1, true);
    registry->StatOnOrderOut(42);
    // Setting the period to zero stops the forwarding at once with the module still installed.
    // Transaction 2 and order 43 are therefore missing from the recorded events, which end at
    // order 42.
    statistic->StoreSendTimeOut(0);
    registry->StatOnTransIn(7, 2);
    registry->StatOnOrderOut(43);
    EXPECT_EQ(statistic->events, (Names{"in 7 1", "reply 1 ok", "order 42"}));
}

// Gives a fixed answer and keeps the elements of the latest call only, since each call overwrites
// seen.
class CObserver : public TS::IFavoritesObserver
{
public:
    explicit CObserver(bool answer) : m_answer(answer) {}
    bool OnFavoritesMarked(const std::vector<CContainer::CElement*>& elements) override
    {
        seen = elements;
        return m_answer;
    }
    std::vector<CContainer::CElement*> seen;

private:
    bool m_answer;
};

TEST_F(Registry, MarksFavouriteSecuritiesOnceAndQueuesThem)
{
    TS::CClass cls;
    cls.SetClassCode("TQBR");
    auto* securities = dynamic_cast<TS::CSecurityContainer*>(registry->GetSecurities());
    ASSERT_NE(securities, nullptr);
    // The reader is registered before the securities are added, and the loop further down then
    // empties its queue. Any element popped after that was queued by marking, not by adding.
    const uint32_t reader = securities->RegisterReader();
    std::vector<CContainer::CElement*> elements;
    for (const char* code : {"SBER", "GAZP"})
    {
        auto security = securities->CreateSecurity();
        security->SetClass(&cls);
        security->SetSecCode(code);
        elements.push_back(securities->AddSecurity(security));
    }
    while (securities->PopChanged(reader) != TS::NoElementId)
    {
    }

    // Without an observer the securities are marked all the same.
    EXPECT_FALSE(registry->MarkFavoriteSecurities({{"TQBR", "SBER"}, {"TQBR", "NONE"}}));
    auto* sber = dynamic_cast<TS::CSecurity*>(elements[0]->GetData());
    EXPECT_TRUE(sber->IsFavourite());
    EXPECT_EQ(securities->PopChanged(reader), elements[0]->GetId());

    CObserver observer(true);
    registry->SetFavoritesObserver(&observer);
    // SBER is marked already: only GAZP is new.
    EXPECT_TRUE(registry->MarkFavoriteSecurities({{"TQBR", "SBER"}, {"TQBR", "GAZP"}}));
    EXPECT_EQ(observer.seen, std::vector<CContainer::CElement*>{elements[1]});
    EXPECT_EQ(securities->PopChanged(reader), elements[1]->GetId());
    // Nothing follows GAZP, so naming SBER a second time did not queue it again.
    EXPECT_EQ(securities->PopChanged(reader), TS::NoElementId);

    // Favourites are off without a favourites file: nothing is saved or known.
    EXPECT_FALSE(registry->IsFavorite("TQBR", "SBER"));
    EXPECT_FALSE(registry->AddFavoriteByCodes("TQBR", "SBER")); // marked already
    EXPECT_FALSE(registry->AddFavoriteByCodes("TQBR", "NONE"));
}

TEST(RegistryFavorites, AreKeptInTheFileTheSettingsName)
{
    RegistryFiles files;
    // The settings have to be written before the registry is made over them, as they name the
    // favourites file.
    IniText()
        .Section("Files")
        .Key("FavoriteInstruments", files.dir / "fav/favorites.xml")
        .WriteTo(files.settings);
    Library::Thread::Event stop{false};
    const auto registry = MakeRegistry(files, &stop, false);
    TS::CClass cls;
    cls.SetClassCode("TQBR");
    auto* securities = dynamic_cast<TS::CSecurityContainer*>(registry->GetSecurities());
    ASSERT_EQ(registry->GetSecurityContainer(), securities);
    auto security = securities->CreateSecurity();
    security->SetClass(&cls);
    security->SetSecCode("SBER");
    TS::CSecurity* sber = security.get();
    securities->AddSecurity(security);

    // Creates the favourites file along with its missing folder. ASSERT is used because the checks
    // below need favourites to be on.
    ASSERT_TRUE(registry->InitFavorites());
    EXPECT_TRUE(registry->GetFavorites().IsEnabled());
    EXPECT_TRUE(files.dir.Exists("fav/favorites.xml"));
    EXPECT_FALSE(registry->IsFavorite("TQBR", "SBER"));
    // Adding by codes both marks the security and records it, so the flag and IsFavorite agree
    // from here on.
    EXPECT_TRUE(registry->AddFavoriteByCodes("TQBR", "SBER"));
    EXPECT_TRUE(sber->IsFavourite());
    EXPECT_TRUE(registry->IsFavorite("TQBR", "SBER"));
    EXPECT_FALSE(registry->AddFavoriteSecurity(sber)); // marked already
}

TEST_F(Registry, WithFileWatchingOffRefusesObservers)
{
    const auto observer =
        std::make_shared<TS::FilesWatcher::Updater>([](const std::string&) { return true; });
    EXPECT_FALSE(registry->RegisterFileObserver(files.settings, observer));
    EXPECT_FALSE(registry->HasFilesWatcher());
    // The observer was refused above, so this removes one that was never registered, with no
    // watcher present.
    registry->UnregisterFileObserver(files.settings, observer); // harmless
}

TEST(RegistryFileWatching, WatchesTheSettingsFileUnlessTurnedOff)
{
    RegistryFiles files;
    Library::Thread::Event stop{false};
    // The last argument is noFileWatching, so false turns watching on.
    const auto registry = MakeRegistry(files, &stop, false);
    EXPECT_TRUE(registry->HasFilesWatcher());
    const auto observer =
        std::make_shared<TS::FilesWatcher::Updater>([](const std::string&) { return true; });
    EXPECT_TRUE(registry->RegisterFileObserver(files.settings, observer));
    // Drops the watcher while an observer is still registered; the registry itself lives on
    // without it.
    registry->ResetFilesWatcher();
    EXPECT_FALSE(registry->HasFilesWatcher());
}

// A creator that makes no firms container.
class CNoFirmsCreator : public TS::CContainerCreator
{
public:
    // A null result is how a creator says that a container could not be made; the registry then
    // leaves the name out.
    std::unique_ptr<CContainer> CreateFirmContainer() override { return nullptr; }
};

TEST(RegistryCreator, LeavesOutAContainerItCouldNotMake)
{
    RegistryFiles files;
    Library::Thread::Event stop{false};
    CNoFirmsCreator creator;
    const CGlobalData registry(files.settings, "", files.dataLog, &stop, &creator, true, {});
    // The other four keep their relative order, with TrdAccs directly after Positions where Firms
    // would have stood.
    EXPECT_EQ(registry.GetContainerNames(), (Names{"Classes", "Securities", "Positions", "TrdAccs"}));
    EXPECT_EQ(registry.GetFirms(), nullptr);
    EXPECT_NE(registry.GetTrdAccs(), nullptr);
}
} // namespace
