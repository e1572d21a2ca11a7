// The lines of a record that a reader pass loads ahead: what a record says its fill reads (PassBytes),
// kept by its element as whole cache lines. A security's reach covers the values a derived security
// holds as members, and not the values it registered from elsewhere.

#include "Containers/Container.h"
#include "Containers/Data.h"
#include "Containers/ParValue.h"
#include "Containers/Security.h"
#include "TestRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

namespace
{
using TS::CContainer;
using TS::CSecurity;

// A record that says it reads `bytes`.
class CReachRecord : public containers_test::CPlainRecord
{
public:
    explicit CReachRecord(std::size_t bytes) : m_bytes(bytes) {}
    std::size_t PassBytes() const override { return m_bytes; }

private:
    std::size_t m_bytes;
};

// A security holding two further values as its members, after the kernel security's own fields, and
// registering a third that lives in another object.
class CMemberValuesSecurity : public CSecurity
{
public:
    explicit CMemberValuesSecurity(TS::CIntParValue& outside) : CSecurity(3, 0)
    {
        GetParContainer()->AddIntParameter(&m_first);
        GetParContainer()->AddIntParameter(&outside);
        GetParContainer()->AddIntParameter(&m_last);
    }
    // The end of the member value furthest from the record's start.
    std::size_t LastValueEnd() const
    {
        const char* start = reinterpret_cast<const char*>(static_cast<const TS::CData*>(this));
        const char* last =
            std::max(reinterpret_cast<const char*>(&m_first), reinterpret_cast<const char*>(&m_last));
        return static_cast<std::size_t>(last - start) + sizeof(TS::CParValueCell<int>);
    }

private:
    TS::CIntParValue m_first{"first"};
    char m_gap[256] = {}; // keeps the last value well past the kernel security's fields
    TS::CIntParValue m_last{"last"};
};

constexpr std::size_t kLine = 64;

TEST(RecordPassLines, AnElementKeepsTheLinesItsRecordSaysItsFillReads)
{
    struct Case
    {
        std::size_t bytes;
        unsigned lines;
        const char* what;
    };
    const Case cases[] = {
        {0, 1, "nothing said: the first line still"},
        {1, 1, "within the first line"},
        {kLine, 1, "exactly one line"},
        {kLine + 1, 2, "one byte into the second"},
        {TS::DefaultPassBytes, 10, "the default"},
        {CContainer::CElement::MaxPassLines * kLine, CContainer::CElement::MaxPassLines, "the most"},
        {1 << 20, CContainer::CElement::MaxPassLines, "far more than the most"},
    };
    CContainer container(1, 0, 0);
    for (const Case& c : cases)
        EXPECT_EQ(container.AddElement(std::make_unique<CReachRecord>(c.bytes))->GetPassLines(), c.lines)
            << c.what;
    EXPECT_EQ(container.AddElement(std::make_unique<containers_test::CPlainRecord>())->GetPassLines(),
              TS::DefaultPassBytes / kLine)
        << "a record that says nothing";
}

TEST(RecordPassLines, ASecurityReachesItsOwnFieldsAndTheValuesItHoldsAsMembers)
{
    EXPECT_EQ(CSecurity().PassBytes(), sizeof(CSecurity))
        << "the kernel security's values are its own fields";

    TS::CIntParValue outside("outside");
    const auto security = std::make_unique<CMemberValuesSecurity>(outside);
    ASSERT_GT(security->LastValueEnd(), sizeof(CSecurity) + 256);
    EXPECT_EQ(security->PassBytes(), security->LastValueEnd())
        << "the furthest member value, and not the value registered from another object";

    CContainer container(1, 0, 0);
    std::unique_ptr<TS::CData> record(std::make_unique<CMemberValuesSecurity>(outside));
    const std::size_t reach = record->PassBytes();
    ASSERT_LE(reach, CContainer::CElement::MaxPassLines * kLine);
    EXPECT_EQ(container.AddElement(std::move(record))->GetPassLines(), (reach + kLine - 1) / kLine);
}
} // namespace
