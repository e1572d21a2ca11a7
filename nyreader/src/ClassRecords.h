#pragma once

// The reader's records: one class of the class file with its parameters and securities, and the flat
// records of the futures files. The C accessors of the records hand out their fields.

#include "DynamicParams.h"
#include "IdIndex.h"
#include "jddata/Descriptors.h"
#include "jddata/StoreClassDesc.h"
#include "nyreader/NyReaderRecords.h"

#include <cstdint>
#include <vector>

typedef PARAMS_DESC sParDesc;
typedef SECURITY_DESC sSecurityDesc;

// One class: the slot as read, its parameters (and their value widths) and securities in file order, the
// parameter cursor of the accessors and the index of its securities by identifier.
struct sClassParUnitedDesc
{
    jddata::STORE_CLASS_DESC record;
    std::vector<sParDesc> params;
    // The value slots its parameters give the dynamic-parameters copy.
    nyreader::ParamWidths widths;
    std::vector<sSecurityDesc> securities;
    mutable std::size_t par_cursor = 0;
    nyreader::IdIndex sec_index;
};

// A record of the futures-limits file as stored.
struct sFutLimit
{
    static constexpr std::size_t Size = NY_FUT_LIMIT_RECORD_SIZE;
    unsigned char bytes[Size];
};

// A record of the futures-positions file as stored.
struct sFutPosition
{
    static constexpr std::size_t Size = NY_FUT_POSITION_RECORD_SIZE;
    unsigned char bytes[Size];
};
