/*
 * Runs a real transaction portal against a simulator so that a test can look at both ends. SetUp
 * starts the simulator, writes settings with its port, and builds the registry and the scripted
 * kernel. A test then adds classes, calls Connect, and sends transactions through the desk. Each
 * one travels through the client library to the portal and on to the kernel, which records it and
 * runs the test's answer; the reply comes back to the desk. The portal's calls and the test share
 * the kernel's records under one lock, and the waits are bounded by one time-out.
 */
#pragma once
// A transaction portal connected through the real client library to the simulator: a settings file with
// the portal's section pointed at the simulator, a registry whose classes hold transaction descriptions,
// a kernel whose transaction entry a test scripts, and the simulator's transaction desk.

#include "Vesk/PortalCreator.h"
#include "Vesk/TransactionPortal.h"
#include "testsupport/Bounds.h"

#include "Containers/Class.h"
#include "Containers/GlobalData.h"
#include "Containers/KeyedContainers.h"
#include "NameTables/NameTables.h"
#include "testsupport/LoadedKernel.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ZelLoopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trans_test
{
using namespace std::chrono_literals;
using Record = tsim::ProtocolPeer::Record;
inline constexpr std::chrono::seconds Timeout = testsupport::EventBound;

// What the kernel saw of one transaction (the transaction data itself lives only for the call).
struct Seen
{
    // Holds the value as raw bytes, so zero bytes inside or at the end of it can be compared too.
    struct Field
    {
        std::string name;
        std::string bytes;
        uint32_t fieldInfo;
    };
    uint16_t transId = 0;
    uint32_t tsn = 0;
    uint8_t mid = 0;
    std::string firmId, userName, userPhone, classCode, transName, portalName;
    uint32_t user = 0, onBehalfOfUid = 0, transInfo = 0, origin = 0;
    uint16_t killBefore = 0, portalId = 0;
    std::vector<uint32_t> perms;
    std::vector<TS::CPermsTag> tags;
    std::vector<Field> fields;
    bool withPortal = false;
};

// A kernel whose transaction entry records what it saw and then runs the test's answer.
class CScriptedKernel : public testsupport::LoadedKernel
{
public:
    using Answer = std::function<void(TS::Kernel::CTransData&, TS::Kernel::CTransReply&)>;

    explicit CScriptedKernel(TS::CGlobalData* globalData) : LoadedKernel(globalData) {}
    void ProcessTransaction(TS::Vesk::CTransactionPortal* portal, TS::Kernel::CTransData& t,
                            TS::Kernel::CTransReply& reply) override
    {
        Seen seen;
        seen.withPortal = portal != nullptr;
        seen.transId = t.GetTransId();
        seen.tsn = t.GetTsn();
        seen.mid = t.GetMid();
        seen.firmId = t.GetFirmId();
        seen.userName = t.GetUserName();
        seen.userPhone = t.GetUserPhone();
        seen.classCode = t.GetClassCode();
        seen.transName = t.GetTransName();
        seen.portalName = t.GetPortalName();
        seen.user = t.GetUser();
        seen.onBehalfOfUid = t.GetOnBehalfOfUid();
        seen.transInfo = t.GetTransInfo();
        seen.origin = t.GetOrigin();
        seen.killBefore = t.GetKillBefore();
        seen.portalId = t.GetPortalId();
        seen.perms = t.GetPerms();
        seen.tags = t.GetPermittedTags();
        // Builds the value from pointer and size, not as a C string: a six-byte field holding ACC1
        // and two zero bytes stays six bytes long.
        for (const auto& f : t.GetFields())
            seen.fields.push_back({f.GetName(),
                                   std::string(reinterpret_cast<const char*>(f.GetValue()),
                                               static_cast<std::size_t>(f.GetSize())),
                                   f.GetFieldInfo()});
        // The answer is copied under the lock and run outside it. An answer may block for long,
        // and with the lock held WaitSeen, SetAnswer and IsHiddenTransField would block with it.
        Answer answer;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_seen.push_back(seen);
            answer = m_answer;
        }
        // Notified before the answer runs, so WaitSeen can return while the transaction is still
        // being answered.
        m_changed.notify_all();
        // Calling an empty std::function throws, so without an answer the reply is left as the
        // portal passed it in.
        if (answer)
            answer(t, reply);
    }
    bool IsHiddenTransField(uint32_t transInfo, uint32_t fieldId) const override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_hidden.count({transInfo, fieldId}) != 0;
    }

    void SetAnswer(Answer answer)
    {
        // Replaces the answer for transactions that come later; one already running works on its
        // own copy.
        const std::lock_guard<std::mutex> guard(m_lock);
        m_answer = std::move(answer);
    }
    // The kernel answers IsHiddenTransField true for this pair.
    void HideField(uint32_t transInfo, uint32_t fieldId)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_hidden.insert({transInfo, fieldId});
    }
    // The transactions seen once `count` have come (what came by the time-out otherwise).
    std::vector<Seen> WaitSeen(std::size_t count)
    {
        // The count runs from the kernel's creation, not from the last call: after two
        // transactions WaitSeen(2).at(1) is the second. The result can be shorter after a
        // time-out, so callers check its size or use at().
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, Timeout, [&] { return m_seen.size() >= count; });
        return m_seen;
    }

