// Portal section names and the end points of client-library connections.

#include "NameTables/PortalSections.h"

#include "testsupport/LogCapture.h"
#include "testsupport/ZelRecordLoopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
TEST(PortalSectionsTest, SectionNames)
{
    struct Case
    {
        const char* portal;
        const char* section;
    };
    // The portal text passes through unchanged in both directions, blanks and letter case
    // included, and an empty portal is valid.
    const Case cases[] = {{"MAIN", "pt_connect_MAIN"}, {"", "pt_connect_"}, {" main ", "pt_connect_ main "}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(TS::MakePortalConnectSection(c.portal), c.section);
        EXPECT_EQ(TS::PortalNameOfSection(c.section), c.portal);
    }
    // The prefix "pt_connect_" has 11 characters. A name of exactly 11 gives an empty portal,
    // while these of 10 and 0 characters are too short and must throw.
    EXPECT_THROW(TS::PortalNameOfSection("pt_connect"), std::out_of_range);
    EXPECT_THROW(TS::PortalNameOfSection(""), std::out_of_range);
}

// What the getters under test were asked and answer.
uint32_t g_askedSize = 0;
uint32_t GetterFull(uint32_t, char* address, uint32_t size, int* port)
{
    g_askedSize = size;
    // The caller has to limit the text by the buffer size, since reading up to a zero would run
    // past the end.
    std::memset(address, 'x', size); // no terminating zero anywhere
    *port = 7;
    return 0;
}
uint32_t GetterShort(uint32_t connection, char* address, uint32_t size, int* port)
{
    g_askedSize = size;
    // The port and the whole buffer must be zeroed before the getter is called. A mismatch here is
    // reported in the test that is running.
    EXPECT_EQ(*port, 0);
    for (uint32_t i = 0; i < size; ++i)
        EXPECT_EQ(address[i], '\0');
    std::strcpy(address, "10.0.0.1");
    *port = static_cast<int>(connection);
    return 0;
}
uint32_t GetterFails(uint32_t, char* address, uint32_t, int* port)
{
    // Both outputs are filled before the error code is returned, so the test can tell whether the
    // caller discards them.
    std::strcpy(address, "junk");
    *port = 99;
    return 4;
}

TEST(PortalSectionsTest, AddressGetterResults)
{
    std::string address = "old";
    uint32_t port = 1;
    // The getter echoes the connection number as the port, so 5000 coming back shows that the
    // argument reached it.
    EXPECT_TRUE(TS::GetConnectionAddress(GetterShort, 5000, address, port));
    EXPECT_EQ(g_askedSize, 32u);
    EXPECT_EQ(address, "10.0.0.1");
    EXPECT_EQ(port, 5000u);

    EXPECT_TRUE(TS::GetConnectionAddress(GetterFull, 1, address, port));
    EXPECT_EQ(address, std::string(32, 'x'));
    EXPECT_EQ(port, 7u);

    // Address and port still hold 32 'x' and 7 from the previous call, so the empty text and 0
    // prove that a failure clears them.
    EXPECT_FALSE(TS::GetConnectionAddress(GetterFails, 1, address, port));
    EXPECT_EQ(address, "");
    EXPECT_EQ(port, 0u);
}

TEST(PortalSectionsTest, UnusedSlotLogsNothing)
{
    const testsupport::LogWatch log;
    std::string address;
    // Starts at a value other than 0 so that the check below can see the reset.
    uint32_t port = 3;
    EXPECT_FALSE(TS::GetConnectionSourceAddress(1023, address, port));
    EXPECT_FALSE(TS::GetConnectionDestAddress(1023, address, port));
    EXPECT_EQ(port, 0u);
    EXPECT_EQ(TS::LogPortalConnectionPoints(1023, "Data", "MAIN"), 0);
    EXPECT_EQ(TS::LogPortalConnectionPoints(5000, "Trans", "MAIN"), 0);
    EXPECT_EQ(testsupport::CountOf(log.Text(), "portal 'MAIN' connected"), 0);
}

// An open connection to the simulator: both end points are on loopback and the message names them.
class PortalConnectionTest : public zel_loopback::RecordApiLoopback
{
};

TEST_F(PortalConnectionTest, ConnectedEndPointsAreLogged)
{
    std::string source;
    std::string dest;
    uint32_t sourcePort = 0;
    uint32_t destPort = 0;
    // These must stop the test on failure, because the expected message is built from the values
    // they fetch.
    ASSERT_TRUE(TS::GetConnectionSourceAddress(handle, source, sourcePort));
    ASSERT_TRUE(TS::GetConnectionDestAddress(handle, dest, destPort));
    EXPECT_EQ(dest, "127.0.0.1");
    EXPECT_EQ(destPort, server->Port());
    // The source port isn't known in advance, so it is only required to be set and is then copied
    // into the expected text.
    EXPECT_NE(sourcePort, 0u);

    const testsupport::LogWatch log;
    EXPECT_EQ(TS::LogPortalConnectionPoints(handle, "Data", "MAIN"), 1);
    const std::string expected = "[INFO] Data portal 'MAIN' connected: [" + source + ":" +
                                 std::to_string(sourcePort) + "]->[127.0.0.1:" + std::to_string(destPort) +
                                 "].";
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, expected), 1) << text;
}
} // namespace
