// News: the record with its body and extended information, its sender, the older sender from a caller
// block and the announcement of the news protocol.

#include <algorithm>
#include <cstring>
#include <vector>

#include "RecordApi/BodySplit.h"
#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

// Owns its body and extended information as vectors, so callers can release their buffers after
// the setters return. The member initialisers make a new or reset record zero and empty.
// extended_info_size is a separate number sent in the header; the extended-information setter
// keeps it equal to the vector's length.
struct sNewsEx
{
    char news_agency_code[13] = {};
    int32_t news_flags = 0;
    int32_t news_time = 0;
    int32_t news_date = 0;
    uint32_t news_number = 0;
    char news_title[129] = {};
    int32_t extended_info_size = 0;
    std::vector<uint8_t> body;
    std::vector<uint8_t> extended_info;
};

namespace zel::recordapi
{
namespace
{
constexpr size_t HEADER_BODY = sizeof(ZELF_NEWS_HEADER::news_body);
constexpr size_t BODY_PIECE = 700;
constexpr size_t EXTENDED_PIECE = 900;
// The continuation starts at byte HEADER_BODY, so both header types must hold exactly that many
// bytes. A different size in one of them would repeat or drop bytes between the header and the
// first continuation piece, and the build stops here instead.
static_assert(HEADER_BODY == BODY_PIECE && sizeof(ZELF_NEWS_HEADER_EX::news_body) == HEADER_BODY);

// The header's part of the body: all of it (flags 5) or its first 700 bytes (flags 1).
template <typename Header>
void FillHeaderBody(Header& header, const uint8_t* body, size_t length, bool asText)
{
    // For a body of 1500 bytes n is 700 and the flags are PART_FIRST alone, leaving 800 bytes for
    // SendContinuation, which go as 700 and 100. A body of exactly 700 bytes, or an empty one, is
    // marked first and last together.
    const size_t n = std::min(length, HEADER_BODY);
    header.news_body_flags =
        static_cast<int16_t>(length <= HEADER_BODY ? PART_FIRST + PART_LAST : PART_FIRST);
    // The count is n even when a text copy stops earlier at a NUL. It is at most 700, so the
    // narrowing to int16_t loses nothing.
    header.news_body_count = static_cast<int16_t>(n);
    // Copied as text, the part ends at the body's first NUL; the rest stays zero.
    const size_t copied = asText ? strnlen(reinterpret_cast<const char*>(body), n) : n;
    // The header was zeroed by the caller, which is what makes the bytes after a short copy zero.
    std::copy_n(body, copied, header.news_body);
}

// A template because the two header types are unrelated structs that share these member names.
template <typename Header> void FillHeaderTexts(Header& header, const char* agency, const char* title)
{
    CopyText(header.news_agency_code, agency);
    CopyText(header.news_title, title);
}

uint32_t SendHeaderEx(cTCPEntryPoint& entry, const sNewsEx& news)
{
    ZELF_NEWS_HEADER_EX header{};
    FillHeaderTexts(header, news.news_agency_code, news.news_title);
    header.news_flags = news.news_flags;
    header.news_time = news.news_time;
    header.news_date = news.news_date;
    header.news_number = news.news_number;
    // Passing false copies raw bytes, so a NUL inside the body does not cut the header's part
    // short.
    FillHeaderBody(header, news.body.data(), news.body.size(), false);
    header.extended_info_size = news.extended_info_size;
    return entry.sendmsg(N_ZELF_NEWS_HEADER_EX, &header, true);
}

// Continuation pieces of the body bytes from 700 on: flags 2, the last 6.
uint32_t SendContinuation(cTCPEntryPoint& entry, const uint8_t* body, size_t length)
{
    // Without this test a short body would make the unsigned subtraction below wrap to a huge
    // length and read beyond the buffer.
    if (length <= HEADER_BODY)
        return 0;
    // The lambda ignores its first argument because the header already carried the first part:
    // even the first piece sent here is a later one.
    return SendPieces(entry, N_ZELF_NEWS_BODY, body + HEADER_BODY, length - HEADER_BODY, BODY_PIECE,
                      [](bool, bool last)
                      { return static_cast<uint16_t>(PART_LATER + (last ? PART_LAST : 0)); });
}
} // namespace

// The body beyond its first 700 bytes as continuation pieces.
uint32_t SendNewsBody(const sNewsEx& news, cTCPEntryPoint& entry)
{
    return SendContinuation(entry, news.body.data(), news.body.size());
}

// Bytes as extended-information pieces of 900: flags 1, 2 on later ones, 4 instead on the last.
uint32_t SendNewsExtendedinfo(const std::vector<uint8_t>& bytes, cTCPEntryPoint& entry)
{
    // For 2000 bytes the pieces are 900, 900 and 200 long, with flags 1, 2 and 4.
    return SendPieces(entry, N_ZELF_NEWS_EXTENDED_INFO, bytes.data(), bytes.size(), EXTENDED_PIECE,
                      FirstLaterLast);
}
} // namespace zel::recordapi

