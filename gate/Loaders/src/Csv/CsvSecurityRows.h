#pragma once
// One row of the securities CSV file made into its security, as far as the row alone decides: the
// columns the loader reads, what a builder keeps from row to row, and what a row gives before its turn
// in file order (the rest is the keeping's, in CsvSecurities.cpp). Builders on several threads use it at
// once: a row's build touches nothing shared that changes.

#include "Kestrin/GateNames.h"
#include "Loaders/Csv/CsvFile.h"

#include "Kestrin/KestrinClass.h"
#include "Kestrin/KestrinSecurity.h"
#include "Kestrin/LoaderInputs.h"

#include "Containers/ContainerKeys.h"
#include "Containers/KeyedContainers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace TS::Kestrin::SecurityRows
{
// The columns the loader reads, each looked up once per file: the securities file's words
// (SecuritiesCsvColumns, in their order; PREVPRICE is read only as the backup column when the setting
// names it), then the column [Export] PrevPriceBackup names.
enum class Col : std::size_t
{
#define SECURITIES_COLUMN(name) name,
#include "Kestrin/CsvColumns.def"
    PrevPriceBackup,
    Count,
};

// The file's columns, resolved once from its header; the backup column's name is the gate's setting.
class SecurityColumns
{
public:
    SecurityColumns(const CsvColumnMap& columns, const std::string& backupName);
    const CCsvColumn& operator[](Col column) const { return m_columns[static_cast<std::size_t>(column)]; }
    bool HasBackupName() const { return m_hasBackupName; }

private:
    std::array<CCsvColumn, static_cast<std::size_t>(Col::Count)> m_columns;
    bool m_hasBackupName = false;
};

// What one builder of rows keeps from row to row: rows of a class mostly follow each other, and so do
// their maturity dates.
struct RowBuilder
{
    // A worker's securities come from its batch of pool blocks; the loading thread's straight from the
    // pool, in the order the pool has started loading them.
    bool stashed = false;
    TS::CKestrinSecurityBlocks blocks;
    // The last class code a row named and the gate class its security went to.
    std::string lastClassCode;
    Data::CKestrinClass* lastClass = nullptr;
    // The last class code no class has.
    std::string lastUnknownCode;
    bool hasUnknownCode = false;
    // The last maturity date cell read and its date, while it was a valid one.
    std::string dateText;
    uint32_t date = 0;
    bool dateValid = false;
};

// What a row gives before its turn: its security, or why it has none.
enum class RowOutcome : uint8_t
{
    Security,
    UnknownClass,
    EmptyCode,
    BadDate,
};

struct BuiltRow
{
    RowOutcome outcome = RowOutcome::Security;
    std::unique_ptr<TS::CKestrinSecurity> security;
    // The class the security went to (a clone when the row's class has one): its own code names the
    // row in messages and in the duplicate check, as the container keys the security under it.
    Data::CKestrinClass* cls = nullptr;
    // The security's code as the security keeps it, copied where it was built (a zero byte after it):
    // the keep reads it long before the security's own lines. `key` is where the security keeps it.
    std::array<char, TS::CodeWidth + 1> code{};
    uint8_t codeSize = 0;
    const char* key = nullptr;
    std::string_view SecCode() const { return {code.data(), codeSize}; }
    // The unknown class code, or the maturity date cell that is no date.
    std::string text;
    bool hasCurrency = false; // the row has a CURRENCYID cell
};

// What the builders read and never change.
struct SecuritiesInput
{
    const CLoaderInputs& inputs;
    const TS::CClassContainer& classes;
    const SecurityColumns& columns;
};

// The row's security with every field the row gives, or why the row has none; what depends on the rows
// before (the duplicate check, the container, the class's currencies, every message) waits for the keep.
BuiltRow BuildRow(const SecuritiesInput& in, RowBuilder& builder, const CCsvRow& row);
} // namespace TS::Kestrin::SecurityRows
