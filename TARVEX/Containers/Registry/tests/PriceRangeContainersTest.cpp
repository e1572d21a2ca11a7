// The price-range containers: their keys, the refusal of a present key (the refused alert destroyed),
// Clear, and a reader pass per portal that sends only the alerts of the portal's classes to the
// simulator through the real libzel.so.

#include "Containers/PriceRangeContainers.h"

#include "Containers/Alert.h"
#include "Containers/ReaderPass.h"

#include "AlertLoopback.h"

#include "foundation/Utils/Filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using TS::CAlertPriceRangeFondEx;
using TS::CAlertRmPriceRangeFond;
using TS::CRmPriceRangeContainer;
using TS::CRmPriceRangeExContainer;

// A type 806 alert that counts its destructions.
class CountedAlert : public CAlertRmPriceRangeFond
{
public:
    // The class code and the last argument are fixed, because the tests vary just the security
    // code and the number, the two parts of the key.
    CountedAlert(const std::string& secCode, uint32_t number, int& destroyed)
        : CAlertRmPriceRangeFond("CLS", secCode, number, 2), m_destroyed(destroyed)
    {
    }
    // Counts a refused alert dropped inside AddAlert and a stored one freed by Clear alike, so one
    // counter shows both.
    ~CountedAlert() override { ++m_destroyed; }

private:
    // Held by reference, so the counter has to outlive each alert made with it.
    int& m_destroyed;
};

TEST(PriceRangeContainer, KeysAreSecurityCodeInFullAndNumber)
{
    // Declared before the container, so it is destroyed after it: the alert added again at the end
    // is still stored when the test returns, and its destructor writes to this counter.
    int destroyed = 0;
    CRmPriceRangeContainer container;
    struct Case
    {
        std::string secCode;
        uint32_t number;
        bool added;
    };
    // "AB" is a prefix of "ABC" and "ABC" of "ABCD", so a key compared in part would refuse an
    // alert that belongs here. Just the fourth and the sixth case repeat an earlier pair, which
    // leaves four alerts stored.
    const std::vector<Case> cases = {
        {"ABC", 1, true},  {"ABC", 2, true},  {"AB", 1, true},
        {"ABC", 1, false}, {"ABCD", 1, true}, {"AB", 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.secCode + " " + std::to_string(c.number));
        auto alert = std::make_unique<CountedAlert>(c.secCode, c.number, destroyed);
        // Taken before the move. For a refused alert it points to a destroyed object, so it is
        // compared only in the branch for added alerts.
        const auto* raw = alert.get();
        // The counter runs on through the cases, so each case checks the difference: 0 when the
        // alert was stored, 1 when it was refused.
        const int before = destroyed;
        const auto [element, added] = container.AddAlert(std::move(alert));
        EXPECT_EQ(added != nullptr, c.added);
        EXPECT_EQ(element != nullptr, c.added);
        EXPECT_EQ(destroyed - before, c.added ? 0 : 1) << "a refused alert is destroyed";
        if (c.added)
        {
            EXPECT_EQ(added, raw);
            EXPECT_EQ(container.FindAlertEntry(c.secCode, c.number),
                      (CRmPriceRangeContainer::Entry{element, added}));
        }
    }
    EXPECT_EQ(container.GetCount(), 4u);
    EXPECT_TRUE(container.HasAlert("AB", 1));
    EXPECT_FALSE(container.HasAlert("AB", 2));
    // ABC was added with 1 and with 2, so the number has to take part in the lookup and not just
    // the code.
    EXPECT_EQ(container.FindAlert("ABC", 2)->GetNumber(), 2u);
    EXPECT_EQ(container.FindAlertEntry("ZZZ", 1), (CRmPriceRangeContainer::Entry{nullptr, nullptr}));
    EXPECT_EQ(container.AddAlert(nullptr), (CRmPriceRangeContainer::Entry{nullptr, nullptr}));

    container.Clear();
    // Two alerts were refused in the loop and four were stored until Clear. The null alert adds
    // nothing to the count.
    EXPECT_EQ(destroyed, 2 + 4);
    EXPECT_EQ(container.GetCount(), 0u);
    EXPECT_EQ(container.FindData("ABC", 1), nullptr);
    EXPECT_EQ(container.FindAlert("AB", 1), nullptr);
    // A cleared key can be added again.
    EXPECT_NE(container.AddAlert(std::make_unique<CountedAlert>("ABC", 1, destroyed)).first, nullptr);
}

