#pragma once
// The kinds of a log message's parameter values, as the message catalogues and both runtimes' logs
// (the program's diagnostics log and the data-file reader's) store them beside each value.

#include <cstdint>

// 0 means the slot holds nothing.
enum class SyslogParamType : uint8_t
{
    None = 0,
    Char = 1,
    String = 2,
    Double = 3,
    Int32 = 4,
    Int16 = 5,
    UInt32 = 6,
    UInt16 = 7,
    UInt8 = 8,
    Int64 = 9,
    UInt64 = 10,
    Bool = 11,
};
