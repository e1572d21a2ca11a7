#pragma once

// The class storage: the classes of the class file that the filter takes, in slot order, with their
// look-ups by class and security identifier, and the walks over them.

#include "ClassFilter.h"
#include "ClassRecords.h"
#include "jddata/ClassStorage.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace nyreader
{

using ClassCallback = int32_t (*)(const sClassParUnitedDesc*);
using SecurityCallback = int32_t (*)(const sClassParUnitedDesc*, const sSecurityDesc*);
// Told of a security a walk visits a few securities later, so that what its callback reads of it can be
// on its way meanwhile.
using SecurityAhead = void (*)(const sSecurityDesc&);

class ClassesReader
{
public:
    // Reads class_filter and classes (default "class.ny") from the section of the ini file and loads the
    // file; raises on failure.
    void InitFromSettings(const std::string& iniPath, const std::string& section);
    // Loads the file with an emptied filter; raises on failure (a null or empty path among them).
    void InitFromFile(const char* path);

    // True after a complete load.
    bool Ready() const { return m_ready; }

    // The walks: 1 when every record was visited, 0 when the callback answered other than 1.
    // ForEachClass raises "classes storage is not initialized" before a complete load.
    int ForEachClass(ClassCallback callback) const;
    int ForEachSecurity(SecurityCallback callback) const;
    // The walk over one class code tells `ahead` (when given) of each security WalkAhead securities
    // before its callback, and starts reading its record and names.
    int ForEachSecurityInClass(const char* classCode, SecurityCallback callback,
                               SecurityAhead ahead = nullptr) const;
    static constexpr std::size_t WalkAhead = 2;
    // The security lists ForEachSecurityInClass walks for the code, in its order.
    std::vector<const std::vector<sSecurityDesc>*> SecurityListsOf(const char* classCode) const;

    // Look-ups through the class index (the first class of an identifier) and the class's security index;
    // null for an unknown identifier.
    const char* GetClassCode(uint32_t classId) const;
    const std::vector<sParDesc>* GetClassParams(uint32_t classId) const;
    const ParamWidths* GetClassWidths(uint32_t classId) const;
    const char* GetSecCode(uint32_t classId, uint32_t secId) const;

    const std::vector<sClassParUnitedDesc>& Classes() const { return m_classes; }
    const ClassFilter& Filter() const { return m_filter; }

private:
    void LoadClasses(const std::string& path);
    static void Ahead(const sSecurityDesc& security, SecurityAhead ahead);
    const sClassParUnitedDesc* FindClass(uint32_t classId) const;

    ClassFilter m_filter;
    // Open during a load only; its read window stays from one load to the next.
    jddata::ClassStorage m_storage;
    std::vector<sClassParUnitedDesc> m_classes;
    std::unordered_map<uint32_t, std::size_t> m_classIndex;
    bool m_ready = false;
};

// The process's class storage, which the reader's C interface uses.
ClassesReader& Classes();

} // namespace nyreader
