// The security container without a connection: the index, custom marks, marking every security known,
// clones, and the pack path's refusals and failure report.

#include "Containers/SecurityContainer.h"
#include "Containers/Class.h"
#include "Containers/FixedBlocks.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using TS::CClass;
using TS::CSecurity;
using TS::CSecurityContainer;

class SecurityContainer : public ::testing::Test
{
protected:
    SecurityContainer()
    {
        ab.SetClassCode("AB");
        a.SetClassCode("A");
    }
    std::unique_ptr<CSecurity> Make(CClass& cls, const char* code)
    {
        auto s = container.CreateSecurity();
        s->SetClass(&cls);
        s->SetSecCode(code);
        return s;
    }
    CClass ab;
    CClass a;
    CSecurityContainer container{500};
};

TEST_F(SecurityContainer, IsThePublishedSecuritiesContainer)
{
    EXPECT_EQ(container.GetName(), "Securities");
    EXPECT_TRUE(container.IsPublished());
    EXPECT_EQ(container.GetMinChangeInterval(), 500u);
    EXPECT_EQ(container.GetMaxPerPass(), 0u);
    EXPECT_TRUE(container.SupportsCustomKind());
}

TEST_F(SecurityContainer, KeysAreClassAndSecurityCodeApart)
{
    auto first = Make(ab, "C");
    CSecurity* kept = first.get();
    ASSERT_NE(container.AddSecurity(first), nullptr);
    EXPECT_EQ(first, nullptr); // the container owns it
    auto second = Make(a, "BC");
    ASSERT_NE(container.AddSecurity(second), nullptr);
    EXPECT_EQ(container.GetCount(), 2u);

    auto duplicate = Make(ab, "C");
    EXPECT_EQ(container.AddSecurity(duplicate), nullptr);
    ASSERT_NE(duplicate, nullptr); // still the caller's
    EXPECT_EQ(container.GetCount(), 2u);

    EXPECT_EQ(container.FindSecurity("AB", "C"), kept);
    EXPECT_TRUE(container.Contains("A", "BC"));
    EXPECT_FALSE(container.Contains("A", "B"));
    EXPECT_FALSE(container.Contains("ABC", ""));
    EXPECT_EQ(container.FindData("AB", "C")->GetData(), kept);

    container.Clear();
    EXPECT_EQ(container.GetCount(), 0u);
    EXPECT_EQ(container.FindData("AB", "C"), nullptr);
    auto again = Make(ab, "C");
    EXPECT_NE(container.AddSecurity(again), nullptr);
}

