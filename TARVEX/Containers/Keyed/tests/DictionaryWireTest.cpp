// The dictionary alerts of the securities on their way to the trading server: published into the message
// queue, taken off it as a data portal does, filled and sent through the real libzel.so to the simulator,
// and the bodies that arrived read back by an online dictionary.

#include "Containers/Alert.h"
#include "Containers/Class.h"
#include "Containers/Dictionary.h"
#include "Containers/IdentifierPublication.h"
#include "Containers/MessageQueue.h"
#include "Containers/OnlineDictionary.h"
#include "Containers/SecurityContainer.h"

#include "AlertLoopback.h"

#include "foundation/Utils/AlertFieldStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using alert_test::ArrivedAlert;

// Runs published dictionary alerts through the queue, the sending library and the simulator, and
// checks what comes out at the far end. The fixture owns the registry lock, the securities, the
// dictionary and the queue, while its base supplies the connection handle and the arrived alerts.
// The test fills the container, publishes one alert per class, then for each queued record fills
// it, sends it and waits for its arrival before taking the next. Each arrived body is fed to one
// online dictionary, whose answers are compared with the publishing side. The registry is declared
// ahead of the dictionary, which is given its address.
class DictionaryOnTheWire : public alert_test::AlertLoopback
{
protected:
    void AddSecurity(TS::CClass& cls, const char* code, const char* isin, const char* regNumber)
    {
        auto security = container.CreateSecurity();
        security->SetClass(&cls);
        security->SetSecCode(code);
        security->SetIsin(isin);
        security->SetRegNumber(regNumber);
        ASSERT_NE(container.AddSecurity(security), nullptr);
    }

    Library::Thread::Mutex registry;
    TS::CSecurityContainer container{500};
    TS::CDictionary dictionary{&registry};
    TS::CMessageQueue queue;
};

TEST_F(DictionaryOnTheWire, PublishedIdentifiersArriveAndReadBack)
{
    TS::CClass eqbr;
    TS::CClass tqbr;
    eqbr.SetClassCode("EQBR");
    tqbr.SetClassCode("TQBR");
    AddSecurity(eqbr, "SBER", "RU0009029540", "10301481B");
    // GAZP of TQBR stands between the two EQBR securities, so the single EQBR alert has to gather
    // securities that are not neighbours in the container.
    AddSecurity(tqbr, "GAZP", "RU0007661625", "");
    AddSecurity(eqbr, "LKOH", "RU0009024277", "");

    const uint32_t reader = queue.AddReader().value();
    TS::CIdentifierPublisher publisher(registry, &dictionary, &container, &queue);
    ASSERT_TRUE(publisher.ConfigureDictionary("SECURITIES"));
    ASSERT_TRUE(publisher.PublishAllIdentifiersAutoStamp());

    TS::COnlineDictionary online;
    std::vector<std::string> classes;
    while (TS::CData* record = queue.Next(reader))
    {
        ASSERT_TRUE(record->FillRecord(reader, 2));
        // The record is filled for this reader before it is sent, with the same pack type 2 that
        // the arrived header must show as its send type.
        ASSERT_TRUE(record->SendRecord(reader, handle, 2));
        const ArrivedAlert arrived = NextAlert();
        ASSERT_FALSE(arrived.body.empty());
        EXPECT_EQ(arrived.header.type, 971u);
        EXPECT_EQ(arrived.header.send_type, 2u);
        EXPECT_EQ(arrived.header.flags, 3u);
        EXPECT_EQ(arrived.Perms(), (std::vector<uint32_t>{0, 0x4000000}));
        ASSERT_EQ(arrived.classes.size(), 1u);
        EXPECT_EQ(arrived.DataId(), arrived.classes[0]);
        EXPECT_EQ(arrived.header.body_hash,
                  Library::Utils::AlertBodyHash(arrived.body.data(), arrived.body.size()));
        classes.push_back(arrived.classes[0]);
        online.Update(arrived.body.data(), arrived.body.size());
    }
    EXPECT_EQ(classes, (std::vector<std::string>{"EQBR", "TQBR"}));

    EXPECT_EQ(online.GetName("EQBR"), "SECURITIES");
    EXPECT_EQ(online.GetStamp("EQBR"), dictionary.GetStamp("EQBR"));
    // The derived stamp hashes code, ISIN, registration number and one more field, each ended by
    // '#', over the securities of the class only. LKOH has neither of the last two, hence its
    // three closing '#'.
    EXPECT_EQ(online.GetStamp("EQBR"),
              Library::Utils::HashText("SBER#RU0009029540#10301481B##LKOH#RU0009024277###"));
    std::string code;
    EXPECT_TRUE(online.FindSecurityByText(TS::IdentifierKind::RegNumber, "EQBR", "10301481B", code));
    EXPECT_EQ(code, "SBER");
    EXPECT_TRUE(online.FindSecurityByText(TS::IdentifierKind::Isin, "TQBR", "RU0007661625", code));
    EXPECT_EQ(code, "GAZP");
    // GAZP was published with an empty registration number, yet an empty text must not count as a
    // known identifier.
    EXPECT_FALSE(online.HasText(TS::IdentifierKind::RegNumber, "TQBR", ""));
    EXPECT_TRUE(online.HasSecurity("EQBR", "LKOH"));
}
} // namespace
