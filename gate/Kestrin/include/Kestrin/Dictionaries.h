#pragma once
// The four bilingual dictionaries of the CSV files (security types, security subtypes, option
// settlement types, client risk levels), which turn a Russian or English word (Windows-1251 bytes,
// exact match) into its code, and the date cells of the CSV files.

#include <cstdint>
#include <string>

namespace TS::Kestrin
{
// Each fill empties its tables and inserts its rows in order; the load calls them in this order.
void LoadSecurityTypeDictionary();
void LoadSecuritySubTypeDictionary();
void LoadSettlementTypeDictionary();
void LoadRiskLevelDictionary();

// Codes of a cell text; a text in neither table gives 1, 1, 65535 and 0 respectively.
uint16_t FindSecurityTypeCode(const std::string& text);
uint16_t FindSecuritySubTypeCode(const std::string& text);
uint16_t FindSettlementTypeCode(const std::string& text);
int32_t FindRiskLevelCode(const std::string& text);

// "DD.MM.YYYY" into yyyymmdd: true with 0 for an empty text; false with 0 for any other form, an
// invalid calendar date or a local midnight not after 1 January 1970 00:00 UTC.
bool ParseDate(const std::string& text, uint32_t& date);
} // namespace TS::Kestrin