// Both codes are kept at 12 characters: a look-up finds exactly the stored codes, never a longer code
// by its first 12 characters, and the class code and the security code never run into each other.
TEST_F(SecurityContainer, LookUpsMatchTheStoredTwelveCharacterCodesExactly)
{
    CClass wide;
    wide.SetClassCode("CLASS6789012");
    auto full = Make(wide, "SEC456789012");
    ASSERT_NE(container.AddSecurity(full), nullptr);
    auto cut = Make(a, "LONGCODE90123"); // kept as its first 12 characters
    ASSERT_NE(container.AddSecurity(cut), nullptr);

    struct Case
    {
        const char* cls;
        std::string sec;
        bool found;
    };
    const Case cases[] = {
        {"CLASS6789012", "SEC456789012", true},
        {"CLASS6789012", "SEC45678901", false},
        {"CLASS678901", "SEC456789012", false},
        {"CLASS67890123", "SEC456789012", false},
        {"A", "LONGCODE9012", true},
        {"A", "LONGCODE90123", false},
        {"A", std::string("LONGCODE9012\0", 13), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(container.Contains(c.cls, c.sec), c.found) << c.cls << "/" << c.sec;
}

// The index grows many times over: every security stays found under its own codes (and only those), a
// security without a class under an empty class code, and every key already taken is refused at any size.
TEST_F(SecurityContainer, EverySecurityStaysFoundAsTheIndexGrows)
{
    constexpr int Count = 5000;
    const auto classOf = [this](int i) -> CClass& { return i % 2 == 0 ? ab : a; };
    const auto codeOf = [](int i) { return "S" + std::to_string(i); };
    auto unclassed = container.CreateSecurity();
    unclassed->SetSecCode("NOCLASS");
    CSecurity* unclassedKept = unclassed.get();
    ASSERT_NE(container.AddSecurity(unclassed), nullptr);
    for (int i = 0; i < Count; ++i)
    {
        auto s = Make(classOf(i), codeOf(i).c_str());
        ASSERT_NE(container.AddSecurity(s), nullptr) << i;
        if (i % 97 == 0)
        {
            auto duplicate = Make(classOf(i / 2), codeOf(i / 2).c_str());
            EXPECT_EQ(container.AddSecurity(duplicate), nullptr) << i;
        }
    }
    EXPECT_EQ(container.GetCount(), Count + 1u);
    for (int i = 0; i < Count; ++i)
    {
        CSecurity* found = container.FindSecurity(classOf(i).GetClassCode(), codeOf(i));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->GetSecCode(), codeOf(i));
        EXPECT_EQ(found->GetClass(), &classOf(i));
        EXPECT_EQ(container.FindSecurity(classOf(i + 1).GetClassCode(), codeOf(i)), nullptr) << i;
        auto again = Make(classOf(i), codeOf(i).c_str());
        EXPECT_EQ(container.AddSecurity(again), nullptr) << i;
    }
    EXPECT_EQ(container.FindSecurity("", "NOCLASS"), unclassedKept);
    EXPECT_EQ(container.FindSecurity("AB", "NOCLASS"), nullptr);
    EXPECT_EQ(container.FindSecurity("AB", codeOf(Count)), nullptr);
}

// A reload of as many securities after a clear takes their parameter lists, names and elements from the
// blocks the cleared ones gave back (no chunk is added), and every reloaded security holds its own values
// and names, none of the cleared one that had its blocks before.
TEST_F(SecurityContainer, AReloadAfterAClearReusesTheRecordBlocks)
{
    constexpr int Count = 3000;
    const auto load = [this](const std::string& prefix)
    {
        for (int i = 0; i < Count; ++i)
        {
            auto s = Make(ab, ("S" + std::to_string(i)).c_str());
            s->SetName(prefix + std::to_string(i), prefix + " full " + std::to_string(i),
                       Library::Lang::Russian);
            s->SetLotSize(i);
            ASSERT_NE(container.AddSecurity(s), nullptr) << i;
        }
    };
    load("first");
    container.Clear();
    load("first");
    const std::size_t chunks = TS::RecordBlocks().ChunkCount();
    container.Clear();
    load("again");
    EXPECT_EQ(TS::RecordBlocks().ChunkCount(), chunks);
    for (int i = 0; i < Count; ++i)
    {
        const CSecurity* s = container.FindSecurity("AB", "S" + std::to_string(i));
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->GetLotSize(), i);
        const TS::SecurityNameTable expected = {
            {Library::Lang::Russian, {"again" + std::to_string(i), "again full " + std::to_string(i)}}};
        EXPECT_EQ(s->GetNames(), expected) << i;
        const auto* begin = reinterpret_cast<const char*>(s);
        const auto ints = s->GetParContainer()->GetIntParameters();
        const auto doubles = s->GetParContainer()->GetDoubleParameters();
        ASSERT_EQ(ints.size(), 8u);
        ASSERT_EQ(doubles.size(), 6u);
        for (const auto* value : ints)
            EXPECT_TRUE(reinterpret_cast<const char*>(value) >= begin &&
                        reinterpret_cast<const char*>(value) < begin + sizeof(CSecurity))
                << i << ": a value of another security";
        for (const auto* value : doubles)
            EXPECT_TRUE(reinterpret_cast<const char*>(value) >= begin &&
                        reinterpret_cast<const char*>(value) < begin + sizeof(CSecurity))
                << i << ": a value of another security";
    }
}

