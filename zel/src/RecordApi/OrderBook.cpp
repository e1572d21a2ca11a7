// The order book: a header and two growing line arrays, sent as the header and then pieces of 48 lines.

#include <cmath>
#include <limits>

#include "RecordApi/LineArray.h"
#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

using zel::recordapi::LineArray;

// The header's numbids and numoffers mirror the lengths of the two arrays. Change the lengths
// through the Resize helper below, which updates both; SendBook walks the arrays but sends the
// counts from the header.
struct sOrderBookEx4
{
    ZELF_ORDER_BOOK_HEADER_EX header; // left as allocated until zero_sOrderBookEx4
    LineArray<ZELF_BOOK_LINE_EX3> bids;
    LineArray<ZELF_BOOK_LINE_EX3> offers;
};

namespace
{
using Lines = LineArray<ZELF_BOOK_LINE_EX3>;
constexpr uint16_t PIECE_LINES = 48;
// SendBook fills book_lines up to PIECE_LINES before sending, so a smaller wire array would be
// overrun.
static_assert(sizeof(ZELF_ORDER_BOOK_EX3::book_lines) / sizeof(ZELF_BOOK_LINE_EX3) == PIECE_LINES);

// A line added by growing an array: all zero but repovalue, a quiet NaN.
ZELF_BOOK_LINE_EX3 FreshLine()
{
    ZELF_BOOK_LINE_EX3 line{};
    line.repovalue = std::numeric_limits<double>::quiet_NaN();
    return line;
}

// Returns the address of the first line, which the line setters take. Growing past the capacity
// moves the storage, so pointers from an earlier call must be dropped; existing lines keep their
// values. The address is non-null even for 0 lines.
ZELF_BOOK_LINE_EX3* Resize(Lines& lines, uint16_t& count, uint16_t wanted)
{
    lines.Resize(wanted, FreshLine());
    count = static_cast<uint16_t>(lines.size());
    return lines.data();
}

// Stores through the setter's member when the array has line [index]: the index, else 0xFFFF.
template <typename T>
uint16_t SetLine(ZELF_BOOK_LINE_EX3* lines, uint16_t index, T ZELF_BOOK_LINE_EX3::*member, T value)
{
    // The array's length is read from just in front of the first line, so the pointer must be the
    // current one returned by the numbids or numoffers setter, not the address of a later line.
    // Counts are 16-bit, so the highest index is 65534 and 0xFFFF cannot be mistaken for a stored
    // line.
    ZELF_BOOK_LINE_EX3* line = Lines::At(lines, index);
    if (line == nullptr)
        return 0xFFFF;
    line->*member = value;
    return index;
}

// Sends the book under the held locks: 0, or 3 at the first failed message.
uint32_t SendBook(cTCPEntryPoint& entry, const sOrderBookEx4& book)
{
    entry.log("order_book_ex4");
    if (entry.sendmsg(N_ZELF_BOOKB_MAGIC_EX2, &book.header, true) != 0)
        return ZEL_NETWORK_FAILED;
    ZELF_ORDER_BOOK_EX3 piece{};
    bool first = true;
    uint16_t held = 0;
    // Bids and offers run through the same piece without a break, so one piece may hold both. With
    // 30 bids and 40 offers, the first piece takes 30 bids and 18 offers with flags 1, and the
    // last takes 22 offers with flags 0.
    for (const Lines* side : {&book.bids, &book.offers})
        for (uint32_t i = 0; i < side->size(); ++i)
        {
            piece.book_lines[held++] = side->data()[i];
            if (held < PIECE_LINES)
                continue;
            piece.book_flags = first ? 1 : 2;
            piece.book_lines_count = PIECE_LINES;
            if (entry.sendmsg(N_ZELF_BOOK_MAGIC_EX3, &piece, true) != 0)
                return ZEL_NETWORK_FAILED;
            // Cleared after a full send so that a shorter last piece carries zeros, not old lines,
            // beyond its count.
            piece = ZELF_ORDER_BOOK_EX3{};
            first = false;
            held = 0;
        }
    // A total that is a multiple of 48, zero included, leaves nothing held, and no further piece
    // follows.
    if (held > 0)
    {
        // first is still true only if no full piece went out, so 5 marks a book of 1 to 47 lines
        // sent in one piece.
        piece.book_flags = first ? 5 : 0;
        piece.book_lines_count = static_cast<int16_t>(held);
        if (entry.sendmsg(N_ZELF_BOOK_MAGIC_EX3, &piece, true) != 0)
            return ZEL_NETWORK_FAILED;
    }
    return ZEL_OK;
}
} // namespace

