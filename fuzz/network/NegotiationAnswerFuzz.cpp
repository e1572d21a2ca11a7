// The body of a server's answer to a transport request, as a server may send it. The first byte
// chooses which request was asked (or none, as for an answer outside the negotiation); the rest is
// the body, read both as a plain answer and as the decrypted bytes of an encrypted one. Every body is
// taken or refused with a text, an answer taken has exactly its stated parts, and an error or
// information answer's text is as long as it says and ends in NUL.
#include "AnswerBody.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>

using namespace xw_link;

namespace
{
std::string NameOf(const IoResult& result)
{
    return "status " + std::to_string(result.status);
}

// The payload values an expected answer carries.
size_t PayloadValues(uint32_t id)
{
    return id == XW_CHIPER_CRYPTO_PROVIDER_ID || id == XW_USE_BLOCK_CRYPTO ? 2 : 1;
}

// How many bytes a body taken as answer has: magic, id, payload or message, end magic.
size_t BodyLength(const ParsedAnswer& answer)
{
    const size_t middle = IsMessage(answer.id) ? 8 + answer.message.size : 4 * PayloadValues(answer.id);
    return 4 + 4 + middle + 4;
}

void Check(const IoResult& result, const std::string& error, const ParsedAnswer& answer,
           std::initializer_list<uint32_t> expected)
{
    if (result.Ok() == !error.empty())
        std::abort();
    const bool wanted = std::find(expected.begin(), expected.end(), answer.id) != expected.end();
    if (answer.wrongId && (result.Ok() || wanted || IsMessage(answer.id)))
        std::abort();
    if (!result.Ok())
        return;
    if (!wanted && !IsMessage(answer.id))
        std::abort();
    if (IsMessage(answer.id))
    {
        const ServerAnswer& message = answer.message;
        if (message.id != answer.id || message.size > MAX_ANSWER_TEXT ||
            message.text.size() != message.size + 1u || message.text.back() != '\0')
            std::abort();
    }
}

void Parse(const unsigned char* body, size_t size, std::initializer_list<uint32_t> expected)
{
    const ReadFailureText readFailure = NameOf;

    // Plain: read from the stream, which may go on after the answer.
    ParsedAnswer plain;
    std::string plainError;
    MemorySource source(body, size);
    const IoResult plainResult = ReadAnswerBody(source, expected, plain, plainError, readFailure);
    Check(plainResult, plainError, plain, expected);

    // Encrypted: the decrypted bytes must be the answer exactly.
    ParsedAnswer decrypted;
    std::string decryptedError;
    const IoResult decryptedResult =
        ReadDecryptedAnswerBody(body, size, expected, decrypted, decryptedError, readFailure);
    Check(decryptedResult, decryptedError, decrypted, expected);

    if (plainResult.Ok() && BodyLength(plain) > size)
        std::abort();
    const bool exact = plainResult.Ok() && BodyLength(plain) == size;
    if (decryptedResult.Ok() != exact)
        std::abort();
    if (exact && (decrypted.id != plain.id || decrypted.values[0] != plain.values[0] ||
                  decrypted.values[1] != plain.values[1] || decrypted.message.text != plain.message.text))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned char* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 5)
    {
    case 0:
        Parse(body, length, {});
        break;
    case 1:
        Parse(body, length, {XW_CHIPER_CRYPTO_PROVIDER_ID});
        break;
    case 2:
        Parse(body, length, {XW_USE_BLOCK_CRYPTO});
        break;
    case 3:
        Parse(body, length, {XW_USE_COMPRESSION});
        break;
    default:
        Parse(body, length, {XW_LOCALE_INFO});
        break;
    }
    return 0;
}
