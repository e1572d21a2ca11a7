/*
 * Keeps a class code with its parameter descriptions and publishes them in two pack types.
 * FullKind1 goes through a record that FillRecord builds in the reader's slot and SendRecord then
 * sends; FullKind2 sends the class code by direct calls. Descriptions are looked up by db_name,
 * which is also how ApplySendOrder gives them their send positions. A generation number ties the
 * cached count of doubles to the state of the description list.
 */
#include "Containers/Class.h"

#include "Containers/WireBuffers.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/DataOutStream.h"
#include "foundation/Utils/Filter.h"

#include "zel/RecordApi.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace TS
{
namespace
{
using ClassBuffers =
    CWireBuffers<sClassParUnitedDescEx, &new_sClassParUnitedDescEx, &zero_sClassParUnitedDescEx>;

// Names of one parameter per language that has a short name, in ascending language id; language 0
// goes out as Russian.
void PushNames(sParDescEx* record, const Data::CParameter& desc)
{
    desc.short_name.ForEach(
        [&](Library::Lang lang, const std::string& shortName)
        {
            // Only the id sent is replaced. The long name and enum values are still looked up
            // under the original language.
            const Library::Lang sent = lang == Library::Lang::None ? Library::Lang::Russian : lang;
            push_sClassParUnitedDescEx_par_desc_names(record, static_cast<uint16_t>(sent), shortName.c_str(),
                                                      desc.long_name.Get(lang).c_str(),
                                                      desc.JoinedEnumValues(lang).c_str());
        });
}
} // namespace

uint64_t CClass::CGeneration::Next()
{
    static std::atomic<uint64_t> last{0};
    // fetch_add returns the old value, so the first number is 1 and 0 is not handed out before the
    // counter wraps. Relaxed order is enough because callers need distinct numbers, not ordering
    // of other memory.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

CClass::CClass() = default;
CClass::~CClass() = default;

void CClass::ToDataLog(std::string& text) const
{
    using namespace Library::Utils::DataLogging;
    CDataOutStream out(text, "Class");
    out << CDataField<const char*>(m_classCode.c_str(), 2);
}

bool CClass::FillRecord(uint32_t reader, uint16_t packType)
{
    if (packType != PackType::FullKind1 && packType != PackType::FullKind2)
        return false;
    sClassParUnitedDescEx* record = ClassBuffers::Prepare(reader);
    if (record == nullptr)
        return false;
    // The record stays without fields here because SendRecord does not read it for this type, yet
    // a null slot above still fails the fill.
    if (packType == PackType::FullKind2)
        return true;
    set_sClassParUnitedDescEx_class_code(record, m_classCode.c_str());
    set_sClassParUnitedDescEx_market_id(record, static_cast<int32_t>(m_marketId));
    for (const Data::CParameter& desc : m_parDescs)
    {
        sParDescEx* par =
            push_sClassParUnitedDescEx_par_desc(record, desc.par_id, desc.flags, desc.db_name.c_str(),
                                                desc.scale, desc.par_info, desc.par_info_ex);
        if (par != nullptr)
            PushNames(par, desc);
    }
    return true;
}

bool CClass::SendRecord(uint32_t reader, uint32_t connection, uint16_t packType)
{
    if (packType == PackType::FullKind1)
    {
        const sClassParUnitedDescEx* record = ClassBuffers::Get(reader);
        return record != nullptr && send_sClassParUnitedDescEx(connection, record) == 0;
    }
    // The order matters: the class code follows only when the first call returned 0.
    if (packType == PackType::FullKind2)
        return send_CLASS_MAGIC(connection) == 0 && send_trans_class(connection, m_classCode.c_str()) == 0;
    return true;
}

void CClass::OnFilled(uint32_t, uint16_t packType)
{
    if (packType != PackType::FullKind1)
        return;
    CSyslog::Submit(
        AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoInitClass, g_Syslog), m_classCode.c_str()),
        g_Syslog);
}

std::string CClass::GetKey() const
{
    return m_classCode.Get();
}

CClass::KeyVerdict CClass::JudgeCodeByValues(const Library::Utils::CFilter<std::string>& filter) const
{
    return filter.Rejects(std::string(m_classCode.c_str())) ? KeyVerdict::Rejected : KeyVerdict::Passed;
}

bool CClass::IsExcludedBy(const Library::Utils::CFilter<std::string>& filter) const
{
    return Excludes(JudgeKey(filter), *this, filter);
}

std::vector<std::string> CClass::GetExtraParNames() const
{
    return {};
}

void CClass::SetClassCode(const std::string& code)
{
    m_classCode.Assign(code);
}

std::size_t CClass::CountDoubleDescs(std::size_t limit) const
{
    // The cached count holds only for the same generation and the same limit. With 5 descriptions
    // and a limit of 3, just the first three are looked at, so another limit needs a new count.
    DoublesCount& count = m_doublesCount;
    if (count.generation == m_parDescsGeneration.Value() && count.limit == limit)
        return count.doubles;
    std::size_t doubles = 0;
    const std::size_t n = std::min(limit, m_parDescs.size());
    for (std::size_t p = 0; p < n; ++p)
        doubles += m_parDescs[p].IsDouble() ? 1 : 0;
    count = {m_parDescsGeneration.Value(), limit, doubles};
    return doubles;
}

Data::CParameter* CClass::FindParDesc(const std::string& dbName)
{
    // as_const selects the const overload; without it this method would call itself without end.
    const Data::CParameter* found = std::as_const(*this).FindParDesc(dbName);
    if (found == nullptr)
        return nullptr;
    // The caller may change the description through the returned pointer, so the cached count is
    // made stale first. Finish such changes before the next CountDoubleDescs, which cannot notice
    // writes made after it.
    m_parDescsGeneration.Renew();
    return const_cast<Data::CParameter*>(found);
}

const Data::CParameter* CClass::FindParDesc(const std::string& dbName) const
{
    // When two descriptions share a db_name, the first one is found.
    for (const Data::CParameter& desc : m_parDescs)
        if (desc.db_name == dbName)
            return &desc;
    return nullptr;
}

void CClass::ForEachParDesc(const std::function<void(const Data::CParameter&, std::size_t)>& visit) const
{
    // Checked up front so that an empty function throws even when there are no descriptions to
    // visit.
    if (!visit)
        throw std::bad_function_call();
    for (std::size_t i = 0; i < m_parDescs.size(); ++i)
        visit(m_parDescs[i], i);
}

void CClass::ApplySendList(const std::vector<std::string>& names, bool doubles)
{
    // The position is the index in the list, so skipped names leave gaps: for A, X, B with X
    // unknown, A gets 0 and B gets 2. An unknown name is passed over silently, while a type
    // mismatch is logged.
    for (std::size_t position = 0; position < names.size(); ++position)
    {
        Data::CParameter* desc = FindParDesc(names[position]);
        if (desc == nullptr)
            continue;
        if (desc->IsDouble() != doubles)
        {
            LogErrorFormatted(Syslog::Error::ErrorFreeText, "Class parameter send type mismatch [%s.%s]",
                              m_classCode.c_str(), names[position].c_str());
            continue;
        }
        desc->SetSendPosition(position);
    }
}

void CClass::ApplySendOrder(const std::vector<std::string>& intNames,
                            const std::vector<std::string>& doubleNames)
{
    // Each list is numbered from 0 on its own, so an integer and a double parameter can hold the
    // same position. The applied mark is set even if some names were skipped.
    ApplySendList(intNames, false);
    ApplySendList(doubleNames, true);
    m_sendOrderApplied = 1;
}
} // namespace TS
