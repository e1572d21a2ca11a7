#pragma once

// The dynamic-parameters reader: the present values of a security copied into the caller's buffer in
// the width its class's parameter descriptions give, and the ready state of the current-data store.

#include "Descriptors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nyreader
{

// The buffer of get_sSecurityDesc_last_dynamic_params.
inline constexpr std::size_t LastParamsMaskOffset = 0;
inline constexpr std::size_t LastParamsSlots4Offset = 16;
inline constexpr std::size_t LastParamsSlots8Offset = 528;
inline constexpr std::size_t LastParamsSize = 1552;
inline constexpr std::size_t MaxValues = 128;

// One security's element as the current-data file holds it: the presence mask and 128 values of 8
// bytes each (a 32-bit value in the first 4 bytes).
struct ElementValues
{
    unsigned char mask[16];
    unsigned char values[MaxValues * 8];
};

// Writes the mask to the buffer, then each present value i below the class's parameter count into its
// 8-byte slot when bit 0 of parameter i's flags is set, else its first 4 bytes into its 4-byte slot;
// every other slot keeps its bytes.
void CopyLastValues(const ElementValues& element, const std::vector<PARAMS_DESC>& params,
                    unsigned char* buffer);

class DynamicParamsReader
{
public:
    // Reads dynparams (default "data.ny") from the section of the ini file and opens the store; raises.
    void InitFromSettings(const std::string& iniPath, const std::string& section);
    // Opens the store from the file; a null or empty path raises "provided dynparams file name is empty".
    void InitFromFile(const char* path);

    // True while an opened and loaded store is there.
    bool Ready() const { return m_ready; }

private:
    void Open(const std::string& path);

    bool m_ready = false;
};

// The process's dynamic-parameters reader, which the reader's C interface uses.
DynamicParamsReader& DynamicParams();

} // namespace nyreader
