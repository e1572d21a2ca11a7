#pragma once
// Debian's Zabbix server 6.0 over a PostgreSQL cluster of its own, in a temporary folder: the cluster is
// made with initdb and listens on a socket in that folder only; the database gets the schema that the
// server's package ships and the few rows the server needs to start; the server's trapper listens on a
// free loopback port. Both run under the account "postgres" when the test runs as root (the database
// refuses root). The server comes from its package, installed or unpacked by scripts/install-deps (the
// package conflicts with the proxy's). The destructor stops the server, then the database, and removes
// the folder.

#include "AgentHarness.h"
#include "PeerProcesses.h"

#include "testsupport/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zbx_test
{
class ZabbixServerPeer
{
public:
    // What is missing to run the peer, or empty.
    static std::string Missing()
    {
        std::string missing =
            MissingProgram({ServerRoot() + kServer, ServerRoot() + kSchema}, "zabbix-server-pgsql");
        if (missing.empty())
            missing = MissingProgram({PostgresBin() + "/initdb", PostgresBin() + "/postgres",
                                      PostgresBin() + "/psql", PostgresBin() + "/pg_isready"},
                                     "postgresql");
        if (missing.empty())
            missing = MissingProgram({"/usr/bin/setpriv", "/usr/bin/zcat"}, "util-linux, gzip");
        if (missing.empty())
            missing = Account(kAccount).missing;
        if (missing.empty() && FolderBase().empty())
            missing = "a temporary folder that the account " + std::string(kAccount) +
                      " may pass through: " + testsupport::SystemTempFolder() +
                      " and /tmp lie below a folder only its owner may enter (set TMPDIR to one that "
                      "every account may pass through)";
        return missing;
    }

    ~ZabbixServerPeer()
    {
        m_server.reset(); // SIGTERM: the server writes what it holds, then ends its processes
        m_database.reset();
    }

    // Makes the cluster and the database and starts the server; empty on success, else what failed.
    std::string Start()
    {
        const Account account(kAccount);
        // The account walks into the folder and owns the parts it writes.
        ::chmod(m_dir.Path().c_str(), 0755);
        for (const char* sub : {"pg", "socket", "server"})
        {
            std::filesystem::create_directory(m_dir / sub);
            account.Own(m_dir / sub);
        }

        if (!Succeeds(Quoted(account.Run({PostgresBin() + "/initdb", "-D", m_dir / "pg", "-U", "zabbix",
                                          "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"})) +
                      " > " + Quote(m_dir / "initdb.log") + " 2>&1"))
            return "initdb failed: " + m_dir.Read("initdb.log");
        // Only a socket in the test's folder: no port of the machine is taken.
        m_database = StartedWhenReady(
            std::make_unique<Child>(
                account.Run({PostgresBin() + "/postgres", "-D", m_dir / "pg", "-k", m_dir / "socket", "-p",
                             kDatabasePort, "-c", "listen_addresses=", "-c", "fsync=off", "-c",
                             "synchronous_commit=off", "-c", "full_page_writes=off", "-c",
                             "logging_collector=off", "-c", "log_destination=stderr"},
                            "INT"), // a fast stop: it does not wait for the server's connections to end
                SIGINT, m_dir / "database.log"),
            [this] { return Succeeds(PostgresBin() + "/pg_isready -q -d postgres" + Connection()); },
            kStartBound, kPollPeriod);
        if (!m_database)
            return "the database did not start: " + m_dir.Read("database.log");
        if (!Sql("postgres", "CREATE DATABASE zabbix"))
            return "CREATE DATABASE failed: " + m_dir.Read("sql.log");
        if (!Succeeds("zcat " + ServerRoot() + kSchema + " | " + Psql("zabbix") + " > " +
                      Quote(m_dir / "schema.log") + " 2>&1"))
            return "loading the server's schema failed: " + m_dir.Read("schema.log");
        // The server starts only with a user and the one row of its settings.
        if (!Sql("zabbix", "INSERT INTO hstgrp (groupid,name,internal) VALUES (1,'Kestrin tests',0);"
                           "INSERT INTO config (configid,discovery_groupid) VALUES (1,1);"
                           "INSERT INTO role (roleid,name,type) VALUES (1,'Kestrin tests',3);"
                           "INSERT INTO users (userid,username,roleid) VALUES (1,'Admin',1);"))
            return "the server's first rows were refused: " + m_dir.Read("sql.log");

        m_port = FreeZabbixPort();
        const std::string config =
            testsupport::WriteFile(m_dir / "server/server.conf", ServerSettings(m_port));
        account.Own(config);
        // The server forks its workers; one of them outlives a main process that is killed, so the whole
        // group is stopped. Ready once its trapper accepts connections (the server offers no other signal).
        m_server = StartedWhenReady(
            std::make_unique<Child>(account.RunGroup({ServerRoot() + kServer, "-f", "-c", config}), SIGTERM,
                                    m_dir / "server/output.log", true),
            [this] { return Client(m_port).Connected(); }, kStartBound, kPollPeriod);
        if (!m_server)
            return "the server did not start: " + ServerLog();
        return {};
    }

    // The trapper's port, where the agent asks for active checks and sends its reports.
    uint16_t Port() const { return m_port; }
    // Runs SQL in the server's database; false when it fails.
    bool Exec(const std::string& sql) { return Sql("zabbix", sql); }
    // The rows a query answers, one line each, fields separated by '|'.
    std::string Query(const std::string& sql)
    {
        testsupport::WriteFile(m_dir / "query.sql", sql);
        return Output(Psql("zabbix") + " -At -f " + Quote(m_dir / "query.sql") + " 2>&1");
    }
    std::string ServerLog() const { return m_dir.Read("server/server.log"); }

    // Waits, polling, until the condition holds (at most `seconds`): the peers offer no event.
    template <class Condition> static bool WaitFor(Condition condition, int seconds = 120)
    {
        return testsupport::PollUntil(condition, std::chrono::seconds(seconds), kPollPeriod);
    }

private:
    // How long a peer may take to start, and how often the waits ask.
    static constexpr std::chrono::seconds kStartBound{120};
    static constexpr std::chrono::milliseconds kPollPeriod{250};
    static constexpr const char* kAccount = "postgres";
    static constexpr const char* kServer = "/usr/sbin/zabbix_server";
    static constexpr const char* kSchema = "/usr/share/zabbix-server-pgsql/schema.sql.gz";
    static constexpr const char* kDatabasePort = "5432";

    // Where the peer's folder is made: a temporary folder that the account may reach (TMPDIR may lie in a
    // folder only its owner may enter); empty when there is none. Any folder serves when the peer runs
    // under the test's own account.
    static std::string FolderBase()
    {
        return Account(kAccount).drop.empty() ? testsupport::SystemTempFolder()
                                              : testsupport::TempFolderOthersMayReach();
    }

    // "" when the server's package is installed, else the folder scripts/install-deps unpacked it into.
    static std::string ServerRoot()
    {
        return std::filesystem::exists(kServer) ? "" : "/opt/kestrin-peers/zabbix-server-pgsql";
    }

    // The newest PostgreSQL installed.
    static std::string PostgresBin()
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
            if (std::filesystem::exists(entry.path() / "bin" / "initdb"))
                found.push_back(entry.path().string());
        if (found.empty())
            return "/usr/lib/postgresql/15/bin";
        std::sort(found.begin(), found.end(),
                  [](const std::string& a, const std::string& b)
                  { return a.size() != b.size() ? a.size() < b.size() : a < b; });
        return found.back() + "/bin";
    }
    static std::string Quote(const std::string& word) { return "'" + word + "'"; }
    static std::string Quoted(const std::vector<std::string>& words)
    {
        std::string line;
        for (const std::string& word : words)
            line += (line.empty() ? "" : " ") + Quote(word);
        return line;
    }
    std::string Connection() const
    {
        return " -h " + Quote(m_dir / "socket") + " -p " + kDatabasePort + " -U zabbix";
    }
    std::string Psql(const std::string& database) const
    {
        return PostgresBin() + "/psql -q -X -v ON_ERROR_STOP=1" + Connection() + " -d " + database;
    }
    bool Sql(const std::string& database, const std::string& sql)
    {
        testsupport::WriteFile(m_dir / "statement.sql", sql);
        return Succeeds(Psql(database) + " -f " + Quote(m_dir / "statement.sql") + " >> " +
                        Quote(m_dir / "sql.log") + " 2>&1");
    }
    // As few processes as the server allows, and its caches and retries as short as it allows, so that a
    // value reaches the history within seconds.
    std::string ServerSettings(uint16_t port) const
    {
        return testsupport::IniText()
            .Line("ListenIP=127.0.0.1")
            .Line("ListenPort=" + std::to_string(port))
            .Line("LogType=file")
            .Line("LogFile=" + (m_dir / "server/server.log"))
            .Line("PidFile=" + (m_dir / "server/server.pid"))
            .Line("SocketDir=" + (m_dir / "server"))
            .Line("DBHost=" + (m_dir / "socket"))
            .Line("DBPort=" + std::string(kDatabasePort))
            .Line("DBName=zabbix")
            .Line("DBUser=zabbix")
            .Line("CacheUpdateFrequency=1")
            .Line("UnreachableDelay=1")
            .Line("UnreachablePeriod=1")
            .Line("UnavailableDelay=1")
            .Line("Timeout=5")
            .Line("HousekeepingFrequency=0")
            .Line("StartPollers=1")
            .Line("StartPollersUnreachable=1")
            .Line("StartTrappers=1")
            .Line("StartPingers=0")
            .Line("StartDiscoverers=0")
            .Line("StartHTTPPollers=0")
            .Line("StartTimers=1")
            .Line("StartEscalators=1")
            .Line("StartAlerters=1")
            .Line("StartDBSyncers=1")
            .Line("StartPreprocessors=1")
            .Line("StartLLDProcessors=1")
            .Line("StartReportWriters=0")
            .Line("StartHistoryPollers=1")
            .Line("StartODBCPollers=0")
            .Line("StartProxyPollers=0")
            .Text();
    }

    testsupport::TempDir m_dir{"zabbix-server", FolderBase()};
    std::unique_ptr<Child> m_database;
    std::unique_ptr<Child> m_server;
    uint16_t m_port = 0;
};
} // namespace zbx_test
