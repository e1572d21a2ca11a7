// The monitoring switch read from the settings file.

#include "Containers/MonitoringSwitch.h"

#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Small settings files are written into a temporary directory and read back one by one: "1" and
// "2" read as enabled, while "0", a ZBX section without the key and the key in another section
// read as disabled.
TEST(MonitoringSwitchTest, EnabledIsANonZeroKeyOfTheZbxSection)
{
    testsupport::TempDir dir("zbx");
    struct Case
    {
        const char* file;
        std::string text;
        bool enabled;
    };
    const Case cases[] = {
        {"on.ini", testsupport::IniText().Section("ZBX").Key("Enabled", "1").Text(), true},
        {"two.ini", testsupport::IniText().Section("ZBX").Key("Enabled", "2").Text(), true},
        {"off.ini", testsupport::IniText().Section("ZBX").Key("Enabled", "0").Text(), false},
        {"nokey.ini", testsupport::IniText().Section("ZBX").Key("Port", "10050").Text(), false},
        {"other.ini", testsupport::IniText().Section("General").Key("Enabled", "1").Text(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Zabbix::ReadEnabledSetting(dir.Write(c.file, c.text)), c.enabled) << c.file;
    // The path is composed but not written, so a settings file that does not exist has to read as
    // disabled.
    EXPECT_FALSE(Zabbix::ReadEnabledSetting(dir / "missing.ini"));
}
} // namespace
