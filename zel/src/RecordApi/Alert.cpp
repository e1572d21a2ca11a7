// Alerts: the record with its header, body, user ids, class codes and permitted tags, its sender, and
// the older sender from a caller block.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "RecordApi/BodySplit.h"
#include "RecordApi/PermittedTagList.h"
#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

using ClassCode = std::array<char, 13>;

// The header comes first: the exported reader of send_type reads the record's first word.
struct sAlertEx6
{
    // The header's user_id and class_code are filled from the front of the lists below when the
    // alert is sent.
    ZELF_ALERT_HEADER_EX4 header; // not cleared by new_sAlertEx6
    std::vector<uint8_t> body;
    // The front id travels in the header and the others in separate list messages; class_codes is
    // split the same way.
    std::vector<uint32_t> user_ids;
    std::vector<ClassCode> class_codes;
    zel::recordapi::PermittedTagList tags{N_ZELF_ALERT_PERMITTED_TAG_LIST};
};

namespace zel::recordapi
{
namespace
{
// Must not exceed VBUFFER_BYTES: PieceAt would cut the piece to the buffer while the offset still
// advanced by the full size, leaving bytes out.
constexpr size_t BODY_PIECE = 900;
// The capacities are taken from the wire arrays themselves, so the limits in the setters follow a
// change of layout.
constexpr uint32_t PERMS_CAPACITY = sizeof(ZELF_ALERT_HEADER_EX4::perms_array) / sizeof(uint32_t);
constexpr uint32_t DATA_ID_CAPACITY = sizeof(ZELF_ALERT_HEADER_EX4::data_id);
constexpr size_t USER_IDS_PER_LIST = sizeof(ZELF_ALERT_EXTENDED_USER_ID_LIST::list) / sizeof(int32_t);
// One byte is held back for the NUL after the text.
constexpr size_t CLASS_TEXT_CHARACTERS = sizeof(ZELF_ALERT_EXTENDED_CLASS_CODE_LIST::list) - 1;
constexpr uint32_t CONNECTION_TYPE = 2;

// Keeps at most 12 characters. The array starts zeroed, so the code ends in a NUL however long the
// text was.
ClassCode MakeClassCode(const char* text, size_t length)
{
    ClassCode code{};
    std::memcpy(code.data(), text, std::min(length, code.size() - 1));
    return code;
}

// User ids from the second on, in lists of 225.
uint32_t SendUserIds(cTCPEntryPoint& entry, const std::vector<uint32_t>& ids, bool flush)
{
    // Starts empty; list_count serves both as the wire count and as the index of the next free
    // place.
    ZELF_ALERT_EXTENDED_USER_ID_LIST list{};
    for (size_t i = 1; i < ids.size(); ++i)
    {
        list.list[list.list_count++] = static_cast<int32_t>(ids[i]);
        const bool full = static_cast<size_t>(list.list_count) == USER_IDS_PER_LIST;
        // A list goes out when it is full or when the ids end. With 451 ids, 450 remain after the
        // first and make exactly two lists; the last id meets both conditions at once, so no empty
        // third list follows.
        if (full || i + 1 == ids.size())
        {
            if (const uint32_t result = entry.sendmsg(N_ZELF_ALERT_EXTENDED_USER_ID_LIST, &list, flush);
                result != 0)
                return result;
            // Resets the count and wipes the old ids, so that a shorter last list carries nothing
            // from the one before.
            list = ZELF_ALERT_EXTENDED_USER_ID_LIST{};
        }
    }
    return 0;
}

// Class codes from the second on, as texts "|code|code|" of at most 900 characters.
uint32_t SendClassCodes(cTCPEntryPoint& entry, const std::vector<ClassCode>& codes, bool bodyEmpty)
{
    // The text always holds the opening bar, and each code adds itself and its closing bar.
    std::string text = "|";
    auto send = [&](bool flush)
    {
        ZELF_ALERT_EXTENDED_CLASS_CODE_LIST list{};
        // The text never exceeds CLASS_TEXT_CHARACTERS, so the zeroed list keeps a NUL behind it.
        std::memcpy(list.list, text.data(), text.size());
        return entry.sendmsg(N_ZELF_ALERT_EXTENDED_CLASS_CODE_LIST, &list, flush);
    };
    for (size_t i = 1; i < codes.size(); ++i)
    {
        const std::string code(codes[i].data(), strnlen(codes[i].data(), codes[i].size()));
        // An empty code would put two bars side by side.
        if (code.empty())
            continue;
        // The extra 1 is the closing bar. Codes of 12 characters take 13 each: 69 of them make 1 +
        // 897 = 898, and a 70th would need 911, over the limit of 900, so the text is sent first.
        if (text.size() + code.size() + 1 > CLASS_TEXT_CHARACTERS)
        {
            if (const uint32_t result = send(bodyEmpty && i + 1 == codes.size()); result != 0)
                return result;
            text.assign(1, '|'); // not = "|": g++ 12 warns wrongly of overlap there at -O2
        }
        text += code + "|";
    }
    // A lone bar means no code is waiting, as with a single class code or only empty ones after
    // the first; then nothing is sent.
    return text.size() > 1 ? send(bodyEmpty) : 0;
}

// Sends the header, the further user ids, the further class codes, the tags and then the body,
// stopping at the first failure and answering it. The header and the user id lists ask for a flush
// only when there is no body, because the body pieces flush themselves.
uint32_t SendAlert(cTCPEntryPoint& entry, const sAlertEx6& alert)
{
    entry.log("send_alert_ex5");
    const bool bodyEmpty = alert.body.empty();
    if (const uint32_t result = entry.sendmsg(N_ZELF_ALERT_MAGIC_HEADER_EX4, &alert.header, bodyEmpty);
        result != 0)
        return result;
    if (const uint32_t result = SendUserIds(entry, alert.user_ids, bodyEmpty); result != 0)
        return result;
    if (const uint32_t result = SendClassCodes(entry, alert.class_codes, bodyEmpty); result != 0)
        return result;
    if (alert.tags.size() != 0)
        if (const uint32_t result = alert.tags.send(entry, true); result != 0)
            return result;
    // An empty body sends no piece at all.
    return SendPieces(entry, N_ZELF_ALERT_MAGIC_BODY, alert.body.data(), alert.body.size(), BODY_PIECE,
                      FirstLaterLast);
}
} // namespace

// The body of the older alert: flag 1 on the first piece, 0 on later ones, 4 added on the last. A
// piece that fails before the last is sent again closed (4 added), so the server ends the body; the
// first failure is what the caller learns.
uint32_t send_alert_body(const sAlert& alert, cTCPEntryPoint& entry)
{
    const uint8_t* bytes = alert.body;
    // A null body counts as empty whatever body_size says.
    const size_t length = bytes == nullptr ? 0 : alert.body_size;
    for (size_t offset = 0; offset < length; offset += BODY_PIECE)
    {
        const bool last = offset + BODY_PIECE >= length;
        // 2000 bytes go as pieces of 900, 900 and 200 with flags 1, 0 and 4. A body that fits one
        // piece is both first and last and gets 5.
        const uint16_t flag = static_cast<uint16_t>((offset == 0 ? PART_FIRST : 0) | (last ? PART_LAST : 0));
        ZELF_VBUFFER piece = PieceAt(bytes, length, offset, BODY_PIECE, flag);
        const uint32_t result = entry.sendmsg(N_ZELF_ALERT_MAGIC_BODY, &piece, true);
        if (result == 0)
            continue;
        // The last piece already carries the closing flag, so it is not repeated.
        if (!last)
        {
            piece.part_flag = static_cast<uint16_t>(piece.part_flag | PART_LAST);
            // The answer to this second send is dropped on purpose of the return below, which
            // reports the original failure.
            entry.sendmsg(N_ZELF_ALERT_MAGIC_BODY, &piece, true);
        }
        return result;
    }
    return 0;
}

// The body of an alert record as message-34 pieces of 900 bytes.
uint32_t send_alert_body(const std::vector<uint8_t>& body, cTCPEntryPoint& entry)
{
    // The flags differ from the older body's: 2000 bytes give 1, 2 and 4, and a single piece gets
    // 4 alone, without the first flag.
    return SendPieces(entry, N_ZELF_ALERT_MAGIC_BODY, body.data(), body.size(), BODY_PIECE, FirstLaterLast);
}

// The end point's raw write: the network end point takes no bytes, so anything to write answers 3.
uint32_t write(uint32_t, cTCPEntryPoint&, const void*, uint32_t length)
{
    return length == 0 ? ZEL_OK : ZEL_NETWORK_FAILED;
}
} // namespace zel::recordapi

