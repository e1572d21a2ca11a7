#include "Zabbix/ZabbixAgent.h"

namespace Zabbix
{
struct CZabbixAgent::State
{
};

CZabbixAgent& CZabbixAgent::instance()
{
    static CZabbixAgent agent;
    return agent;
}

CZabbixAgent::CZabbixAgent() : m_state(std::make_unique<State>()) {}
CZabbixAgent::~CZabbixAgent() = default;

bool CZabbixAgent::Start(const std::string&, const std::string&)
{
    return false;
}
void CZabbixAgent::Stop() {}
bool CZabbixAgent::IsRunning() const
{
    return false;
}
uint16_t CZabbixAgent::ListenPort() const
{
    return 0;
}
bool CZabbixAgent::GetValue(const std::string&, std::string& value)
{
    value = "ZBX_NOTSUPPORTED";
    return true;
}
void CZabbixAgent::GetValues(const std::vector<std::string>& keys, std::vector<std::string>& values)
{
    values.assign(keys.size(), "ZBX_NOTSUPPORTED");
}

bool Init()
{
    return true;
}
bool IsRunning()
{
    return false;
}
bool Restart()
{
    Shutdown();
    Init();
    return IsRunning();
}
void Shutdown() {}
} // namespace Zabbix