private:
    // Mutable because the const IsHiddenTransField locks it too.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
    Answer m_answer;
    std::set<std::pair<uint32_t, uint32_t>> m_hidden;
};

// Builders of descriptions.
inline TS::CTransaction::CField Field(const char* name, uint16_t size, uint32_t fieldInfo, uint16_t type = 0,
                                      uint32_t flags = 0)
{
    TS::CTransaction::CField f;
    f.SetName(name);
    f.SetSize(size);
    f.SetFieldInfo(fieldInfo);
    f.SetType(type);
    f.SetFlags(flags);
    return f;
}

// Sets the trans info to 1 for each description, so a test hides a field of it with HideField(1,
// fieldInfo).
inline std::unique_ptr<TS::CTransaction> Description(uint16_t id, const char* name,
                                                     std::vector<TS::CTransaction::CField> fields)
{
    auto d = std::make_unique<TS::CTransaction>();
    d->SetTransId(id);
    d->SetTransName(name);
    d->SetTransInfo(1);
    for (auto& f : fields)
        d->AddField(std::move(f));
    return d;
}

// A header 160 of the simulator for a transaction id with the given data size.
inline ZELF_TRANS_HEADER_EX2 Header(uint16_t transId, std::size_t size)
{
    // Zeroed first, so permissions, tags and OnBehalfOfUID are absent unless the test sets them
    // afterwards.
    ZELF_TRANS_HEADER_EX2 h{};
    h.trans_id = transId;
    h.mid = 3;
    std::strcpy(h.firm_id, "FIRM1");
    h.user_type = 42;
    // The size of the whole data, however many pieces it is later sent in.
    h.trans_size = static_cast<uint32_t>(size);
    std::strcpy(h.user_name, "trader");
    std::strcpy(h.user_phone, "555");
    return h;
}

// T must be a plain record structure, since its bytes are copied straight from the message.
template <typename T> T As(const Record& r)
{
    T value{};
    EXPECT_GE(r.record.size(), sizeof value) << "message " << r.id;
    // Copies the smaller of the two sizes: a short record has already failed the check above,
    // which does not stop the test, and the rest of the value stays zero.
    std::memcpy(&value, r.record.data(), std::min(sizeof value, r.record.size()));
    return value;
}

inline std::vector<uint16_t> Ids(const std::vector<Record>& records)
{
    std::vector<uint16_t> ids;
    for (const Record& r : records)
        ids.push_back(r.id);
    return ids;
}