using namespace zel::recordapi;

// An alert from new_sAlertEx6 or clone_sAlertEx6 belongs to the caller until delete_sAlertEx6. The
// setters, getters and the sender need such a live alert, and pointers the getters return lead
// into it.
extern "C"
{

    ZEL_API sAlertEx6* new_sAlertEx6()
    {
        // The vectors start empty through their constructors, but the header needs zero_sAlertEx6
        // before it can be relied on.
        return new sAlertEx6;
    }

    // Empties the alert in place, so the caller's pointer stays valid and the object can be filled
    // again.
    ZEL_API void zero_sAlertEx6(sAlertEx6* alert)
    {
        alert->header = ZELF_ALERT_HEADER_EX4{};
        alert->body.clear();
        alert->user_ids.clear();
        alert->class_codes.clear();
        alert->tags.clear();
    }

    ZEL_API void delete_sAlertEx6(sAlertEx6* alert)
    {
        delete alert;
    }

    ZEL_API sAlertEx6* clone_sAlertEx6(const sAlertEx6* alert)
    {
        sAlertEx6* copy = new sAlertEx6;
        copy->header = alert->header;
        copy->user_ids = alert->user_ids;
        copy->class_codes = alert->class_codes;
        copy->tags = alert->tags;
        return copy;
    }

    ZEL_API void set_sAlertEx6_send_type(sAlertEx6* alert, uint32_t value)
    {
        alert->header.send_type = value;
    }
    ZEL_API void set_sAlertEx6_type(sAlertEx6* alert, uint32_t value)
    {
        alert->header.type = value;
    }
    ZEL_API void set_sAlertEx6_flags(sAlertEx6* alert, uint32_t value)
    {
        alert->header.flags = value;
    }
    ZEL_API void set_sAlertEx6_lang_id(sAlertEx6* alert, int16_t value)
    {
        alert->header.lang_id = value;
    }
    ZEL_API void set_sAlertEx6_body_hash(sAlertEx6* alert, uint64_t value)
    {
        alert->header.body_hash = value;
    }
    ZEL_API void set_sAlertEx6_firm_id(sAlertEx6* alert, const char* text)
    {
        CopyText(alert->header.firm_id, text);
    }
    ZEL_API void set_sAlertEx6_client_code(sAlertEx6* alert, const char* text)
    {
        CopyText(alert->header.client_code, text);
    }

    ZEL_API void set_sAlertEx6_perms(sAlertEx6* alert, const uint32_t* words, uint32_t count)
    {
        // Words beyond the capacity are dropped, and the stored count is the number kept, not the
        // number asked for. Words past that count keep their earlier values.
        const uint32_t n = std::min(count, PERMS_CAPACITY);
        std::copy_n(words, n, alert->header.perms_array);
        alert->header.perms_array_count = static_cast<int16_t>(n);
    }

    ZEL_API void set_sAlertEx6_data_id(sAlertEx6* alert, const uint8_t* bytes, uint32_t count)
    {
        // Cut to the field like the permissions, with the count of kept bytes stored beside them.
        const uint32_t n = std::min(count, DATA_ID_CAPACITY);
        std::copy_n(bytes, n, alert->header.data_id);
        alert->header.data_id_count = static_cast<int16_t>(n);
    }

    ZEL_API void set_sAlertEx6_body(sAlertEx6* alert, const uint8_t* bytes, uint32_t length)
    {
        if (length == 0)
            alert->body.clear();
        else
            alert->body.assign(bytes, bytes + length);
        // Keeps the header's size equal to the body's, since the header goes out before any piece.
        // The body hash is not computed here; it has a setter of its own.
        alert->header.body_size = length;
    }

    // Replaces the whole list. The order matters, as the first id becomes the header's user_id on
    // sending.
    ZEL_API void set_sAlertEx6_user_ids(sAlertEx6* alert, const uint32_t* ids, uint32_t count)
    {
        if (count == 0)
            alert->user_ids.clear();
        else
            alert->user_ids.assign(ids, ids + count);
    }
    ZEL_API void set_sAlertEx6_push_userid(sAlertEx6* alert, uint32_t id)
    {
        alert->user_ids.push_back(id);
    }
    // Takes no ids: it empties the list, ready for set_sAlertEx6_push_userid.
    ZEL_API void set_sAlertEx6_user_id_list(sAlertEx6* alert)
    {
        alert->user_ids.clear();
    }

    // Splits a text at its bars and replaces the list. "|AB|CD|" gives AB and CD: the empty
    // stretches before the first bar and after the last are skipped, and so is one between two
    // adjacent bars.
    ZEL_API void set_sAlertEx6_class_codes(sAlertEx6* alert, const char* text, uint32_t length)
    {
        // The codes are gathered aside, so the alert keeps its old list if an allocation throws
        // midway.
        std::vector<ClassCode> codes;
        // The text ends at its NUL or at length, whichever comes first; a null text leaves an
        // empty list.
        const size_t end = text == nullptr ? 0 : strnlen(text, length);
        size_t start = 0;
        // Running on to i == end closes a last code that has no bar after it; the end is tested
        // first so that text[end] is never read.
        for (size_t i = 0; i <= end; ++i)
            if (i == end || text[i] == '|')
            {
                if (i > start)
                    codes.push_back(MakeClassCode(text + start, i - start));
                start = i + 1;
            }
        alert->class_codes = std::move(codes);
    }
    // The text must end in a NUL and is taken as one code, without splitting at bars. Unlike the
    // list setter, this also stores an empty code, which SendClassCodes passes over later.
    ZEL_API void set_sAlertEx6_push_class(sAlertEx6* alert, const char* text)
    {
        alert->class_codes.push_back(MakeClassCode(text, strlen(text)));
    }
    ZEL_API void set_sAlertEx6_clear_class_list(sAlertEx6* alert)
    {
        alert->class_codes.clear();
    }

    ZEL_API void set_sAlertEx6_permitted_tags(sAlertEx6* alert, const sPermittedTag* tags, uint16_t count)
    {
        alert->tags.setTags(tags, count);
    }
    ZEL_API void set_sAlertEx6_push_permitted_tag_values(sAlertEx6* alert, uint32_t tag_id,
                                                         const uint32_t* values, uint16_t count)
    {
        alert->tags.pushTagValues(tag_id, values, count);
    }
    ZEL_API void set_sAlertEx6_clear_permitted_tag_list(sAlertEx6* alert)
    {
        alert->tags.clear();
    }

    ZEL_API uint32_t get_sAlertEx6_type(const sAlertEx6* alert)
    {
        return alert->header.type;
    }
    ZEL_API uint32_t get_sAlertEx6_flags(const sAlertEx6* alert)
    {
        return static_cast<uint32_t>(alert->header.flags);
    }
    ZEL_API const char* get_sAlertEx6_firm_id(const sAlertEx6* alert)
    {
        return alert->header.firm_id;
    }
    ZEL_API const char* get_sAlertEx6_client_code(const sAlertEx6* alert)
    {
        return alert->header.client_code;
    }
    // The count must be used with the pointer, since the data id is raw bytes without a
    // terminator.
    ZEL_API const uint8_t* get_sAlertEx6_data_id(const sAlertEx6* alert, uint32_t* count)
    {
        *count = static_cast<uint32_t>(alert->header.data_id_count);
        return alert->header.data_id;
    }
    ZEL_API const uint8_t* get_sAlertEx6_data_id_ptr(const sAlertEx6* alert)
    {
        return alert->header.data_id;
    }
    ZEL_API uint32_t get_sAlertEx6_data_id_size(const sAlertEx6* alert)
    {
        return static_cast<uint32_t>(alert->header.data_id_count);
    }
    // The pointer holds only until the body is next set or cleared or the alert is deleted,
    // because the vector may move or drop its bytes.
    ZEL_API const uint8_t* get_sAlertEx6_body(const sAlertEx6* alert, uint32_t* length)
    {
        *length = static_cast<uint32_t>(alert->body.size());
        return alert->body.data();
    }
    ZEL_API const uint8_t* get_sAlertEx6_body_ptr(const sAlertEx6* alert)
    {
        return alert->body.data();
    }
    ZEL_API uint32_t get_sAlertEx6_body_size(const sAlertEx6* alert)
    {
        return static_cast<uint32_t>(alert->body.size());
    }

    // Completes the header from the lists, then sends the alert through the entry point of the
    // handle. The header is changed before the slot is looked up, so it stays changed even when
    // the send fails.
    ZEL_API uint32_t send_sAlertEx6(uint32_t handle, sAlertEx6* alert)
    {
        // An empty list leaves the header's user_id as it was; the same holds for the class code
        // below.
        if (!alert->user_ids.empty())
            alert->header.user_id = static_cast<int32_t>(alert->user_ids.front());
        // The copy takes the size of the header's field from a 13-byte code, so that field must
        // not be longer than a ClassCode.
        if (!alert->class_codes.empty())
            std::memcpy(alert->header.class_code, alert->class_codes.front().data(),
                        sizeof alert->header.class_code);
        return WithOpenSlot(handle, [&](cTCPEntryPoint& entry) { return SendAlert(entry, *alert); });
    }

    // Writes only the fields named here and clears nothing else, so a caller that needs the rest
    // zeroed must do that first, as send_alert does.
    ZEL_API void fill_header_1(const sAlert* alert, ZELF_ALERT_HEADER* header)
    {
        header->send_type = alert->send_type;
        header->user_id = alert->user_id;
        CopyText(header->firm_id, alert->firm_id);
        CopyText(header->class_code, alert->class_code);
        header->type = alert->type;
        header->body_size = alert->body_size;
    }

    ZEL_API uint32_t send_alert(uint32_t handle, const sAlert* alert)
    {
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry)
                            {
                                uint32_t result = ZEL_OK;
                                // On any other connection type nothing is sent and the answer
                                // stays ZEL_OK.
                                if (entry.get_connection_type() == CONNECTION_TYPE)
                                {
                                    ZELF_ALERT_HEADER header{};
                                    fill_header_1(alert, &header);
                                    result = entry.sendmsg(N_ZELF_ALERT_MAGIC_HEADER, &header, true);
                                    // The body follows only a header that went out, so the server
                                    // never gets pieces without their header.
                                    if (result == ZEL_OK && alert->body_size != 0)
                                        result = send_alert_body(*alert, entry);
                                }
                                // A null body is logged with length 0, whatever its stated size,
                                // so that the dump reads nothing.
                                const uint32_t logged = alert->body == nullptr ? 0 : alert->body_size;
                                // The body is logged in every case, also when the send failed or
                                // was passed over for the connection type.
                                entry.log_hex("***** start of alert body *****",
                                              "***** end of alert body *****", alert->body, logged);
                                return result;
                            });
    }

} // extern "C"
