/*
 * Parses one answer of the server in wire order: start magic, 4-byte id, payload, end magic,
 * stopping at the first fault. ReadAnswerBody drives the pass, and the id decides between
 * ReadMessage, for error and information answers, and the label table, which says how many 4-byte
 * values a request's answer carries. ReadDecryptedAnswerBody runs the same parser over a block in
 * memory and adds the check that the block was used up exactly. A fault comes back as a failed
 * IoResult with its text in the caller's string; readFailure names failed reads there, so the
 * parser need not know its source.
 */
#include "AnswerBody.h"

#include <algorithm>
#include <cstring>

using xw_shared::XW_ERROR_APPLICATION;

namespace xw_link
{
namespace
{
// Labels of the payload fields of the answers to the four requests.
struct PayloadLabels
{
    uint32_t id;
    // How many values follow the id. It can't pass 2: labels and ParsedAnswer::values have two
    // places each.
    int count;
    const char* labels[2];
};

// The labels of a row stand in the order its values arrive. A new row alone changes nothing for
// ReadAnswerBody, because the caller must also name the id in expected.
constexpr PayloadLabels PAYLOADS[] = {
    {XW_CHIPER_CRYPTO_PROVIDER_ID,
     2,
     {"Wait for cipher crypto provider identifier: ", "Wait for XW_ACCEPTED or XW_NOT_SUPPORTED magic: "}},
    {XW_USE_BLOCK_CRYPTO,
     2,
     {"Wait for BLOCK_CRYPT_SIZE. ", "Wait for XW_ACCEPTED or XW_NOT_SUPPORTED magic: "}},
    {XW_USE_COMPRESSION, 1, {"Wait for XW_ACCEPTED or XW_NOT_SUPPORTED magic: ", nullptr}},
    {XW_LOCALE_INFO, 1, {"Wait for XW_ACCEPTED or XW_NOT_SUPPORTED magic: ", nullptr}},
};

const PayloadLabels* PayloadOf(uint32_t id)
{
    for (const auto& payload : PAYLOADS)
        if (payload.id == id)
            return &payload;
    // Null means no payload: ReadAnswerBody then goes straight from the id to the end magic.
    return nullptr;
}

// The text of an error or information answer, after its id.
IoResult ReadMessage(ByteSource& source, ParsedAnswer& answer, std::string& error,
                     const ReadFailureText& readFailure)
{
    // The flag picks only the wording; both kinds have the same layout of code, size and text.
    const bool isError = answer.id == XW_ERROR_ANSWER;
    const char* codeLabel = isError ? "Read error message: Wait for error message code "
                                    : "Read message info: Wait for message code ";
    const char* sizeLabel = isError ? "Read error message: Wait for error message size "
                                    : "Read message info: Wait for message size ";
    const char* textLabel = isError ? "Read error message: Wait for error message text "
                                    : "Read message info: Wait for message text ";
    ServerAnswer& message = answer.message;
    message.id = answer.id;
    uint32_t code = 0;
    IoResult result = ReadAnswerValue(source, code, codeLabel, error, readFailure);
    if (!result.Ok())
        return result;
    message.code = static_cast<int32_t>(code);
    result = ReadAnswerValue(source, message.size, sizeLabel, error, readFailure);
    if (!result.Ok())
        return result;
    // The size comes from the server: it sizes nothing beyond the stated limit.
    if (message.size > MAX_ANSWER_TEXT)
    {
        error =
            Format("%sbut received wrong value: %lu", sizeLabel, static_cast<unsigned long>(message.size));
        return IoResult::Of(XW_ERROR_APPLICATION);
    }
    // One place more than the size keeps the text terminated: a size of 5 gives 6 places, and a
    // size of 0 leaves just the terminator.
    message.text.assign(static_cast<size_t>(message.size) + 1, '\0');
    if (message.size != 0)
    {
        result = source.Read(message.text.data(), message.size);
        if (!result.Ok())
        {
            error = std::string(textLabel) + readFailure(result);
            return result;
        }
    }
    message.text[message.size] = '\0';
    return result;
}
} // namespace

IoResult MemorySource::Read(void* out, size_t n)
{
    // Compares with what is left instead of adding n to the position, which could wrap. The
    // position never passes the size, so the subtraction can't. With 10 bytes and position 8, a
    // read of 4 fails against the 2 left and the position stays 8.
    if (n > m_size - m_position)
    {
        m_overrun = true;
        return IoResult::Of(XW_ERROR_APPLICATION);
    }
    // An empty read may meet a null data pointer, which memcpy must not be given.
    if (n != 0)
        std::memcpy(out, m_data + m_position, n);
    m_position += n;
    return IoResult::Success();
}

bool IsMessage(uint32_t id)
{
    return id == XW_ERROR_ANSWER || id == XW_INFORMATION_ANSWER;
}

IoResult ReadAnswerValue(ByteSource& source, uint32_t& value, const char* label, std::string& error,
                         const ReadFailureText& readFailure)
{
    unsigned char bytes[4];
    const IoResult result = source.Read(bytes, sizeof bytes);
    if (!result.Ok())
    {
        error = std::string(label) + readFailure(result);
        return result;
    }
    value = GetU32(bytes);
    return result;
}

IoResult ReadAnswerBody(ByteSource& source, std::initializer_list<uint32_t> expected, ParsedAnswer& answer,
                        std::string& error, const ReadFailureText& readFailure)
{
    char magic[4];
    IoResult result = source.Read(magic, sizeof magic);
    if (!result.Ok())
    {
        error =
            std::string("Read request answer: Wait for XW_START_REQUEST_ANSWER_MAGIC ") + readFailure(result);
        return result;
    }
    if (std::memcmp(magic, XW_START_REQUEST_ANSWER_MAGIC, 4) != 0)
    {
        error =
            Format("Read request answer: Wait for XW_START_REQUEST_ANSWER_MAGIC, but received wrong value - "
                   "\"%c%c%c%c\"",
                   magic[0], magic[1], magic[2], magic[3]);
        return IoResult::Of(XW_ERROR_APPLICATION);
    }
    result = ReadAnswerValue(source, answer.id, "Read request answer: Wait for request answer identifier ",
                             error, readFailure);
    if (!result.Ok())
        return result;
    // Tested before expected, so the server may answer any request with an error or information
    // text.
    if (IsMessage(answer.id))
    {
        result = ReadMessage(source, answer, error, readFailure);
    }
    else if (std::find(expected.begin(), expected.end(), answer.id) != expected.end())
    {
        const PayloadLabels* payload = PayloadOf(answer.id);
        for (int i = 0; payload != nullptr && i < payload->count && result.Ok(); ++i)
            result = ReadAnswerValue(source, answer.values[i], payload->labels[i], error, readFailure);
    }
    else
    {
        // Tells ReadDecryptedAnswerBody that the rest was left unread on purpose.
        answer.wrongId = true;
        error =
            Format("Read request answer: Wait for request answer identifier but wrong value received: %ld",
                   static_cast<long>(answer.id));
        return IoResult::Of(XW_ERROR_APPLICATION);
    }
    if (!result.Ok())
        return result;
    result = source.Read(magic, sizeof magic);
    if (!result.Ok())
    {
        error =
            std::string("Read request answer: Wait for XW_END_REQUEST_ANSWER_MAGIC ") + readFailure(result);
        return result;
    }
    // Either end magic closes the body; the caller is not told which one came.
    if (std::memcmp(magic, XW_END_REQUEST_ANSWER_MAGIC, 4) != 0 &&
        std::memcmp(magic, XW_END_REQUEST_ANSWER_MAGIC_CONTINUE, 4) != 0)
    {
        error =
            Format("Read request answer: Wait for XW_END_REQUEST_ANSWER_MAGIC but wrong data was received "
                   "from server - \"%c%c%c%c\".",
                   magic[0], magic[1], magic[2], magic[3]);
        return IoResult::Of(XW_ERROR_APPLICATION);
    }
    return result;
}

IoResult ReadDecryptedAnswerBody(const unsigned char* data, size_t size,
                                 std::initializer_list<uint32_t> expected, ParsedAnswer& answer,
                                 std::string& error, const ReadFailureText& readFailure)
{
    MemorySource memory(data, size);
    const IoResult result = ReadAnswerBody(memory, expected, answer, error, readFailure);
    // Must come before the size check: the unread bytes after an unexpected id would otherwise
    // replace its text with a complaint about the size.
    if (answer.wrongId)
        return result;
    // A read past the end and bytes left over both count as a wrong size; other faults keep their
    // own text. An XW_LOCALE_INFO answer takes 4 + 4 + 4 + 4 = 16 bytes, so a block of 17 fails
    // here although it parsed.
    if (memory.Overrun() || (result.Ok() && !memory.Consumed()))
    {
        error = "Wrong size for request answer was received";
        return IoResult::Of(XW_ERROR_APPLICATION);
    }
    return result;
}
} // namespace xw_link
