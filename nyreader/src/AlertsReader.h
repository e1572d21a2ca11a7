#pragma once

// The alerts file: a storage of 8-byte words holding one array of variable-length records. An init
// remembers the file's path after checking that it opens; every walk reads the file anew through a
// read-only file map and hands each record to the callback decoded into one reused sAlertDesc.

#include "AlertRecord.h"

#include <cstdint>
#include <string>

namespace libv
{
class FileMap;
}

namespace nyreader
{

using AlertCallback = int32_t (*)(const void*);

class AlertsReader
{
public:
    // Reads alerts (default "alert.ny") from the section of the ini file and checks that the file opens;
    // the remembered path is the full path then, else the setting's value as written, and the failure
    // raises "alerts file <full path> can not be opened".
    void Init(const std::string& iniPath, const std::string& section);
    // Walks the records: 1 when all were handed out or the callback answered 2, 0 when it answered other
    // than 1. A file that cannot be opened, a missing record and a malformed record raise.
    int Walk(AlertCallback callback) const;

    const std::string& Path() const { return m_path; }

private:
    class BodyStream;
    // Word `position` of the storage; a position beyond the file's end is a malformed record recNo.
    uint64_t Word(libv::FileMap& map, uint64_t position, uint64_t recNo) const;
    uint64_t BodyPosition(libv::FileMap& map, uint64_t top, uint64_t recNo) const;
    void Decode(BodyStream& body, uint64_t recNo, sAlertDesc& alert) const;
    [[noreturn]] void RaiseFormat(uint64_t recNo) const;

    std::string m_path;
};

// The process's alerts file, which the reader's C interface uses.
AlertsReader& Alerts();

} // namespace nyreader