// The currency is part of this key: ABC with 7 is accepted once for RUB and once for USD, and just
// the second RUB alert is refused, so four of the five remain.
TEST(PriceRangeContainer, ExtendedAlertsAreKeyedByTheirDataId)
{
    CRmPriceRangeExContainer container;
    struct Case
    {
        std::string secCode, currCode;
        uint32_t number;
        bool added;
    };
    const std::vector<Case> cases = {
        {"ABC", "RUB", 7, true},
        {"ABC", "USD", 7, true},
        {"ABC", "RUB", 7, false},
        // Data ids are compared in full: "ABC" with 17 and "ABC1" with 7 format alike only in part.
        {"ABC1", "RUB", 7, true},
        {"ABC", "RUB", 17, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.secCode + " " + c.currCode + " " + std::to_string(c.number));
        const auto entry = container.AddAlert(
            std::make_unique<CAlertPriceRangeFondEx>("CLS", c.secCode, c.currCode, c.number));
        EXPECT_EQ(entry.first != nullptr, c.added);
    }
    EXPECT_EQ(container.GetCount(), 4u);
    // The id is the security code padded on the left to 12 characters, then the number, a blank
    // and the currency: nine blanks and "ABC", "7", " USD".
    const auto* found = container.FindAlert("         ABC7 USD");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetCurrCode(), "USD");
    // The same id without its padding is a different key; a lookup does not pad or trim.
    EXPECT_EQ(container.FindAlert("ABC7 USD"), nullptr);
    EXPECT_EQ(container.AddAlert(nullptr), (CRmPriceRangeExContainer::Entry{nullptr, nullptr}));
    container.Clear();
    EXPECT_EQ(container.FindData("         ABC7 RUB"), nullptr);
}

// Two portals read both containers; each portal's class filter lets only its class's alerts through.
class PriceRangesPerPortal : public alert_test::AlertLoopback
{
protected:
    // A change pass of `reader` over the container with the class filter of `classes`.
    TS::ReaderPassResult Pass(TS::CContainer& container, uint32_t reader, const std::string& classes)
    {
        Library::Utils::CFilter<std::string> filter;
        filter.SetInclude(classes, ',');
        // The request holds pointers to this string and to the filter, so both are locals that
        // live until RunReaderPass has returned.
        const std::string portal = "portal" + std::to_string(reader);
        TS::ReaderPassRequest request;
        request.reader = reader;
        request.connection = handle;
        request.packType = TS::PackType::ChangeKind1;
        request.portalName = &portal;
        request.classFilter = &filter;
        // Default hooks give the pass no registry lock, clock or log; the container, the request
        // and the connection are enough to send.
        return TS::RunReaderPass(container, request, TS::ReaderPassHooks{});
    }
};

TEST_F(PriceRangesPerPortal, EachPortalReceivesOnlyTheAlertsOfItsClasses)
{
    CRmPriceRangeContainer ranges;
    CRmPriceRangeExContainer rangesEx;
    // Each container hands out its own reader slots. Registering in the same order gives equal
    // numbers, which the two assertions below confirm, so one number can stand for a portal in
    // both containers.
    const uint32_t eqbr = ranges.RegisterReader();
    const uint32_t tqbr = ranges.RegisterReader();
    ASSERT_EQ(rangesEx.RegisterReader(), eqbr);
    ASSERT_EQ(rangesEx.RegisterReader(), tqbr);
    // Elements added after registration are queued for both readers.
    ranges.AddAlert(std::make_unique<CAlertRmPriceRangeFond>("EQBR", "SBER", 1, 2));
    ranges.AddAlert(std::make_unique<CAlertRmPriceRangeFond>("TQBR", "GAZP", 1, 2));
    ranges.AddAlert(std::make_unique<CAlertRmPriceRangeFond>("EQBR", "SBER", 2, 2));
    rangesEx.AddAlert(std::make_unique<CAlertPriceRangeFondEx>("TQBR", "GAZP", "RUB", 1));
    rangesEx.AddAlert(std::make_unique<CAlertPriceRangeFondEx>("EQBR", "LKOH", "USD", 3));

    // The passes run one after the other, so the three EQBR alerts go out before the two TQBR
    // ones. The expected list below relies on that order.
    EXPECT_EQ(Pass(ranges, eqbr, "EQBR").sent, 2u);
    EXPECT_EQ(Pass(rangesEx, eqbr, "EQBR").sent, 1u);
    EXPECT_EQ(Pass(ranges, tqbr, "TQBR").sent, 1u);
    EXPECT_EQ(Pass(rangesEx, tqbr, "TQBR").sent, 1u);
    // A marker sent last: once it has arrived, everything sent before it has too.
    TS::CAlert marker(1);
    marker.SetBody(Library::Buffer("end", 3));
    ASSERT_TRUE(marker.FillRecord(eqbr, 2));
    ASSERT_TRUE(marker.SendRecord(eqbr, handle, 2));

    // The defaulted comparison lets the two lists be compared whole, order included.
    struct Arrival
    {
        uint32_t type;
        std::string classCode, dataId;
        bool operator==(const Arrival&) const = default;
    };
    const std::vector<Arrival> expected = {
        {806, "EQBR", "        SBER1"},      {806, "EQBR", "        SBER2"},
        {1401, "EQBR", "        LKOH3 USD"}, {806, "TQBR", "        GAZP1"},
        {1401, "TQBR", "        GAZP1 RUB"}, {1, "", ""},
    };
    std::vector<Arrival> arrived;
    // Reads just as many alerts as are expected, with the marker last. An alert that slipped
    // through a filter would take a place in the list and push the marker out, so the comparison
    // would fail.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const alert_test::ArrivedAlert alert = NextAlert();
        // The marker carries no class, so it is entered with an empty class code instead of
        // reading a first element that does not exist.
        arrived.push_back({alert.header.type, alert.classes.empty() ? "" : alert.classes[0], alert.DataId()});
    }
    EXPECT_EQ(arrived, expected);
}

} // namespace
