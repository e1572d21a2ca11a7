// Rendering diagnostic messages into text: the writer's lines (header and catalog text with the
// parameters, line feeds as CR LF) put straight into its batch buffer, the console echo of each line,
// and the formatters of a message's text and header on the caller's thread: FormatMessageText, for
// the monitoring logger and the shell that keep recent texts, FormatParams, AppendParams, FormatHeader.
#include "foundation/Syslog/Syslog.h"

#include "SyslogStamp.h"
#include "foundation/Syslog/MessageCatalog.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogHeader.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

namespace
{
// Placeholders that carry a secret whatever the caller passes: the new value of an encoded setting
// (Info 73 RZEncodeValue, {3}) is never written in the clear.
bool IsMaskedPlaceholder(uint32_t id, int64_t placeholder)
{
    return id == MakeSyslogId(SyslogLevel::Info, Syslog::Info::RZEncodeValue) && placeholder == 3;
}
} // namespace

void CSyslog::RenderMessage(const CSyslogData& message, std::size_t waiting)
{
    if (!m_scheme)
        return;
    const CMsgDiagElem* entry = m_scheme->Find(message.GetId());
    if (!entry || !IsUrgencyEnabled(entry->severity, GetLevelMask(message)))
        return;

    const std::size_t start = m_batchUsed;
    try
    {
        // The header's leading line feed reaches the file as CR LF, as every line feed of the line.
        char* at = BatchRoom(1 + SyslogHeader::MaxLength);
        *at++ = '\r';
        at = AppendHeader(at, message.GetStamp(), message.GetThreadId(),
                          SyslogLevelLetter(message.GetLevel()), waiting);
        m_batchUsed = static_cast<std::size_t>(at - m_batchText.data());
        AppendLineText(*entry, message);
    }
    catch (...)
    {
        m_batchUsed = start;
        throw;
    }
    if (m_consoleEcho)
        EchoLine(start);
    ++m_batchLines;
}

namespace
{
// Whether `words` words of the text hold a line feed: a byte of a word XOR line feeds is zero exactly
// where the text has one.
bool HasLineFeed(const char* text, std::size_t words)
{
    constexpr uint64_t Feeds = 0x0A0A0A0A0A0A0A0AULL;
    constexpr uint64_t Ones = 0x0101010101010101ULL;
    constexpr uint64_t Highs = 0x8080808080808080ULL;
    for (std::size_t i = 0; i < words; ++i, text += 8)
    {
        uint64_t word = 0;
        std::memcpy(&word, text, 8);
        word ^= Feeds;
        if (((word - Ones) & ~word & Highs) != 0)
            return true;
    }
    return false;
}

// Copies `size` characters a word at a time: the source is readable and the target has room up to the
// next multiple of 8 past them. Answers the end of the characters.
char* PutWords(char* at, const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size; i += 8)
        std::memcpy(at + i, text + i, 8);
    return at + size;
}

// Copies the text to `at` with each line feed as CR LF (room for twice its size); answers the end.
char* PutCrLf(char* at, const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        if (text[i] == '\n')
            *at++ = '\r';
        *at++ = text[i];
    }
    return at;
}
} // namespace

const CSyslog::LineForm& CSyslog::FindLineForm(const CMsgDiagElem& entry)
{
    const auto found = m_lineForms.find(&entry);
    if (found != m_lineForms.end())
        return found->second;
    // Each piece's text as the file gets it, padded to whole words, so that a line copies it in words.
    LineForm form;
    std::size_t size = 0;
    for (const auto& piece : entry.pieces)
        size += 2 * piece.text.size() + 8;
    form.text.assign(size, '\0');
    std::size_t offset = 0;
    for (const auto& piece : entry.pieces)
    {
        char* const start = form.text.data() + offset;
        const auto length =
            static_cast<std::size_t>(PutCrLf(start, piece.text.data(), piece.text.size()) - start);
        form.pieces.push_back({offset, length, piece.placeholder});
        offset += (length + 8) & ~std::size_t{7};
    }
    return m_lineForms.emplace(&entry, std::move(form)).first->second;
}