// The fixture owns both ends of the connection; tests reach them through its protected members.
class TransactionLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::LogCapture::Start();
        server = zel_loopback::StartSimulator();
        ASSERT_TRUE(server->Listening());
        // Numbers the tests of one process, so each gets its own settings and log files
        // (trans1.ini, trans1.mte, data1.mte) and reads no entries of another test.
        static int counter = 0;
        const std::string tag = std::to_string(++counter);
        // The port is known once the simulator listens, so the settings are written after it has
        // started.
        const std::string settingsPath =
            zel_loopback::WriteSettings("trans" + tag + ".ini", server->Port(), INERTO_MODULE,
                                        "[Transaction]\nHiddenFields=9|x", false, "pt_connect_P");
        transLogName = "trans" + tag + ".mte";
        registry = std::make_unique<TS::CGlobalData>(settingsPath, zel_loopback::Folder() / transLogName,
                                                     zel_loopback::Folder() / ("data" + tag + ".mte"),
                                                     nullptr, nullptr, true, std::vector<std::string>{});
        // The name must match the one AddClass looks up.
        registry->RegisterContainer("Classes", std::make_unique<TS::CClassContainer>());
        kernel = std::make_unique<CScriptedKernel>(registry.get());
        // The registry gets a plain pointer; the fixture keeps ownership and takes the pointer
        // back in TearDown.
        registry->SetKernel(kernel.get());
    }
    void TearDown() override
    {
        // The portal goes first because it was created on the registry and calls the kernel. The
        // kernel is then detached from the registry before it is destroyed, and the simulator's
        // side goes last.
        portal.reset();
        registry->SetKernel(nullptr);
        kernel.reset();
        registry.reset();
        session.reset();
        server.reset();
    }

    // Adds a class holding the descriptions.
    void AddClass(const std::string& code, std::vector<std::unique_ptr<TS::CTransaction>> descriptions)
    {
        auto cls = std::make_unique<TS::CClass>();
        cls->SetClassCode(code);
        for (auto& d : descriptions)
            EXPECT_TRUE(cls->GetTransactions().Add(d));
        // The registry stays locked while the container is looked up and changed.
        const Library::Thread::Lock guard(*registry);
        // The cast is unchecked and relies on SetUp having registered a CClassContainer under this
        // name.
        static_cast<TS::CClassContainer*>(registry->FindContainer("Classes"))->AddClass(cls);
    }

    // A connected portal P of the kind (1 main, 2 slave), and the simulator's side of it.
    bool Connect(uint32_t kind = TS::Vesk::CPortalSettings::MainPortal, const std::string& exclude = "")
    {
        TS::Vesk::CPortalSettings settings;
        settings.name = "P";
        settings.portalKind = kind;
        // The kind doubles as the portal id, so the kernel sees id 1 from a main portal and 2 from
        // a slave.
        settings.portalId = kind;
        if (!exclude.empty())
            settings.classFilter.SetExclude(exclude, '|');
        portal = TS::Vesk::CPortalCreator().CreateTransactionPortal(registry.get(), settings);
        const bool connected = portal->Connect();
        // The session is fetched whatever Connect answered; its result is returned at the end,
        // once the desk exists.
        session = server->WaitSession(Timeout);
        if (session == nullptr)
            return false;
        peer = session->Protocol();
        desk = std::make_unique<tsim::TransactionDesk>(*peer);
        return connected;
    }
    // Every record the simulator decoded, once `count` have arrived.
    std::vector<Record> Arrived(std::size_t count)
    {
        // Counts from the start of the connection. The snapshot may hold more records than asked
        // for, or fewer after a time-out.
        peer->WaitUntil([&](const tsim::ProtocolPeer::State& s) { return s.records.size() >= count; },
                        Timeout);
        return peer->Snapshot().records;
    }
    // Records up to the end of the initial data (10) once it has arrived.
    std::vector<Record> Announcement()
    {
        // Tests also call this just to let the announcement finish before they send a transaction.
        peer->WaitUntil(
            [](const tsim::ProtocolPeer::State& s) {
                return std::any_of(s.records.begin(), s.records.end(),
                                   [](const Record& r) { return r.id == 10; });
            },
            Timeout);
        return peer->Snapshot().records;
    }
    // Sends a transaction and waits for its reply.
    std::optional<tsim::TransactionDesk::Reply>
    Transact(uint16_t transId, const std::string& data, std::vector<tsim::TransactionDesk::TagList> tags = {},
             std::size_t pieceSize = 900)
    {
        tsim::TransactionDesk::Transaction t;
        t.header = Header(transId, data.size());
        t.data = data;
        t.tagLists = std::move(tags);
        t.pieceSize = pieceSize;
        EXPECT_TRUE(desk->Send(t));
        // Takes the next unread reply, so replies to earlier transactions must have been read
        // before.
        return desk->NextReply(Timeout);
    }
    std::string TransLog() const { return zel_loopback::Folder().Read(transLogName); }

    std::unique_ptr<tsim::Server> server;
    std::shared_ptr<tsim::Session> session;
    // Belongs to the session and is null until Connect succeeds in getting one; Arrived and
    // Announcement use it unchecked.
    tsim::ProtocolPeer* peer = nullptr;
    std::unique_ptr<tsim::TransactionDesk> desk;
    std::string transLogName;
    std::unique_ptr<TS::CGlobalData> registry;
    std::unique_ptr<CScriptedKernel> kernel;
    std::unique_ptr<TS::Vesk::CTransactionPortal> portal;
};
} // namespace trans_test
