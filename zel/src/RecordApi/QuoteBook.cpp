// The quote book: a header and one growing line array, sent as the header and then pieces of 10 lines.

#include <algorithm>
#include <vector>

#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

// A book is filled in a fixed order: the line count first, which sizes the array, then the lines
// by index, as a setter for a line that does not exist does nothing. Sending copies the lines into
// pieces and leaves the book unchanged, so it can be sent again. The header's count and the
// array's size are set together and must stay equal.
struct sQuoteBookEx3
{
    ZELF_QOUTE_BOOK_HEADER header{};
    std::vector<ZELF_QOUTE_BOOK_LINE_EX3> lines;
};

namespace
{
constexpr uint32_t PIECE_LINES = 10;
constexpr uint32_t MOST_LINES = 0xFFFF; // the header counts lines in 16 bits
static_assert(sizeof(ZELF_QUOTE_BOOK_EX3::book_lines) / sizeof(ZELF_QOUTE_BOOK_LINE_EX3) == PIECE_LINES);

// Line [index] of the book, or null when it has no such line.
ZELF_QOUTE_BOOK_LINE_EX3* Line(sQuoteBookEx3* record, uint32_t index)
{
    // The pointer is good until the line count changes or the book is zeroed, since either can
    // move or drop the lines.
    return index < record->lines.size() ? &record->lines[index] : nullptr;
}

// T and V are deduced separately, so the member's type and the setter's argument type may differ
// and the assignment converts. An index past the end is ignored without a sign to the caller.
template <typename T, typename V>
void SetLine(sQuoteBookEx3* record, uint32_t index, T ZELF_QOUTE_BOOK_LINE_EX3::*member, V value)
{
    if (ZELF_QOUTE_BOOK_LINE_EX3* line = Line(record, index))
        line->*member = value;
}

// Keeps the first failure; later messages are still sent.
void Keep(uint32_t& result, uint32_t sent)
{
    // With results 0, 7, 0, 9 the caller gets 7.
    if (result == ZEL_OK)
        result = sent;
}

// Sends the book under the held locks; the first failed send's result, or 0.
uint32_t SendBook(cTCPEntryPoint& entry, const sQuoteBookEx3& book)
{
    // The smaller of the two counts bounds the copying below, so it cannot run past the stored
    // lines.
    const uint32_t count =
        std::min<uint32_t>(book.header.numqbooks, static_cast<uint32_t>(book.lines.size()));
    entry.log("~~~~~~~~~~ start of qoute book ~~~~~~~~~");
    entry.log("%s %s %d", book.header.class_code, book.header.sec_code, book.header.numqbooks);
    uint32_t result = entry.sendmsg(N_ZELF_QUOTEBOOKB_MAGIC, &book.header, true);
    // The first piece starts from 1, each later one from 2, which is set at the end of the loop
    // body.
    uint16_t flags = 1;
    // A count of 0 skips the loop and just the header goes out. The count is at most 65535, so
    // start + PIECE_LINES cannot overflow.
    for (uint32_t start = 0; start < count; start += PIECE_LINES)
    {
        const uint32_t end = start + PIECE_LINES;
        if (end > count)
            flags += 4;
        // A fresh zeroed piece each time, so the unused places of a short one carry no lines from
        // the piece before.
        ZELF_QUOTE_BOOK_EX3 piece{};
        piece.book_flags = flags;
        // 23 lines give pieces of 10, 10 and 3.
        piece.book_lines_count = static_cast<int16_t>(std::min(end, count) - start);
        std::copy(book.lines.begin() + start, book.lines.begin() + start + piece.book_lines_count,
                  piece.book_lines);
        entry.log("~~~~~~~~~~ qoute book %d ~~~~~~~~~", piece.book_lines_count);
        Keep(result, entry.sendmsg(N_ZELF_QUOTEBOOK_EX3_MAGIC, &piece, true));
        flags = 2;
    }
    entry.log("~~~~~~~~~~ end of qoute book ~~~~~~~~~");
    return result;
}
} // namespace

