#pragma once
// Fixtures of the data-file reader's tests: descriptions of classes, parameters and securities, class
// files written by nygen into a test's folder, and the text of what a call raised.

#include "jddata/Descriptors.h"
#include "nygen/ClassFile.h"
#include "testsupport/TempDir.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace nytest
{
// Copies the text into a fixed field, cut to leave its terminating zero.
template <std::size_t N> void SetField(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
    field[N - 1] = 0;
}

inline SECURITY_DESC Security(uint32_t secId, const char* code)
{
    SECURITY_DESC security;
    security.sec_id = secId;
    SetField(security.sec_code, code);
    return security;
}

inline PARAMS_DESC Param(uint16_t parId, const char* dbName)
{
    PARAMS_DESC param;
    param.par_id = parId;
    SetField(param.db_name, dbName);
    return param;
}

// A class with the securities "<code>1" ... "<code><n>" of sec_id 1 ... n and one parameter.
inline nygen::ClassPlan Class(uint32_t classId, const std::string& code, uint32_t securities = 1)
{
    nygen::ClassPlan plan;
    plan.class_id = classId;
    plan.class_code = code;
    for (uint32_t i = 1; i <= securities; ++i)
        plan.securities.push_back(Security(i, (code + std::to_string(i)).c_str()));
    plan.params.push_back(Param(1, "last"));
    return plan;
}

inline std::string WriteClassFile(const testsupport::TempDir& dir,
                                  const std::vector<nygen::ClassPlan>& classes,
                                  const std::string& name = "class.ny")
{
    return testsupport::WriteFile(dir / name, nygen::ClassFileBytes(classes));
}

// The text of the exception the call raised, or "(nothing raised)".
template <typename Call> std::string RaisedBy(Call call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "(nothing raised)";
}

// Replaces bytes of a file's content at an offset.
inline void Patch(std::string& bytes, std::size_t offset, const std::string& with)
{
    bytes.replace(offset, with.size(), with);
}

// Little-endian bytes of a number.
template <typename T> std::string LittleEndian(T value)
{
    std::string bytes(sizeof(T), '\0');
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}
} // namespace nytest