extern "C"
{

    ZEL_API sOrderBookEx4* new_sOrderBookEx4()
    {
        // Both arrays are constructed empty and usable, but the header is not set: call
        // zero_sOrderBookEx4 before filling or sending the book.
        void* memory = ::operator new(sizeof(sOrderBookEx4));
        // The header is a plain image: default-initialising leaves its bytes as allocated.
        return new (memory) sOrderBookEx4;
    }

    ZEL_API void zero_sOrderBookEx4(sOrderBookEx4* record)
    {
        record->header = ZELF_ORDER_BOOK_HEADER_EX{};
        // Shrinking to 0 keeps the storage for the next fill. Line pointers handed out earlier
        // then have each index refused until the array grows again.
        record->bids.Resize(0, FreshLine());
        record->offers.Resize(0, FreshLine());
    }

    ZEL_API void delete_sOrderBookEx4(sOrderBookEx4* record)
    {
        // Frees the line storage too, so line pointers from this book must not be used afterwards.
        delete record;
    }

    ZEL_API void set_sOrderBookEx4_class_code(sOrderBookEx4* record, const char* text)
    {
        ::zel::recordapi::CopyText(record->header.class_code, text);
    }

    ZEL_API void set_sOrderBookEx4_sec_code(sOrderBookEx4* record, const char* text)
    {
        ::zel::recordapi::CopyText(record->header.sec_code, text);
    }

    ZEL_API void set_sOrderBookEx4_market_buy(sOrderBookEx4* record, int64_t value)
    {
        record->header.market_buy = value;
    }

    ZEL_API void set_sOrderBookEx4_market_sell(sOrderBookEx4* record, int64_t value)
    {
        record->header.market_sell = value;
    }

    ZEL_API ZELF_BOOK_LINE_EX3* set_sOrderBookEx4_numbids(sOrderBookEx4* record, uint16_t count)
    {
        return Resize(record->bids, record->header.numbids, count);
    }

    ZEL_API ZELF_BOOK_LINE_EX3* set_sOrderBookEx4_numoffers(sOrderBookEx4* record, uint16_t count)
    {
        return Resize(record->offers, record->header.numoffers, count);
    }

    ZEL_API uint16_t set_sOrderBookEx4_Line_price(ZELF_BOOK_LINE_EX3* lines, uint16_t index, int64_t value)
    {
        return SetLine(lines, index, &ZELF_BOOK_LINE_EX3::price, value);
    }

    ZEL_API uint16_t set_sOrderBookEx4_Line_depth(ZELF_BOOK_LINE_EX3* lines, uint16_t index, int64_t value)
    {
        return SetLine(lines, index, &ZELF_BOOK_LINE_EX3::depth, value);
    }

    ZEL_API uint16_t set_sOrderBookEx4_Line_yield(ZELF_BOOK_LINE_EX3* lines, uint16_t index, int32_t value)
    {
        return SetLine(lines, index, &ZELF_BOOK_LINE_EX3::yield, value);
    }

    ZEL_API uint16_t set_sOrderBookEx4_Line_z_spread(ZELF_BOOK_LINE_EX3* lines, uint16_t index, int32_t value)
    {
        return SetLine(lines, index, &ZELF_BOOK_LINE_EX3::z_spread, value);
    }

    ZEL_API uint16_t set_sOrderBookEx4_Line_calloption_yield(ZELF_BOOK_LINE_EX3* lines, uint16_t index,
                                                             int32_t value)
    {
        return SetLine(lines, index, &ZELF_BOOK_LINE_EX3::calloption_yield, value);
    }

    ZEL_API uint16_t set_sOrderBookEx4_Line_calloption_z_spread(ZELF_BOOK_LINE_EX3* lines, uint16_t index,
                                                                int32_t value)
    {
        return SetLine(lines, index, &ZELF_BOOK_LINE_EX3::calloption_z_spread, value);
    }

    ZEL_API uint16_t set_sOrderBookEx4_Line_repovalue(ZELF_BOOK_LINE_EX3* lines, uint16_t index, double value)
    {
        // A line whose repovalue is not set here keeps the NaN from FreshLine, which tells it
        // apart from a real zero.
        return SetLine(lines, index, &ZELF_BOOK_LINE_EX3::repovalue, value);
    }

    ZEL_API uint32_t send_sOrderBookEx4(uint32_t handle, const sOrderBookEx4* record)
    {
        // The book is read in place while it is sent, so it must not be resized or deleted during
        // the call.
        return zel::recordapi::WithOpenSlot(handle,
                                            [&](cTCPEntryPoint& entry) { return SendBook(entry, *record); });
    }

} // extern "C"