void CSyslog::AppendLineText(const CMsgDiagElem& entry, const CSyslogData& message)
{
    // As AppendParams, written straight into the batch's buffer with line feeds as CR LF: the pieces in
    // their written form, a text checked for line feeds a word at a time, a number written as it is.
    // One look at the buffer's room serves a piece and its value.
    const LineForm& form = FindLineForm(entry);
    constexpr std::size_t Gathered = 16;
    const CSyslogData::CParamData* params[Gathered];
    const std::size_t gathered = message.GatherParams(params, Gathered);
    const bool masks = message.GetId() == MakeSyslogId(SyslogLevel::Info, Syslog::Info::RZEncodeValue);
    for (const LineForm::Piece& piece : form.pieces)
    {
        const CSyslogData::CParamData* param = nullptr;
        if (piece.placeholder > 0)
        {
            const auto index = static_cast<std::size_t>(piece.placeholder - 1);
            param = index < gathered ? params[index] : message.FindParam(index);
        }
        const std::string* masked = nullptr;
        std::size_t room = piece.size + 8;
        if (param)
        {
            if (masks && IsMaskedPlaceholder(message.GetId(), piece.placeholder))
                masked = &Library::Utils::MaskedValue();
            room += masked ? 2 * masked->size() : 2 * param->MaxTextSize() + 8;
        }
        char* at = PutWords(BatchRoom(room), form.text.data() + piece.offset, piece.size);
        if (masked)
            at = PutCrLf(at, masked->data(), masked->size());
        else if (param && param->Type() == SyslogParamType::String)
        {
            const char* text = param->GetText();
            if (HasLineFeed(text, param->PaddedTextSize() / 8))
                at = PutCrLf(at, text, param->TextLength());
            else
                at = PutWords(at, text, param->TextLength());
        }
        else if (param && param->Type() == SyslogParamType::Char)
        {
            const char c = param->GetChar();
            at = PutCrLf(at, &c, 1);
        }
        else if (param)
            at = param->PutText(at);
        m_batchUsed = static_cast<std::size_t>(at - m_batchText.data());
    }
}

void CSyslog::EchoLine(std::size_t start)
{
    // The console gets the line as it was rendered: each CR put before a line feed is left out, and the
    // line feed that leads a line in the file ends it on the console (no empty first line, and the last
    // line ends).
    std::string text;
    text.reserve(m_batchUsed - start + 1);
    const char* line = m_batchText.data();
    for (std::size_t i = start; i < m_batchUsed; ++i)
    {
        if (line[i] == '\r' && i + 1 < m_batchUsed && line[i + 1] == '\n')
            continue;
        text.push_back(line[i]);
    }
    if (!text.empty() && text.front() == '\n')
        text.erase(0, 1);
    text.push_back('\n');
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}

char* CSyslog::AppendHeader(char* at, const Library::Utils::CDateTime& stamp, uint32_t threadId, char letter,
                            std::size_t waiting)
{
    // Lines come many to a second: the text of the last second is kept.
    if (!m_headerSecondKnown || stamp.Seconds() != m_headerSecond)
    {
        const std::tm tm = SyslogStamp::Breakdown(stamp);
        char text[64];
        const int length = std::snprintf(text, sizeof text, "\n%02d %s %02d %02d:%02d:%02d.", tm.tm_mday,
                                         SyslogStamp::MonthText(tm), (tm.tm_year + 1900) % 100, tm.tm_hour,
                                         tm.tm_min, tm.tm_sec);
        m_headerSecondText.assign(
            text, length > 0 ? std::min(static_cast<std::size_t>(length), sizeof text - 1) : 0);
        m_headerSecond = stamp.Seconds();
        m_headerSecondKnown = true;
    }
    const bool microseconds = m_microseconds;
    const auto fraction = static_cast<uint32_t>(microseconds ? stamp.Microsecond() : stamp.Millisecond());
    return SyslogHeader::PutLineHeader(at, m_headerSecondText, fraction, microseconds, threadId, letter,
                                       waiting);
}

void CSyslog::AppendParams(const CMsgDiagElem& entry, const CSyslogData& message, std::string& out)
{
    // The parameters are found in one walk of the message; a placeholder beyond them looks its own up.
    constexpr std::size_t Gathered = 16;
    const CSyslogData::CParamData* params[Gathered];
    const std::size_t gathered = message.GatherParams(params, Gathered);
    for (const auto& piece : entry.pieces)
    {
        out += piece.text;
        if (piece.placeholder <= 0)
            continue;
        const auto index = static_cast<std::size_t>(piece.placeholder - 1);
        const auto* param = index < gathered ? params[index] : message.FindParam(index);
        if (!param)
            continue;
        if (IsMaskedPlaceholder(message.GetId(), piece.placeholder))
            out += Library::Utils::MaskedValue();
        else
            param->AppendText(out);
    }
}

void CSyslog::FormatParams(bool echo, const CMsgDiagElem& entry, const CSyslogData& message,
                           std::ostream& out)
{
    std::string text;
    AppendParams(entry, message, text);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (echo)
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string CSyslog::FormatMessageText(const CSyslogData& message) const
{
    std::string text;
    if (m_scheme)
    {
        if (const CMsgDiagElem* entry = m_scheme->Find(message.GetId()))
            AppendParams(*entry, message, text);
    }
    return text;
}

std::string CSyslog::FormatHeader(const Library::Utils::CDateTime& stamp, uint32_t threadId, char letter,
                                  std::size_t waiting, bool microseconds)
{
    const std::tm tm = SyslogStamp::Breakdown(stamp);
    const int fraction = static_cast<int>(microseconds ? stamp.Microsecond() : stamp.Millisecond());
    char header[64];
    std::snprintf(header, sizeof header,
                  "\n%02d %s %02d %02d:%02d:%02d.%0*d<tid=%05u><%c>(%03zu): ", tm.tm_mday,
                  SyslogStamp::MonthText(tm), (tm.tm_year + 1900) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  microseconds ? 6 : 3, fraction, threadId, letter, waiting);
    return header;
}
