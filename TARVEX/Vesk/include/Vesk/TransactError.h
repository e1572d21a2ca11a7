#pragma once
// The error the kernel raises while it reads or handles a transaction, and the catalogue of such errors
// (ReplyErrors.def). The transaction portal turns one into the failure reply: status, the texts in
// English and Russian, time, error source and code. The gate uses the same texts for its own answers.

#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/MultiLangString.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace TS::Exception
{
// The kinds of the catalogue, in its order.
enum class ReplyError : uint16_t
{
#define REPLY_ERROR(name, status, params, args, english, russian) name,
#include "Vesk/ReplyErrors.def"
};

// One row of the catalogue: the factory's name, the reply status (below 256 the status character, 256
// for the default 'f'), and the texts as printf formats in Windows-1251.
struct ReplyErrorRow
{
    const char* name;
    uint16_t status;
    const std::string& english;
    const std::string& russian;
};

// The catalogue's row of a kind.
ReplyErrorRow FindReplyError(ReplyError kind);
// Number of rows.
std::size_t ReplyErrorCount();

class CExTransact : public std::exception
{
public:
    // The status value that stands for the default reply status 'f'.
    static constexpr uint16_t DefaultStatus = 256;
    // Room of one formatted text: longer texts are cut to 2047 characters.
    static constexpr std::size_t TextLimit = 2047;

    CExTransact(Library::Utils::CMultiLangString text, uint16_t source, uint32_t code);
    CExTransact(const CExTransact&) = default;
    CExTransact& operator=(const CExTransact&) = default;
    ~CExTransact() override = default;

    // The English text (language 9).
    const char* what() const noexcept override;
    // The text the reply carries for the language: the text, "[textNumber]" when positive, with
    // detailInReply the detail after ". [GW]", and a final "." (nothing for an empty text).
    std::string ReplyText(Library::Lang lang) const;
    // The status character of the reply: 'f' for the default, else the low 8 bits.
    char ReplyStatus() const { return status >= DefaultStatus ? 'f' : static_cast<char>(status & 0xFF); }

    bool detailInReply = false;
    Library::Utils::CMultiLangString text;
    int64_t textNumber = 0;
    std::string detail;
    int32_t detailNumber = 0;
    uint16_t status = DefaultStatus;
    uint16_t source = 0;
    uint32_t code = 0;
    Library::Utils::CDateTime time;

    // The error of a kind of the catalogue, its texts formatted with the arguments in placeholder order.
    static CExTransact Make(ReplyError kind);
    static CExTransact Make(ReplyError kind, uint32_t a);
    static CExTransact Make(ReplyError kind, const char* a);
    static CExTransact Make(ReplyError kind, const char* a, const char* b);
    static CExTransact Make(ReplyError kind, std::size_t a, std::size_t b);
    // The error with the two-language reason appended to its texts, language by language.
    static CExTransact Make(ReplyError kind, const Library::Utils::CMultiLangString& reason);

    // The factories, one per row of the catalogue.
#define REPLY_ERROR(name, status, params, args, english, russian) static CExTransact name params;
#include "Vesk/ReplyErrors.def"
};
} // namespace TS::Exception