using namespace zel::recordapi;

extern "C"
{

    ZEL_API sNewsEx* new_sNewsEx()
    {
        // The caller owns the record and must hand it back to delete_new_sNewsEx, since its
        // vectors need their destructors run.
        return new sNewsEx;
    }

    // Resets the record in place, so the caller's pointer stays valid while both byte arrays are
    // emptied.
    ZEL_API void zero_new_sNewsEx(sNewsEx* news)
    {
        *news = sNewsEx{};
    }

    ZEL_API void delete_new_sNewsEx(sNewsEx* news)
    {
        delete news;
    }

    ZEL_API void set_sNewsEx_news_agency_code(sNewsEx* news, const char* text)
    {
        CopyText(news->news_agency_code, text);
    }
    ZEL_API void set_sNewsEx_news_title(sNewsEx* news, const char* text)
    {
        CopyText(news->news_title, text);
    }
    ZEL_API void set_sNewsEx_news_flags(sNewsEx* news, int32_t value)
    {
        news->news_flags = value;
    }
    ZEL_API void set_sNewsEx_news_time(sNewsEx* news, int32_t value)
    {
        news->news_time = value;
    }
    ZEL_API void set_sNewsEx_news_date(sNewsEx* news, int32_t value)
    {
        news->news_date = value;
    }
    ZEL_API void set_sNewsEx_news_number(sNewsEx* news, uint32_t value)
    {
        news->news_number = value;
    }

    ZEL_API void set_sNewsEx_body(sNewsEx* news, const uint8_t* bytes, uint32_t length)
    {
        // Length 0 is handled apart so that bytes may then be null; otherwise it must point to
        // length readable bytes outside this vector.
        if (length == 0)
            news->body.clear();
        else
            news->body.assign(bytes, bytes + length);
    }

    ZEL_API void set_sNewsEx_extended_info(sNewsEx* news, const uint8_t* bytes, uint32_t length)
    {
        if (length == 0)
            news->extended_info.clear();
        else
            news->extended_info.assign(bytes, bytes + length);
        // Kept in step with the vector here, because SendHeaderEx announces this number before the
        // pieces themselves follow.
        news->extended_info_size = static_cast<int32_t>(length);
    }

    ZEL_API uint32_t zel_init_news(uint32_t handle)
    {
        return WithOpenSlot(handle, [](cTCPEntryPoint& entry)
                            { return entry.sendmsg(N_ZELF_NEWS_PROTOCOL, nullptr, true); });
    }

    ZEL_API uint32_t send_news_ex(uint32_t handle, const sNewsEx* news)
    {
        // One hold of the slot covers the header, the body's continuation and the extended
        // information, in that order. The first failure ends the sequence, and messages already
        // sent are not withdrawn.
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry)
                            {
                                if (const uint32_t result = SendHeaderEx(entry, *news); result != ZEL_OK)
                                    return result;
                                if (const uint32_t result = SendNewsBody(*news, entry); result != ZEL_OK)
                                    return result;
                                return SendNewsExtendedinfo(news->extended_info, entry);
                            });
    }

    ZEL_API uint32_t send_news(uint32_t handle, const sNewsBlock* news)
    {
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry)
                            {
                                // A null body counts as empty whatever body_length says. The
                                // header is then flagged first and last, and SendContinuation
                                // returns before doing arithmetic on the pointer.
                                const size_t length = news->body == nullptr ? 0 : news->body_length;
                                ZELF_NEWS_HEADER header{};
                                FillHeaderTexts(header, news->news_agency_code, news->news_title);
                                header.news_flags = news->news_flags;
                                header.news_time = news->news_time;
                                header.news_date = news->news_date;
                                header.news_number = news->news_number;
                                // Here the header's part is copied as text, while the continuation
                                // below takes raw bytes from offset 700.
                                FillHeaderBody(header, news->body, length, true);
                                if (const uint32_t result = entry.sendmsg(N_ZELF_NEWS_HEADER, &header, true);
                                    result != ZEL_OK)
                                    return result;
                                return SendContinuation(entry, news->body, length);
                            });
    }

} // extern "C"