// The key the index builds from a security's own codes is, byte for byte, the key of the codes it was
// given: every length up to the width (the copies of each length range), codes cut at 12 characters or
// at a zero byte, and a security without a class.
TEST_F(SecurityContainer, TheKeyOfASecurityIsTheKeyOfTheCodesItWasGiven)
{
    const std::string codes[] = {"",
                                 "A",
                                 "AB",
                                 "ABC",
                                 "ABCD",
                                 "ABCDE",
                                 "ABCDEFG",
                                 "ABCDEFGH",
                                 "ABCDEFGHI",
                                 "ABCDEFGHIJK",
                                 "ABCDEFGHIJKL",
                                 "ABCDEFGHIJKLM",
                                 "ABCDEFGHIJKLMNOPQRSTU",
                                 std::string("AB\0CD", 5),
                                 "\xff\x80z"};
    for (const std::string& classCode : codes)
    {
        CClass cls;
        cls.SetClassCode(classCode);
        for (const std::string& secCode : codes)
        {
            auto security = container.CreateSecurity();
            security->SetClass(&cls);
            security->SetSecCode(secCode);
            const TS::CSecurityKey built = TS::CSecurityIndex::KeyOf(*security);
            const TS::CSecurityKey expected(classCode, secCode);
            EXPECT_EQ(std::memcmp(&built, &expected, sizeof built), 0) << classCode << "/" << secCode;
        }
    }
    for (const std::string& secCode : codes)
    {
        auto unclassed = container.CreateSecurity();
        unclassed->SetSecCode(secCode);
        const TS::CSecurityKey built = TS::CSecurityIndex::KeyOf(*unclassed);
        const TS::CSecurityKey expected("", secCode);
        EXPECT_EQ(std::memcmp(&built, &expected, sizeof built), 0) << secCode;
    }
}

