/*
 * Builds the transaction errors used in replies from the rows of ReplyErrors.def. That list is
 * included twice: first to make the table of statuses and of English and Russian formats, then to
 * define one named factory for each row. A factory calls a Make overload, which goes through
 * MakeError to look up the row, fill in both formats and set the status. The formats are converted
 * to Windows-1251 once, at first use, and ReplyText later joins text, numbers and detail for one
 * language.
 */
#include "Vesk/TransactError.h"

#include "foundation/Utils/CodePage.h"

#include <array>
#include <cstdio>
#include <string>

namespace TS::Exception
{
namespace
{
constexpr uint16_t Default = CExTransact::DefaultStatus;

struct SourceRow
{
    const char* name;
    uint16_t status;
    const char* english;
    const char* russian; // UTF-8
};

// The rows are indexed by the numeric value of ReplyError, so their order must stay in step with
// the enumerators.
constexpr SourceRow Rows[] = {
#define REPLY_ERROR(name, status, params, args, english, russian) {#name, status, english, russian},
#include "Vesk/ReplyErrors.def"
};

// The texts in Windows-1251, converted once.
struct LoadedRow
{
    std::string english;
    std::string russian;
};

const std::array<LoadedRow, std::size(Rows)>& Loaded()
{
    // The initialiser of a local static runs once even when several threads arrive together; later
    // calls share the same strings.
    static const auto rows = []
    {
        std::array<LoadedRow, std::size(Rows)> loaded;
        for (std::size_t i = 0; i < std::size(Rows); ++i)
            loaded[i] = LoadedRow{Library::Utils::Utf8ToCp1251(Rows[i].english),
                                  Library::Utils::Utf8ToCp1251(Rows[i].russian)};
        return loaded;
    }();
    return rows;
}

// The format with the arguments, cut to the error's text limit.
template <typename... A> std::string Format(const std::string& format, A... args)
{
    // Without arguments the text does not pass through snprintf, so a percent sign in it stays as
    // written.
    if constexpr (sizeof...(A) == 0)
        return format.substr(0, CExTransact::TextLimit);
    else
    {
        char buffer[CExTransact::TextLimit + 1];
        // snprintf returns the length the full text would have had, which can be more than the
        // buffer holds; the minimum below keeps the string within what was written. A negative
        // result is a formatting error and gives an empty text.
        const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), args...);
        if (n < 0)
            return {};
        return std::string(buffer,
                           std::min<std::size_t>(static_cast<std::size_t>(n), CExTransact::TextLimit));
    }
}

// The same arguments fill the English and the Russian format, so both must use the same
// conversions in the same order, matching the types passed to Make. The formats are run-time
// strings, so the compiler cannot check this.
template <typename... A> CExTransact MakeError(ReplyError kind, A... args)
{
    const ReplyErrorRow row = FindReplyError(kind);
    CExTransact error(
        Library::Utils::CMultiLangString(Format(row.english, args...), Format(row.russian, args...)), 4, 0);
    error.status = row.status;
    return error;
}
} // namespace

ReplyErrorRow FindReplyError(ReplyError kind)
{
    const auto i = static_cast<std::size_t>(kind);
    // A value beyond the table falls back to row 0 instead of reading past its end; the texts
    // below use the same rule, so status and texts come from one row.
    const SourceRow& row = Rows[i < std::size(Rows) ? i : 0];
    const LoadedRow& texts = Loaded()[i < std::size(Rows) ? i : 0];
    return ReplyErrorRow{row.name, row.status, texts.english, texts.russian};
}

std::size_t ReplyErrorCount()
{
    return std::size(Rows);
}

CExTransact::CExTransact(Library::Utils::CMultiLangString text, uint16_t source, uint32_t code)
    : text(std::move(text)), source(source), code(code), time(Library::Utils::CDateTime::Now())
{
}

const char* CExTransact::what() const noexcept
{
    return text.GetCStr(Library::Lang::English);
}

// With the text Rejected, textNumber 5, detailNumber 7 and the detail "no limit" meant for the
// reply, the result is: Rejected[5]. [GW][7] "no limit". A number of 0 is left out together with
// its brackets.
std::string CExTransact::ReplyText(Library::Lang lang) const
{
    std::string s = text.Has(lang) ? text.Get(lang) : std::string();
    if (textNumber > 0)
        s += "[" + std::to_string(textNumber) + "]";
    if (detailInReply && !detail.empty())
    {
        s += ". [GW]";
        if (detailNumber > 0)
            s += "[" + std::to_string(detailNumber) + "]";
        s += " \"" + detail + "\"";
    }
    // A text that already ends in a full stop gets no second one, and an empty result stays empty.
    if (!s.empty() && s.back() != '.')
        s += '.';
    return s;
}

CExTransact CExTransact::Make(ReplyError kind)
{
    return MakeError(kind);
}

CExTransact CExTransact::Make(ReplyError kind, uint32_t a)
{
    return MakeError(kind, a);
}

CExTransact CExTransact::Make(ReplyError kind, const char* a)
{
    return MakeError(kind, a);
}

CExTransact CExTransact::Make(ReplyError kind, const char* a, const char* b)
{
    return MakeError(kind, a, b);
}

CExTransact CExTransact::Make(ReplyError kind, std::size_t a, std::size_t b)
{
    return MakeError(kind, a, b);
}

CExTransact CExTransact::Make(ReplyError kind, const Library::Utils::CMultiLangString& reason)
{
    CExTransact error = MakeError(kind);
    // The reason is added after formatting, so percent signs in it are not read as conversions and
    // the cut to TextLimit does not apply to it.
    error.text += reason;
    return error;
}

// Parameters and arguments stand in parentheses in the list so that their commas do not split the
// macro's own arguments. This macro strips them from the arguments, which must therefore bring
// their leading comma: (, a) becomes Make(ReplyError::name , a), and () passes the kind alone.
#define REPLY_UNPAREN(...) __VA_ARGS__
#define REPLY_ERROR(name, status, params, args, english, russian)                                            \
    CExTransact CExTransact::name params                                                                     \
    {                                                                                                        \
        return Make(ReplyError::name REPLY_UNPAREN args);                                                    \
    }
#include "Vesk/ReplyErrors.def"
#undef REPLY_UNPAREN
} // namespace TS::Exception