extern "C"
{

    ZEL_API sQuoteBookEx3* new_sQuoteBookEx3()
    {
        // The header's initialiser zeroes it here, so a new book is empty and ready without a call
        // to zero_sQuoteBookEx3.
        return new sQuoteBookEx3;
    }

    ZEL_API void zero_sQuoteBookEx3(sQuoteBookEx3* record)
    {
        record->header = ZELF_QOUTE_BOOK_HEADER{};
        // With no lines left, line setters do nothing until the count is set again.
        record->lines.clear();
    }

    ZEL_API void delete_sQuoteBookEx3(sQuoteBookEx3* record)
    {
        delete record;
    }

    ZEL_API void set_sQuoteBookEx3_class_code(sQuoteBookEx3* record, const char* text)
    {
        ::zel::recordapi::CopyText(record->header.class_code, text);
    }

    ZEL_API void set_sQuoteBookEx3_sec_code(sQuoteBookEx3* record, const char* text)
    {
        ::zel::recordapi::CopyText(record->header.sec_code, text);
    }

    ZEL_API void set_sQuoteBookEx3_book_lines_count(sQuoteBookEx3* record, uint32_t count)
    {
        // A count that the 16-bit header field cannot hold is refused whole; the header and the
        // lines keep their former state.
        if (count > MOST_LINES)
            return;
        record->header.numqbooks = static_cast<uint16_t>(count);
        record->lines.resize(count, ZELF_QOUTE_BOOK_LINE_EX3{});
    }

    // The numeric line setters: one row per line field (name, type).
#define ZEL_QUOTE_LINE_SETTERS(X)                                                                            \
    X(buysell, uint16_t)                                                                                     \
    X(repoterm, int16_t)                                                                                     \
    X(discount, int32_t)                                                                                     \
    X(price, int64_t)                                                                                        \
    X(qty, int64_t)                                                                                          \
    X(price2, int64_t)                                                                                       \
    X(repo_rate, int64_t)                                                                                    \
    X(quote_num, uint64_t)                                                                                   \
    X(repovalue, double)
// The row's type is the argument type of the exported function; the member is chosen by its
// address, so a misspelt field does not build.
#define ZEL_QUOTE_LINE_SETTER(field, type)                                                                   \
    ZEL_API void set_sQuoteBookEx3_##field(sQuoteBookEx3* record, uint32_t index, type value)                \
    {                                                                                                        \
        SetLine(record, index, &ZELF_QOUTE_BOOK_LINE_EX3::field, value);                                     \
    }
    ZEL_QUOTE_LINE_SETTERS(ZEL_QUOTE_LINE_SETTER)
#undef ZEL_QUOTE_LINE_SETTER
#undef ZEL_QUOTE_LINE_SETTERS

    ZEL_API void set_sQuoteBookEx3_firmid(sQuoteBookEx3* record, uint32_t index, const char* text)
    {
        if (ZELF_QOUTE_BOOK_LINE_EX3* line = Line(record, index))
            ::zel::recordapi::CopyText(line->firmid, text);
    }

    ZEL_API void set_sQuoteBookEx3_settle_code(sQuoteBookEx3* record, uint32_t index, const char* text)
    {
        if (ZELF_QOUTE_BOOK_LINE_EX3* line = Line(record, index))
            ::zel::recordapi::CopyText(line->settle_code, text);
    }

    ZEL_API uint32_t send_sQuoteBookEx3(uint32_t handle, const sQuoteBookEx3* record)
    {
        // The lambda borrows the caller's record without copying it, so the book must not be
        // changed or deleted by another thread during the call.
        return zel::recordapi::WithOpenSlot(handle,
                                            [&](cTCPEntryPoint& entry) { return SendBook(entry, *record); });
    }

} // extern "C"
