// The kernel object's base: stop reasons and their names, the stop action, user commands, and the
// default answers a gate inherits.

#include "Containers/KernelTS.h"

#include "Containers/GlobalData.h"
#include "foundation/Thread/Event.h"
#include "foundation/Utils/DateTime.h"
#include "testsupport/LoadedKernel.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using testsupport::CountOf;

// The least a gate implements.
using CGate = testsupport::LoadedKernel;

// Logged by a crash-dump set-up; the user command test counts it to see how often one ran.
const char* const CrashDumpLine = "Crash-dump settings:";

TEST(StopReason, NamesTheThreeReasonsOnly)
{
    const std::pair<uint32_t, std::string> cases[] = {
        {0, ""}, {1, "DISCONNECT_PORTAL"}, {2, "DATA_PORTAL_RESTARTED"}, {3, "STOPPING_FORCED"},
        {4, ""}, {0xFFFFFFFFu, ""}};
    for (const auto& [reason, name] : cases)
        EXPECT_EQ(TS::Kernel::StopReasonName(reason), name) << reason;
}

// Every reason is logged with its text and number, but just reason 3 sets the event and turns the
// flag to 1. Reasons 1 and 2 leave both untouched.
TEST(KernelStop, OnlyAForcedStopSetsTheEventAndTheFlag)
{
    struct Case
    {
        uint32_t reason;
        const char* text;
        bool stops;
    };
    for (const Case& c :
         {Case{1, "ABC", false}, Case{2, "pt_connect_MAIN", false}, Case{3, "Auto-stopped", true}})
    {
        SCOPED_TRACE(c.reason);
        // Declared before the registry, which is handed its address, so the event outlives it.
        Library::Thread::Event stop(false);
        // A registry without containers: only its stop event and flag matter here.
        TS::CGlobalData withEvent("", "", "", &stop, nullptr, true, {});
        CGate gate(&withEvent);
        const testsupport::LogWatch log;
        gate.Stop(c.reason, c.text);
        EXPECT_EQ(CountOf(log.Text(), "[TS] Kernel action is raised: '" + std::string(c.text) +
                                          "' [type=" + std::to_string(c.reason) + "]"),
                  1)
            << log.Text();
        // Wait returns 1 when the event is set; in the two cases that do not stop, the short wait
        // has to end with another result.
        EXPECT_EQ(stop.Wait(1) == 1, c.stops);
        EXPECT_EQ(withEvent.GetStopFlag(), c.stops ? 1u : 0u);
    }
}

// The word is matched whole, in any letter case and at any position: "WER" after "debug" counts,
// "werx" does not. Naming it twice still gives one set-up, and the command returns true even when
// nothing matched.
TEST(KernelUserCommand, SetsUpCrashDumpsOnceForWer)
{
    struct Case
    {
        std::vector<std::string> parameters;
        int setUps;
    };
    const Case cases[] = {{{}, 0}, {{"debug"}, 0}, {{"debug", "WER"}, 1}, {{"wer", "Wer"}, 1}, {{"werx"}, 0}};
    CGate gate(nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.parameters.size());
        // A new watch for each case, so that the line logged by an earlier case is not counted
        // again.
        const testsupport::LogWatch log;
        EXPECT_TRUE(gate.RunUserCommand(c.parameters));
        EXPECT_EQ(CountOf(log.Text(), CrashDumpLine), c.setUps) << log.Text();
    }
}

// These are the answers of a gate that overrides nothing, built without a registry: settings are
// accepted even as null pointers, and the trade date comes from the clock.
TEST(KernelBase, DefaultAnswers)
{
    CGate gate(nullptr);
    EXPECT_TRUE(gate.LoadSettings(nullptr));
    EXPECT_TRUE(gate.UpdateSettings(nullptr));
    EXPECT_FALSE(gate.IsHiddenTransField(1, 2));
    EXPECT_FALSE(gate.IsAutoStopEnabled());
    EXPECT_FALSE(gate.IsTradeSessionDateLive());
    EXPECT_EQ(gate.GetTradeSessionDate(), Library::Utils::CDateTime::TradeDateNowShifted());
    gate.Stop(3, "no registry"); // nothing to set, nothing breaks
}
} // namespace