// A clear forgets every key while the index keeps its room: after a load that grew it, no cleared key is
// found or refused, and a second load of other keys and of the same ones is found as itself.
TEST_F(SecurityContainer, AClearForgetsEveryKeyOfAGrownIndex)
{
    constexpr int Count = 2000;
    const auto codeOf = [](const char* prefix, int i) { return prefix + std::to_string(i); };
    for (int i = 0; i < Count; ++i)
    {
        auto s = Make(ab, codeOf("S", i).c_str());
        ASSERT_NE(container.AddSecurity(s), nullptr) << i;
    }
    container.Clear();
    for (int i = 0; i < Count; ++i)
        ASSERT_FALSE(container.Contains("AB", codeOf("S", i))) << i;
    std::vector<const CSecurity*> kept;
    for (int i = 0; i < Count; ++i)
    {
        for (const char* prefix : {"T", "S"})
        {
            auto s = Make(ab, codeOf(prefix, i).c_str());
            kept.push_back(s.get());
            ASSERT_NE(container.AddSecurity(s), nullptr) << prefix << i;
        }
    }
    EXPECT_EQ(container.GetCount(), 2u * Count);
    for (int i = 0; i < Count; ++i)
    {
        EXPECT_EQ(container.FindSecurity("AB", codeOf("T", i)), kept[2u * static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(container.FindSecurity("AB", codeOf("S", i)), kept[2u * static_cast<std::size_t>(i) + 1])
            << i;
    }
}

// Two codes whose keys agree in every bit of hash the index keeps are still two securities: the codes
// decide.
TEST_F(SecurityContainer, KeysOfTheSameHashAreToldApartByTheirCodes)
{
    CClass tqbr;
    tqbr.SetClassCode("TQBR");
    ASSERT_EQ(TS::CSecurityIndex::HashOf(TS::CSecurityKey("TQBR", "S36564")),
              TS::CSecurityIndex::HashOf(TS::CSecurityKey("TQBR", "S77483")))
        << "the pair no longer shares a hash: choose another";
    auto first = Make(tqbr, "S36564");
    CSecurity* firstKept = first.get();
    ASSERT_NE(container.AddSecurity(first), nullptr);
    auto second = Make(tqbr, "S77483");
    CSecurity* secondKept = second.get();
    ASSERT_NE(container.AddSecurity(second), nullptr);
    EXPECT_EQ(container.FindSecurity("TQBR", "S36564"), firstKept);
    EXPECT_EQ(container.FindSecurity("TQBR", "S77483"), secondKept);
    auto duplicate = Make(tqbr, "S77483");
    EXPECT_EQ(container.AddSecurity(duplicate), nullptr);
}

// A key whose hash bits would be those of a free slot is kept like any other: found, and its duplicate
// refused, also after a security of its first slot follows it.
TEST_F(SecurityContainer, AKeyHashingAsAFreeSlotIsKept)
{
    // The security code's bits and the whole key's bits that the index keeps are all zero for this key.
    CClass zeroed;
    zeroed.SetClassCode("C828");
    const char* const code = "Z1043206";
    ASSERT_NE(TS::CSecurityIndex::HashOf(TS::CSecurityKey("C828", code)), 0u);
    auto first = Make(zeroed, code);
    CSecurity* firstKept = first.get();
    ASSERT_NE(container.AddSecurity(first), nullptr);
    auto other = Make(ab, code); // the same code: the same first slot
    CSecurity* otherKept = other.get();
    ASSERT_NE(container.AddSecurity(other), nullptr);
    EXPECT_EQ(container.FindSecurity("C828", code), firstKept);
    EXPECT_EQ(container.FindSecurity("AB", code), otherKept);
    auto duplicate = Make(zeroed, code);
    EXPECT_EQ(container.AddSecurity(duplicate), nullptr);
    EXPECT_EQ(container.GetCount(), 2u);
}

// Keys of one security code start their probe at one slot: a code held in many classes is as many
// securities, each found under its own class, through the index's growth, a clear and a reload; a
// prefetch of any code (longer than a key keeps, holding a zero byte, on an empty index) changes nothing.
TEST_F(SecurityContainer, OneCodeInManyClassesIsOneSecurityPerClass)
{
    constexpr int Classes = 40;
    constexpr int Codes = 60;
    std::vector<CClass> classes(Classes);
    for (int c = 0; c < Classes; ++c)
        classes[static_cast<std::size_t>(c)].SetClassCode("K" + std::to_string(c));
    const auto codeOf = [](int i) { return "CODE" + std::to_string(i); };
    const std::string odd("CODE\0LONGER12345", 16);
    container.PrefetchIndexOf("CODE0");
    for (int round = 0; round < 2; ++round)
    {
        std::vector<CSecurity*> kept;
        for (int i = 0; i < Codes; ++i)
            for (CClass& cls : classes)
            {
                container.PrefetchIndexOf(codeOf(i));
                container.PrefetchIndexOf(odd);
                auto s = Make(cls, codeOf(i).c_str());
                kept.push_back(s.get());
                ASSERT_NE(container.AddSecurity(s), nullptr) << cls.GetClassCode() << " " << codeOf(i);
            }
        ASSERT_EQ(container.GetCount(), static_cast<uint64_t>(Classes * Codes));
        std::size_t at = 0;
        for (int i = 0; i < Codes; ++i)
            for (CClass& cls : classes)
            {
                EXPECT_EQ(container.FindSecurity(cls.GetClassCode(), codeOf(i)), kept[at++])
                    << cls.GetClassCode() << " " << codeOf(i);
                auto duplicate = Make(cls, codeOf(i).c_str());
                EXPECT_EQ(container.AddSecurity(duplicate), nullptr)
                    << cls.GetClassCode() << " " << codeOf(i);
            }
        EXPECT_EQ(container.FindSecurity("K0", codeOf(Codes)), nullptr);
        EXPECT_EQ(container.FindSecurity("K" + std::to_string(Classes), codeOf(0)), nullptr);
        container.Clear();
        EXPECT_EQ(container.FindSecurity("K0", codeOf(0)), nullptr);
    }
}

TEST_F(SecurityContainer, ObserversSeeEveryAddedElement)
{
    struct Counter : CSecurityContainer::IObserver
    {
        void OnSecurityAdded(TS::CContainer::CElement* element) override
        {
            last = element;
            ++count;
        }
        TS::CContainer::CElement* last = nullptr;
        int count = 0;
    } counter;
    container.AddObserver(&counter);
    auto s = Make(ab, "C");
    auto* element = container.AddSecurity(s);
    auto duplicate = Make(ab, "C");
    container.AddSecurity(duplicate);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.last, element);
    container.RemoveObserver(&counter);
}

TEST_F(SecurityContainer, ACustomMarkIsTakenOnceHoweverOftenItWasSet)
{
    auto s = Make(ab, "C");
    const uint64_t id = container.AddSecurity(s)->GetId();
    container.MarkChangedCustom(id); // no reader yet: nothing marked, nothing queued
    const uint32_t reader = container.RegisterReader();
    EXPECT_FALSE(container.TakeCustomMark(reader, id));
    EXPECT_EQ(container.PopChanged(reader), id); // the registration queued the element once
    EXPECT_EQ(container.GetQueueSize(reader), 0u);

    container.MarkChangedCustom(id);
    container.MarkChangedCustom(id);
    EXPECT_EQ(container.GetQueueSize(reader), 1u);
    EXPECT_TRUE(container.TakeCustomMark(reader, id));
    EXPECT_FALSE(container.TakeCustomMark(reader, id));
    EXPECT_FALSE(container.TakeCustomMark(20, id));
}

TEST_F(SecurityContainer, ASlotGivenBackLosesItsCustomMarks)
{
    auto s = Make(ab, "C");
    const uint64_t id = container.AddSecurity(s)->GetId();
    const uint32_t reader = container.RegisterReader();
    container.MarkChangedCustom(id);
    container.ReleaseReader(reader);

    ASSERT_EQ(container.RegisterReader(), reader) << "the lowest free slot is taken again";
    EXPECT_FALSE(container.TakeCustomMark(reader, id)) << "the new reader starts without the old marks";
}

TEST_F(SecurityContainer, MarkAllKnownSkipsSecuritiesThatAreNotSendable)
{
    auto first = Make(ab, "C");
    auto second = Make(a, "BC");
    CSecurity* sendable = first.get();
    CSecurity* held = second.get();
    container.AddSecurity(first);
    container.AddSecurity(second);
    sendable->ResetDescriptionState();
    sendable->SetSendable(true);
    held->ResetDescriptionState();
    container.MarkAllKnown(4);
    EXPECT_TRUE(sendable->IsKnownTo(4));
    EXPECT_FALSE(sendable->IsKnownTo(5));
    EXPECT_FALSE(held->IsKnownTo(4));
}

// A walk that found every sendable security known is left out the next time only while no security lost
// a known bit: each way of losing one after the walk is marked by the next call.
TEST_F(SecurityContainer, MarkAllKnownWalksAgainOnceASecurityMayHaveLostAKnownBit)
{
    struct Case
    {
        const char* name;
        // What happens to the security after the first walk (before it, it was reset and left unsendable).
        std::function<void(CSecurity&)> after;
        bool knownAfterSecondWalk;
    };
    const std::vector<Case> cases = {
        {"made sendable again", [](CSecurity& s) { s.SetSendable(true); }, true},
        {"reset and made sendable",
         [](CSecurity& s)
         {
             s.ResetDescriptionState();
             s.SetSendable(true);
         },
         true},
        {"left unsendable", [](CSecurity&) {}, false},
    };
    int code = 0;
    for (const Case& c : cases)
    {
        auto made = Make(ab, ("W" + std::to_string(code++)).c_str());
        CSecurity* security = made.get();
        ASSERT_NE(container.AddSecurity(made), nullptr) << c.name;
        security->ResetDescriptionState();
        container.MarkAllKnown(4);
        EXPECT_FALSE(security->IsKnownTo(4)) << c.name << ": not sendable at the first walk";
        container.MarkAllKnown(4); // a walk with nothing lost since: may be left out
        c.after(*security);
        container.MarkAllKnown(4);
        EXPECT_EQ(security->IsKnownTo(4), c.knownAfterSecondWalk) << c.name;
        EXPECT_FALSE(security->IsKnownTo(5)) << c.name;
    }
}

// A security of a type of its own, its CSecurity part after another base.
struct OtherBase
{
    virtual ~OtherBase() = default;
    int64_t word = 0;
};
class DerivedSecurity : public OtherBase, public CSecurity
{
};

TEST_F(SecurityContainer, MarkAllKnownMarksSecuritiesOfEveryTypeBesideOtherRecords)
{
    // Records of three types in turns, the same type twice in a row, and a record that is no security.
    std::vector<CSecurity*> securities;
    int code = 0;
    const auto add = [&](std::unique_ptr<CSecurity> s)
    {
        s->SetClass(&ab);
        s->SetSecCode("S" + std::to_string(code++));
        s->ResetDescriptionState();
        s->SetSendable(true);
        securities.push_back(s.get());
        ASSERT_NE(container.AddSecurity(s), nullptr);
    };
    add(container.CreateSecurity());
    add(std::make_unique<DerivedSecurity>());
    add(std::make_unique<DerivedSecurity>());
    ASSERT_NE(container.AddElement(std::make_unique<CClass>()), nullptr);
    add(container.CreateSecurity());
    ASSERT_NE(container.AddElement(std::make_unique<CClass>()), nullptr);
    add(std::make_unique<DerivedSecurity>());
    add(container.CreateSecurity());
    container.MarkAllKnown(4);
    for (std::size_t i = 0; i < securities.size(); ++i)
    {
        EXPECT_TRUE(securities[i]->IsKnownTo(4)) << "security " << i;
        EXPECT_FALSE(securities[i]->IsKnownTo(5)) << "security " << i;
    }
}

TEST_F(SecurityContainer, RedescribingLeavesOnlyRegisteredReadersUnknowing)
{
    auto s = Make(ab, "C");
    CSecurity* security = s.get();
    container.AddSecurity(s);
    const uint32_t reader = container.RegisterReader();
    container.RedescribeSecurity(*security);
    EXPECT_TRUE(security->GetSendable());
    EXPECT_FALSE(security->IsKnownTo(reader));
    for (uint32_t other = 0; other < TS::ReaderSlotCount; ++other)
    {
        if (other != reader && !container.IsReaderRegistered(other))
        {
            EXPECT_TRUE(security->IsKnownTo(other)) << other;
        }
    }
}

TEST_F(SecurityContainer, ACloneCopiesTheDescriptionOnly)
{
    auto s = Make(ab, "C");
    s->SetSettleCode("Y0");
    s->SetIsin("ISIN1");
    const auto clone = container.CloneSecurity(*s);
    EXPECT_EQ(clone->GetKey(), "AB");
    EXPECT_EQ(clone->GetSecCode(), "C");
    EXPECT_EQ(clone->GetIsin(), "ISIN1");
    EXPECT_EQ(clone->GetSettleCode(), "");
    EXPECT_EQ(container.GetCount(), 0u);
}

TEST_F(SecurityContainer, ThePackPathRefusesWithoutAPack)
{
    auto s = Make(ab, "C");
    CSecurity* security = s.get();
    container.AddSecurity(s);
    security->ResetDescriptionState();
    security->SetSendable(true);
    EXPECT_FALSE(container.SendElement(nullptr, 1, 0, 0));
    EXPECT_FALSE(container.SendElement(security, 1, 7, 0)); // no pass begun for reader 7: no pack
    EXPECT_FALSE(security->IsKnownTo(7));
    EXPECT_EQ(container.GetPackSlot(20), nullptr);
    EXPECT_FALSE(container.BeginPass(20, 0));
}

TEST_F(SecurityContainer, AFailedPackSendIsReported)
{
    const testsupport::LogWatch log;
    EXPECT_FALSE(container.EndPass(25));
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "[ERROR] An error occurred while sending a message 'SecDescPack' "
                                         "[err_code=0]"),
              1)
        << text;
}
// The reader pass asks TakeCustomMarkIfHeld, which answers from the flag without the lock when the reader
// holds no mark: over the ways a reader comes to hold marks or not, it answers as TakeCustomMark does on
// a container that went the same way, and takes the same marks.
TEST(SecurityContainerMarks, TakeCustomMarkIfHeldAnswersAsTakeCustomMark)
{
    struct Case
    {
        const char* name;
        // Applied to a container with two securities (ids[0], ids[1]) and readers 0 and 1.
        void (*setup)(CSecurityContainer& container, const std::vector<uint64_t>& ids);
        uint32_t reader;
    } cases[] = {
        {"no mark", [](CSecurityContainer&, const std::vector<uint64_t>&) {}, 0},
        {"the id marked",
         [](CSecurityContainer& c, const std::vector<uint64_t>& ids) { c.MarkChangedCustom(ids[0]); }, 0},
        {"another id marked",
         [](CSecurityContainer& c, const std::vector<uint64_t>& ids) { c.MarkChangedCustom(ids[1]); }, 0},
        {"both marked",
         [](CSecurityContainer& c, const std::vector<uint64_t>& ids)
         {
             c.MarkChangedCustom(ids[1]);
             c.MarkChangedCustom(ids[0]);
         },
         1},
        {"marked, then the slot given back and taken again",
         [](CSecurityContainer& c, const std::vector<uint64_t>& ids)
         {
             c.MarkChangedCustom(ids[0]);
             c.ReleaseReader(0);
             c.RegisterReader();
         },
         0},
        {"marked, then taken",
         [](CSecurityContainer& c, const std::vector<uint64_t>& ids)
         {
             c.MarkChangedCustom(ids[0]);
             c.TakeCustomMark(0, ids[0]);
         },
         0},
        {"a slot of 20",
         [](CSecurityContainer& c, const std::vector<uint64_t>& ids) { c.MarkChangedCustom(ids[0]); }, 20},
    };
    for (const Case& c : cases)
    {
        CClass cls;
        cls.SetClassCode("AB");
        CSecurityContainer fast(0);
        CSecurityContainer general(0);
        std::vector<uint64_t> fastIds;
        std::vector<uint64_t> generalIds;
        for (auto [container, ids] : {std::pair{&fast, &fastIds}, std::pair{&general, &generalIds}})
        {
            container->RegisterReader();
            container->RegisterReader();
            for (const char* code : {"C", "D"})
            {
                auto s = container->CreateSecurity();
                s->SetClass(&cls);
                s->SetSecCode(code);
                ids->push_back(container->AddSecurity(s)->GetId());
            }
            c.setup(*container, *ids);
        }
        // Twice each id: the second ask shows whether the first took the mark.
        for (const size_t index : {size_t{0}, size_t{1}, size_t{0}, size_t{1}})
            EXPECT_EQ(fast.TakeCustomMarkIfHeld(c.reader, fastIds[index]),
                      general.TakeCustomMark(c.reader, generalIds[index]))
                << c.name << ", security " << index;
    }
}
} // namespace
