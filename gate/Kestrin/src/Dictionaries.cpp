// The dictionaries are tables of (code, Russian text, English text) rows written in UTF-8 and turned
// into Windows-1251 bytes when they are filled; one filler and one look-up serve all four.
#include "Kestrin/Dictionaries.h"

#include "Kestrin/AsciiDigits.h"

#include "foundation/Utils/CodePage.h"

#include <cstddef>
#include <ctime>
#include <map>
#include <span>
#include <string>

namespace TS::Kestrin
{
namespace
{
// One dictionary entry: both texts answer the same code. The texts are UTF-8 literals here and
// become Windows-1251 keys only when Fill inserts them.
struct Row
{
    uint16_t code;
    const char* russian;
    const char* english;
};

constexpr Row SecurityTypes[] = {
    {1, "Ценные бумаги", "Stocks"}, {2, "Облигации", "Bonds"},
    {3, "Фьючерсы", "Futures"},     {4, "Опционы", "Options"},
    {5, "Спреды", "Spread"},        {6, "Свопы", "SWAP"},
    {7, "Валюта", "Currency"},      {8, "Стратегии", "Strategies"},
    {9, "Индексы", "Indices"},      {22, "Драгоценные металлы", "Precious metals"},
    {25, "Депозиты", "Deposits"},   {26, "ПАИ", "Mutual funds"},
};

// Codes count within a security type; the table is one flat map, the first text inserted wins.
constexpr Row SecuritySubTypes[] = {
    {1, "Акция обыкновенная", "Common share"},
    {2, "Акция привилегированная", "Preferred share"},
    {3, "Пай открытого ПИФа", "Open mutual fund"},
    {4, "Пай интервального ПИФа", "Interval mutual fund"},
    {5, "Пай закрытого ПИФа", "Closed mutual fund"},
    {6, "Депозитарная расписка", "Depositary receipt"},
    {7, "Инструмент иностранного инвестиционного фонда (ETF)", "Exchange-traded fund (ETF)"},
    {8, "Ипотечный сертификат", "Mortgage certificate"},
    {9, "Корзина бумаг", "Basket of instruments"},
    {10, "Доп. идентификатор списка", "List extended id"},
    {11, "Товарный инструмент (ETC)", "Exchange-traded commodity (ETC)"},
    {12, "Клиринговый сертификат участия", "General collateral pool certificate"},
    {13, "Варрант (на акции)", "Shares warrant"},
    {14, "Пай биржевых ПИФов", "Internal ETF"},
    {2, "Корзина РЕПО", "REPO basket"},
    {2, "Акция инвестиционного фонда", "Joint-stock investment fund"},
    {1, "Государственная облигация", "Government bond"},
    {2, "Региональная облигация", "Regional bond"},
    {3, "Облигация центрального банка", "Central bank bond"},
    {4, "Корпоративная облигация", "Corporate bond"},
    {5, "Облигация МФО", "Bond of international financial organization"},
    {6, "Биржевая облигация", "On-exchange bond"},
    {7, "Муниципальная облигация", "Municipal bond"},
    {8, "Облигационный федеральный займ", "Federal bond"},
    {1, "Расчетный фьючерс", "Financial futures"},
    {2, "Поставочный фьючерс", "Commodities futures"},
    {3, "Форвард", "Forward"},
    {1, "Опцион на фьючерс", "Futures option"},
    {2, "Опцион на акцию", "Share option"},
    {3, "Опцион на валютный инструмент", "FX instrument option"},
    {4, "Бинарный опцион", "Binary option"},
    {5, "Барьерный опцион (включения)", "Barrier option (Knock-in)"},
    {6, "Барьерный опцион (выключения)", "Barrier option (Knock-out)"},
    {1, "Спред на акции", "Share spread"},
    {2, "Спред на фьючерсы", "Futures spread"},
    {3, "Спред на опционы", "Option spread"},
    {4, "Спред на валютные инструменты", "FX instrument spread"},
    {1, "Стандартный валютный своп", "Standard FX swap"},
    {2, "Короткий валютный своп (однодневный)", "Short FX swap (one-day)"},
    {3, "Форвардный валютный своп", "Forward FX swap"},
    {1, "Валютный фиксинг", "FX fixing"},
    {2, "Технический инструмент валютного фиксинга", "Technical instrument of FX fixing"},
    {3, "Валюта (WAP)", "Currency (WAP)"},
    {4, "Валюта (WAP), технический инструмент", "Currency (WAP), technical instrument"},
    {2, "Депозит НСО", "Deposit NR"},
};

// The English word for code 1 begins with the Cyrillic capital Es (0xD1 in Windows-1251), as the
// files write it; the word with a Latin C is not in the dictionary.
constexpr Row SettlementTypes[] = {
    {1, "Расчетный", "\u0421ash-settled"},
    {0, "Поставочный", "Deliverable"},
};

// No row may carry code 0: FindRiskLevelCode answers 0 for a text it does not know.
constexpr Row RiskLevels[] = {
    {1, "КНУР", "Low-risk client"},
    {2, "КСУР", "Standard-risk client"},
    {3, "КПУР", "High-risk client"},
    {4, "КОУР", "Special-risk client"},
};

// Codes by text, with Windows-1251 bytes as keys. Find looks in `first` before `second`; a
// dictionary filled as one table leaves `second` empty.
struct Dictionary
{
    std::map<std::string, uint16_t> first;
    std::map<std::string, uint16_t> second;
};

// Each dictionary is empty until its Load function runs, and a look-up before that answers as for
// an unknown text. Neither Fill nor Find takes a lock, so a load has to be finished before other
// threads look anything up.
Dictionary g_securityTypes;
Dictionary g_securitySubTypes;
Dictionary g_settlementTypes;
Dictionary g_riskLevels;

// Converts by way of UTF-16. Look-ups compare bytes, so the text they are given must be in
// Windows-1251 as well.
std::string ToCp1251(const char* utf8)
{
    return Library::Utils::Utf16ToCp1251(Library::Utils::Utf8ToUtf16(utf8));
}

// Empties the tables and inserts the rows in order: Russian and English into their own tables, or both
// into the first when `oneTable`.
void Fill(Dictionary& dictionary, std::span<const Row> rows, bool oneTable)
{
    // A repeated load starts from nothing; without this, emplace would keep the entries of the
    // earlier load.
    dictionary.first.clear();
    dictionary.second.clear();
    for (const Row& row : rows)
    {
        // emplace leaves a key that is already there alone, so an earlier row wins over a later
        // one with the same text.
        dictionary.first.emplace(ToCp1251(row.russian), row.code);
        (oneTable ? dictionary.first : dictionary.second).emplace(ToCp1251(row.english), row.code);
    }
}

// Exact look-up: case and spaces matter. `counts` says whether a code is usable. An unusable code
// in the first table does not end the search, which goes on to the second; an unusable one there
// gives `outOfRange`, and a text in neither table gives `missing`. Callers name Result themselves,
// because their plain literals would make it int.
template <typename Counts, typename Result>
Result Find(const Dictionary& dictionary, const std::string& text, Counts counts, Result missing,
            Result outOfRange)
{
    if (const auto it = dictionary.first.find(text); it != dictionary.first.end() && counts(it->second))
        return static_cast<Result>(it->second);
    if (const auto it = dictionary.second.find(text); it != dictionary.second.end())
        return counts(it->second) ? static_cast<Result>(it->second) : outOfRange;
    return missing;
}

// 65535 is kept out because FindSettlementTypeCode uses it for "not found". 0 passes, as it is the
// real code of "Deliverable".
bool BelowLimit(uint16_t code)
{
    return code < 65535;
}

// Reads `count` decimal digits starting at `from`, with no checks: the caller must have run
// HasDateForm first. "2024" builds up as 2, 20, 202, 2024.
int Digits(const std::string& text, std::size_t from, std::size_t count)
{
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table directly; ParseDate tests that before
// calling.
int DaysInMonth(int year, int month)
{
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// "^[0-3][0-9][.][0-1][0-9][.][0-9]{4}$"
bool HasDateForm(const std::string& text)
{
    // The length is tested first, which makes every index used below valid.
    if (text.size() != 10 || text[2] != '.' || text[5] != '.')
        return false;
    // Only the form is checked here: "39.19.2024" passes and is turned down later by ParseDate's
    // range test.
    if (text[0] < '0' || text[0] > '3' || !IsDigit(text[1]) || text[3] < '0' || text[3] > '1' ||
        !IsDigit(text[4]))
        return false;
    for (std::size_t i = 6; i < 10; ++i)
        if (!IsDigit(text[i]))
            return false;
    return true;
}
} // namespace

void LoadSecurityTypeDictionary()
{
    Fill(g_securityTypes, SecurityTypes, false);
}

void LoadSecuritySubTypeDictionary()
{
    // Both languages share one table, so insertion order decides between equal texts across
    // languages too: a row's Russian text goes in before its English one.
    Fill(g_securitySubTypes, SecuritySubTypes, true);
}

void LoadSettlementTypeDictionary()
{
    Fill(g_settlementTypes, SettlementTypes, false);
}

void LoadRiskLevelDictionary()
{
    Fill(g_riskLevels, RiskLevels, false);
}

// An unknown or empty text gives 1, which is also the code of "Stocks"; the result alone does not
// tell the two apart.
uint16_t FindSecurityTypeCode(const std::string& text)
{
    return Find<decltype(&BelowLimit), uint16_t>(g_securityTypes, text, &BelowLimit, 1, 1);
}

// The code means something only together with the security type: "Common share" and "Government
// bond" both give 1, and so does an unknown text.
uint16_t FindSecuritySubTypeCode(const std::string& text)
{
    return Find<decltype(&BelowLimit), uint16_t>(g_securitySubTypes, text, &BelowLimit, 1, 1);
}

// "Not found" is 65535 here and not a small number, because both 0 and 1 are settlement codes.
uint16_t FindSettlementTypeCode(const std::string& text)
{
    return Find<decltype(&BelowLimit), uint16_t>(g_settlementTypes, text, &BelowLimit, 65535, 65535);
}

// 0 means that the text names no risk level; the known ones give 1 to 4.
int32_t FindRiskLevelCode(const std::string& text)
{
    const auto notZero = [](uint16_t code) { return code != 0; };
    return Find<decltype(notZero), int32_t>(g_riskLevels, text, notZero, 0, 0);
}

// Turns "dd.mm.yyyy" into the number yyyymmdd: "29.02.2024" gives 20240229, while "29.02.2023"
// fails because that February has 28 days. An empty text is accepted and leaves `date` at 0, so a
// caller that needs a date must test for 0 besides the result. On failure `date` is 0 as well.
bool ParseDate(const std::string& text, uint32_t& date)
{
    date = 0;
    if (text.empty())
        return true;
    if (!HasDateForm(text))
        return false;
    const int day = Digits(text, 0, 2);
    const int month = Digits(text, 3, 2);
    const int year = Digits(text, 6, 4);
    // The order matters: the month is proved to be 1 to 12 before DaysInMonth uses it as an index.
    if (year < 1601 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    // Local time lies within a day of UTC: a midnight before 1970 is never after the epoch and one from
    // 2 January 1970 on always is. Only 1 January 1970 depends on the zone and asks mktime, which reads
    // the zone's settings again at every call.
    if (year < 1970)
        return false;
    if (year == 1970 && month == 1 && day == 1)
    {
        // mktime counts years from 1900 and months from 0, and -1 lets it find out itself whether
        // summer time applies. Midnight three hours east of UTC is -10800 and is refused, as is 0
        // in UTC itself; five hours west it is 18000 and passes. mktime's error value, -1, is
        // refused too.
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_isdst = -1;
        if (std::mktime(&local) <= 0)
            return false;
    }
    // Year, month and day take separate decimal places, so these numbers sort as the dates do; the
    // largest, 99991231, fits easily.
    date = static_cast<uint32_t>(year * 10000 + month * 100 + day);
    return true;
}
} // namespace TS::Kestrin
