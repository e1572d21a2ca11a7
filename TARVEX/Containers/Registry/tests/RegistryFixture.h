#pragma once
// A kernel registry made the way the product's factory makes it, over a settings file and a data log in
// a temporary folder (file watching off unless asked), and a statistics module that records what
// reaches it.

#include "Containers/ClientStatistic.h"
#include "Containers/ContainerCreator.h"
#include "Containers/GlobalData.h"
#include "foundation/Thread/Event.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace registry_test
{
struct RegistryFiles
{
    testsupport::TempDir dir{"registry"};
    std::string settings = dir / "kestrin.ini";
    std::string dataLog = dir / "logs/data.mte";

    explicit RegistryFiles(const std::string& ini = {})
    {
        dir.Write("kestrin.ini", ini);
        dir.Write("logs/data.mte", "old");
    }
};

inline std::unique_ptr<TS::CGlobalData> MakeRegistry(const RegistryFiles& files, Library::Thread::Event* stop,
                                                     bool noFileWatching = true)
{
    TS::CContainerCreator creator;
    return std::make_unique<TS::CGlobalData>(files.settings, files.dir / "trans.mte", files.dataLog, stop,
                                             &creator, noFileWatching, std::vector<std::string>{"debug"});
}

// Records every event it is told; Start answers as configured and stores the default settings.
class CFakeStatistic : public TS::IClientStatistic
{
public:
    explicit CFakeStatistic(bool startResult = true, uint32_t sendTimeOut = 10)
        : m_startResult(startResult), m_startPeriod(sendTimeOut)
    {
    }
    bool IsTransTimingEnabled() const override { return TransTimingCell(); }
    bool IsPrintTransDetail() const override { return PrintTransDetailCell(); }
    bool Start() override
    {
        StoreSendTimeOut(m_startPeriod);
        StoreTransTiming(true);
        StorePrintTransDetail(true);
        ++starts;
        return m_startResult;
    }
    void OnTransIn(uint16_t type, uint32_t number) override
    {
        events.push_back("in " + std::to_string(type) + " " + std::to_string(number));
    }
    void OnTransOut(uint32_t) override {}
    void OnReplyIn(uint32_t, uint64_t, int64_t) override {}
    void OnReplyOut(uint32_t number, bool success) override
    {
        events.push_back("reply " + std::to_string(number) + (success ? " ok" : " failed"));
    }
    void OnOrderIn(uint64_t, int64_t) override {}
    void OnOrderOut(uint64_t key) override { events.push_back("order " + std::to_string(key)); }

    int starts = 0;
    std::vector<std::string> events;

private:
    bool m_startResult;
    uint32_t m_startPeriod;
};
} // namespace registry_test
