// Loading the class file into the class storage, and the walks and look-ups over it.

#include "ClassesReader.h"

#include "jddata/ClassStorage.h"
#include "runtime/Errors.h"
#include "runtime/Ini.h"
#include "runtime/Path.h"

#include <cstring>

namespace nyreader
{
namespace
{
// Resolves a path into its full form and raises on any nonzero result of GetFullPath, with the
// same text as a file that does not open. The zeroed local buffer has one byte beyond the limit
// and is copied into the returned string.
std::string FullPath(const std::string& path)
{
    char full[libv::FullPathLimit + 1] = {};
    if (libv::GetFullPath(full, path.c_str()) != 0)
        jdraise_ex(__FILE__, __LINE__, "reader for classes can not be initialized");
    return full;
}

void IndexSecurities(sClassParUnitedDesc& desc)
{
    // Maps each sec_id to its position in the list, so the list must be final here: reordering or
    // removing securities later would make GetSecCode answer with another security's code.
    desc.sec_index.Reset(desc.securities.size());
    for (std::size_t i = 0; i < desc.securities.size(); ++i)
        desc.sec_index.Add(desc.securities[i].sec_id, i);
}
} // namespace

ClassesReader& Classes()
{
    static ClassesReader reader;
    return reader;
}

void ClassesReader::InitFromSettings(const std::string& iniPath, const std::string& section)
{
    // Cleared before the settings are read, so that a raise anywhere on the way to the end of
    // LoadClasses leaves the reader not ready.
    m_ready = false;
    m_filter.Clear();
    const libv::Ini ini(iniPath);
    std::string filter;
    ini.GetString(section.c_str(), "class_filter", "", filter);
    // The filter has to be in place before LoadClasses, which asks it about each class as it is
    // read.
    m_filter.Parse(filter);
    std::string path;
    ini.GetString(section.c_str(), "classes", "class.ny", path);
    LoadClasses(path);
}

void ClassesReader::InitFromFile(const char* path)
{
    m_ready = false;
    m_filter.Clear();
    if (path == nullptr || *path == 0)
        jdraise_ex(__FILE__, __LINE__, "provided classes file name is empty");
    LoadClasses(path);
}

void ClassesReader::LoadClasses(const std::string& path)
{
    // The file stays open for this load only, whatever it raises.
    struct Closer
    {
        jddata::ClassStorage& storage;
        ~Closer() { storage.Close(); }
    } closer{m_storage};
    jddata::ClassStorage& storage = m_storage;
    // The closer already exists here, so a raise from resolving or opening the path closes the
    // storage too.
    storage.Open(FullPath(path));
    if (!storage.IsOpen())
        jdraise_ex(__FILE__, __LINE__, "reader for classes can not be initialized");
    // The classes of the last load lend their lists' memory to the classes of this one, in order.
    std::vector<sClassParUnitedDesc> previous = std::move(m_classes);
    // A moved-from vector has no promised content; clearing makes it surely empty before it is
    // filled again.
    m_classes.clear();
    m_classIndex.clear();
    std::size_t lent = 0;
    while (storage.Index() < storage.Count())
    {
        sClassParUnitedDesc desc;
        // A slot that gives no class is skipped. The loop ends only through Index reaching Count,
        // so it relies on ReadNext moving Index on in this case as well.
        if (!storage.ReadNext(desc.record))
            continue;
        // Asked before the lists are read: a refused class costs no list reads and uses up none of
        // the lent lists.
        if (!m_filter.Accepts(desc.record.class_code()))
            continue;
        if (lent < previous.size())
        {
            desc.securities = std::move(previous[lent].securities);
            desc.params = std::move(previous[lent].params);
            ++lent;
        }
        // On failure the list may still hold securities of the class that lent it, so it is
        // emptied rather than kept; the parameters below are treated alike.
        if (!storage.ReadSecurities(desc.record, desc.securities))
            desc.securities.clear();
        if (!storage.ReadParams(desc.record, desc.params))
            desc.params.clear();
        desc.widths = WidthsOf(desc.params);
        // Reading the lists goes elsewhere in the file, so the storage is set back to the next
        // slot before the following ReadNext.
        storage.Seek(storage.Index());
        IndexSecurities(desc);
        // Stores the position, not a pointer, since the vector moves its elements as it grows.
        // emplace leaves an existing entry alone, so of two classes with one identifier the first
        // is found by look-ups, while the walks visit both.
        m_classIndex.emplace(desc.record.class_id(), m_classes.size());
        m_classes.push_back(std::move(desc));
    }
    if (m_classes.empty())
        jdraise_ex(__FILE__, __LINE__, "classes storage is empty");
    m_ready = true;
}

int ClassesReader::ForEachClass(ClassCallback callback) const
{
    if (!m_ready)
        jdraise_ex(__FILE__, __LINE__, "classes storage is not initialized");
    for (const sClassParUnitedDesc& desc : m_classes)
        if (callback(&desc) != 1)
            return 0;
    return 1;
}

int ClassesReader::ForEachSecurity(SecurityCallback callback) const
{
    // There is no ready check here: with no classes loaded the walk makes no call and returns 1.
    for (const sClassParUnitedDesc& desc : m_classes)
        for (const sSecurityDesc& security : desc.securities)
            if (callback(&desc, &security) != 1)
                return 0;
    return 1;
}

int ClassesReader::ForEachSecurityInClass(const char* classCode, SecurityCallback callback,
                                          SecurityAhead ahead) const
{
    for (const sClassParUnitedDesc& desc : m_classes)
    {
        // The walk goes on past the first match, as several classes may carry the same code.
        if (std::strcmp(desc.record.class_code(), classCode) != 0)
            continue;
        const std::vector<sSecurityDesc>& securities = desc.securities;
        for (std::size_t i = 0; i < securities.size(); ++i)
        {
            // With 5 securities, steps 0, 1 and 2 announce securities 2, 3 and 4; the first two
            // are visited unannounced, and the last two steps announce nothing.
            if (i + WalkAhead < securities.size())
                Ahead(securities[i + WalkAhead], ahead);
            if (callback(&desc, &securities[i]) != 1)
                return 0;
        }
    }
    return 1;
}

std::vector<const std::vector<sSecurityDesc>*> ClassesReader::SecurityListsOf(const char* classCode) const
{
    // The pointers lead into m_classes and hold only until the next load.
    std::vector<const std::vector<sSecurityDesc>*> lists;
    for (const sClassParUnitedDesc& desc : m_classes)
        if (std::strcmp(desc.record.class_code(), classCode) == 0)
            lists.push_back(&desc.securities);
    return lists;
}

void ClassesReader::Ahead(const sSecurityDesc& security, SecurityAhead ahead)
{
    // The record's lines the callback reads most (codes, names, kind, face unit) and its names' block.
    const auto* record = reinterpret_cast<const char*>(&security);
    // One prefetch for every 64 bytes of the record; these are hints that change no result.
    for (std::size_t at = 0; at < sizeof security; at += 64)
        __builtin_prefetch(record + at);
    if (!security.names.empty())
        __builtin_prefetch(security.names.data());
    if (ahead != nullptr)
        ahead(security);
}

const sClassParUnitedDesc* ClassesReader::FindClass(uint32_t classId) const
{
    // The pointer returned, and those the getters below take from it, last until the next load
    // replaces m_classes.
    const auto found = m_classIndex.find(classId);
    return found == m_classIndex.end() ? nullptr : &m_classes[found->second];
}

const char* ClassesReader::GetClassCode(uint32_t classId) const
{
    const sClassParUnitedDesc* desc = FindClass(classId);
    return desc ? desc->record.class_code() : nullptr;
}

const std::vector<sParDesc>* ClassesReader::GetClassParams(uint32_t classId) const
{
    const sClassParUnitedDesc* desc = FindClass(classId);
    return desc ? &desc->params : nullptr;
}

const ParamWidths* ClassesReader::GetClassWidths(uint32_t classId) const
{
    const sClassParUnitedDesc* desc = FindClass(classId);
    return desc ? &desc->widths : nullptr;
}

const char* ClassesReader::GetSecCode(uint32_t classId, uint32_t secId) const
{
    const sClassParUnitedDesc* desc = FindClass(classId);
    if (desc == nullptr)
        return nullptr;
    std::size_t position = 0;
    // Null covers both an unknown class and an unknown security; position is used only when Find
    // has succeeded.
    return desc->sec_index.Find(secId, position) ? desc->securities[position].sec_code : nullptr;
}

} // namespace nyreader
