/*
 * Checks reading and writing of armored text: Base64 lines, BEGIN/END blocks with headers,
 * clear-signed text and its MD5 digest, and I/O errors met while reading. Input text goes into a
 * fixed memory stream, the reader under test decodes it into a growing one, and the collected
 * bytes are compared with the expected ones. Writers are checked against literal output and by
 * feeding what they wrote back to the readers. The fault tables pair a short text with the result
 * code it must give, and the last test swaps a stream's read function to make input break off.
 */
#include "Armor.h"
#include "Md5.h"
#include "MordalTesting.h"
#include "StreamIo.h"
#include "TextLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A stream over a copy of the text (the stream does not own it).
class ArmorText
{
public:
    // The text is taken by value because the stream points straight into m_text, which therefore
    // has to stay unchanged and in place until the stream is closed.
    explicit ArmorText(std::string text) : m_text(std::move(text))
    {
        // Size and filled length are both the text's length, so all of it can be read at once.
        // vDummyRealloc gives no memory, so the stream cannot grow or move a buffer that belongs
        // to the string.
        m_stream = vMemStream(m_text.data(), static_cast<uint32_t>(m_text.size()),
                              static_cast<uint32_t>(m_text.size()), vDummyRealloc);
    }
    ~ArmorText() { m_stream->close(m_stream); }
    // A copy would hold a stream into the other object's string, and both destructors would close
    // it.
    ArmorText(const ArmorText&) = delete;
    ArmorText& operator=(const ArmorText&) = delete;
    vStream* Stream() const { return m_stream; }

private:
    std::string m_text;
    vStream* m_stream = nullptr;
};

// A growing output stream and what it holds.
class ArmorSink
{
public:
    ArmorSink() : m_stream(vTempMemStream()) {}
    ~ArmorSink() { m_stream->close(m_stream); }
    ArmorSink(const ArmorSink&) = delete;
    ArmorSink& operator=(const ArmorSink&) = delete;
    vStream* Stream() const { return m_stream; }
    // Looks at the stream's buffer instead of reading from it, so the read position is not used
    // up. The string is built by length, which keeps zero bytes in decoded data.
    std::string Text() const
    {
        unsigned char* buffer = nullptr;
        uint32_t length = 0;
        vLookMemStream(m_stream, &buffer, nullptr, &length, nullptr);
        return std::string(reinterpret_cast<const char*>(buffer), length);
    }

private:
    vStream* m_stream;
};

// The label brings its own leading blank and closing dashes: " SIGNATURE-----" gives "-----BEGIN
// MORDL SIGNATURE-----". The body must bring its own line ends, or the end line would run on from
// its last line. The empty line after the begin line closes an empty header part.
std::string ArmorBlock(const std::string& label, const std::string& body)
{
    return "-----BEGIN MORDL" + label + "\r\n\r\n" + body + "-----END MORDL" + label + "\r\n";
}

struct DecodeCase
{
    // Shown by SCOPED_TRACE, so a failure inside the loop names its case.
    const char* name;
    std::string lines;
    vResult result;
    std::string bytes;
};

// Every byte value, so that each Base64 character is met.
std::string AllBytes()
{
    std::string data;
    for (int i = 0; i < 256; ++i)
        data.push_back(static_cast<char>(i));
    return data;
}

// A memory stream's read that gives what the stream holds and then fails with an I/O error.
int ReadThenFail(vStream* stream, void* buffer, int n)
{
    // Hands out at most n bytes per call and moves the position on, so whole lines arrive normally
    // before the failure.
    if (stream->position < stream->mem_length)
    {
        const uint32_t left = stream->mem_length - stream->position;
        const uint32_t take = left < static_cast<uint32_t>(n) ? left : static_cast<uint32_t>(n);
        std::memcpy(buffer, stream->buffer + stream->position, take);
        stream->position += take;
        // Clears the error so that delivered bytes do not count as a failed read.
        mordal::SetIoError(0);
        return static_cast<int>(take);
    }
    // Zero bytes alone would look like the end of the input; the error set here is what tells the
    // two apart.
    mordal::SetIoError(5);
    return 0;
}

} // namespace

TEST(MordalBase64Lines, DecodingAndItsFaults)
{
    // Padding closes a group early: "QUI=" carries 18 bits, of which 16 make "AB", and "QQ="
    // carries 12, of which 8 make "A". Hence "QQ=" with a second "=" on the next line passes, the
    // group being closed already, while "QQ" followed by a line "==" is refused, the group still
    // being open. "QUJDQU" fails only at the end of input, where two characters are left over.
    const std::vector<DecodeCase> cases = {
        {"no lines", "", V_OK, ""},
        {"one group", "QUJD\r\n", V_OK, "ABC"},
        {"'=' ends a group of three", "QUI=\r\n", V_OK, "AB"},
        {"'==' ends a group of two", "QQ==\r\n", V_OK, "A"},
        {"one '=' is enough", "QQ=\r\n", V_OK, "A"},
        {"groups continue after padding", "QQ==QUJD\r\n", V_OK, "AABC"},
        {"groups run across lines", "QU\r\nJD\nQU\r\nI=\r\n", V_OK, "ABCAB"},
        {"padding rest on the next line", "QQ=\r\n=\r\n", V_OK, "A"},
        {"empty lines are nothing", "\r\nQUJD\r\n\r\n", V_OK, "ABC"},
        {"last line without an end", "QUJD", V_OK, "ABC"},
        {"character outside the alphabet", "QU*D\r\n", V_BAD_FORMAT, ""},
        {"blank inside a line", "QUJD QUJD\r\n", V_BAD_FORMAT, ""},
        {"URL-safe alphabet is not ours", "QU-_\r\n", V_BAD_FORMAT, ""},
        {"lone CR inside a line", "QU\rJD\r\n", V_BAD_FORMAT, ""},
        {"'=' after one character", "Q===\r\n", V_BAD_FORMAT, ""},
        {"line starts with '=' while a group is open", "QQ\r\n==\r\n", V_BAD_FORMAT, ""},
        {"unfinished group at the end", "QUJDQU\r\n", V_BAD_FORMAT, ""},
        {"one character left at the end", "QUJDQ", V_BAD_FORMAT, ""},
        {"begin lines are not recognised", "-----BEGIN MORDL MESSAGE-----\r\n\r\nQUJD\r\n", V_BAD_FORMAT, ""},
    };
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArmorText in(c.lines);
        ArmorSink out;
        EXPECT_EQ(mordal::DecodeBase64Lines(in.Stream(), out.Stream()), c.result);
        // For a refused input only the result is checked; nothing is said about bytes written
        // before the fault was met.
        if (c.result == V_OK)
        {
            EXPECT_EQ(out.Text(), c.bytes);
        }
    }
}

TEST(MordalBase64Lines, WrittenLinesDecodeBack)
{
    // The sizes cover no data, each length of a last group, and both sides of a full 48-byte line.
    for (const std::size_t size : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 256u, 1024u})
    {
        SCOPED_TRACE(size);
        // The step 37 is odd, so the values repeat only after 256 bytes and a lost or swapped line
        // shows up.
        std::string data;
        for (std::size_t i = 0; i < size; ++i)
            data.push_back(static_cast<char>(i * 37 + 11));
        ArmorSink lines;
        ASSERT_EQ(mordal::WriteBase64Lines(lines.Stream(),
                                           reinterpret_cast<const unsigned char*>(data.data()),
                                           static_cast<uint32_t>(data.size())),
                  V_OK);
        const std::string text = lines.Text();
        // Lines of 64 characters (48 bytes), the last one shorter, each ended with CR LF.
        std::size_t start = 0;
        std::size_t count = 0;
        // Each pass takes one line up to its CR LF, and start moves behind it. A line is the last
        // when nothing follows its end, and only that one may be shorter than 64.
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++count)
        {
            const std::size_t length = end - start;
            if (end + 2 < text.size())
                EXPECT_EQ(length, 64u);
            else
                EXPECT_TRUE(length > 0 && length <= 64) << length;
        }
        // Text after the final CR LF would leave start short of the size.
        EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
        // Division rounded up: 0 bytes give 0 lines, 48 give 95 / 48 = 1, 49 give 96 / 48 = 2.
        EXPECT_EQ(count, (size + 47) / 48);

        ArmorText in(text);
        ArmorSink back;
        EXPECT_EQ(mordal::DecodeBase64Lines(in.Stream(), back.Stream()), V_OK);
        EXPECT_EQ(back.Text(), data);
    }
}

TEST(MordalBase64Lines, KnownEncoding)
{
    // A round trip would also pass if writer and reader shared a wrong alphabet, so literal text
    // is compared here, including '+' and '/'.
    const std::string all = AllBytes();
    ArmorSink lines;
    ASSERT_EQ(
        mordal::WriteBase64Lines(lines.Stream(), reinterpret_cast<const unsigned char*>(all.data()), 256),
        V_OK);
    const std::string text = lines.Text();
    EXPECT_EQ(text.substr(0, 66), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\r\n");
    // Five full lines take 240 bytes; the remaining 16 make 24 characters with "==", and CR LF
    // brings the tail to 26.
    EXPECT_EQ(text.substr(text.size() - 26), "8PHy8/T19vf4+fr7/P3+/w==\r\n");
}

TEST(MordalArmorWriter, BlockLayout)
{
    const std::string data = "ABC";
    ArmorSink out;
    ASSERT_EQ(mordal::WriteArmor(out.Stream(), mordal::ArmorLabel::Signature,
                                 reinterpret_cast<const unsigned char*>(data.data()), 3),
              V_OK);
    EXPECT_EQ(out.Text(), "-----BEGIN MORDL SIGNATURE-----\r\n\r\nQUJD\r\n-----END MORDL SIGNATURE-----\r\n");

    ArmorSink empty;
    // Without data there is no body line at all: the end line follows the empty line directly.
    ASSERT_EQ(mordal::WriteArmor(empty.Stream(), mordal::ArmorLabel::Message, nullptr, 0), V_OK);
    EXPECT_EQ(empty.Text(), "-----BEGIN MORDL MESSAGE-----\r\n\r\n-----END MORDL MESSAGE-----\r\n");

    // A fixed buffer too small for the block: the write failure is the result.
    char small[40];
    vStream* fixed = vMemStream(small, sizeof small, 0, vDummyRealloc);
    EXPECT_EQ(mordal::WriteArmor(fixed, mordal::ArmorLabel::SignedMessage,
                                 reinterpret_cast<const unsigned char*>(data.data()), 3),
              V_NO_MEMORY);
    fixed->close(fixed);
}

TEST(MordalArmorReader, SignaturesRoundTrip)
{
    // Two signature blocks among other lines: both are decoded, in order, into the signatures.
    const std::string first = AllBytes();
    // 256 and 13 bytes both leave one byte over, so each body ends in a padded group and the
    // second block has to start with a fresh one.
    const std::string second = "second packet";
    ArmorSink armored;
    mordal::WriteText(armored.Stream(), "some leading text\r\n");
    ASSERT_EQ(mordal::WriteArmor(armored.Stream(), mordal::ArmorLabel::Signature,
                                 reinterpret_cast<const unsigned char*>(first.data()), 256),
              V_OK);
    mordal::WriteText(armored.Stream(), "between\r\n");
    ASSERT_EQ(mordal::WriteArmor(armored.Stream(), mordal::ArmorLabel::Signature,
                                 reinterpret_cast<const unsigned char*>(second.data()),
                                 static_cast<uint32_t>(second.size())),
              V_OK);
    ArmorText in(armored.Text());
    ArmorSink signatures;
    EXPECT_EQ(mordal::ReadArmor(in.Stream(), nullptr, signatures.Stream()), V_OK);
    EXPECT_EQ(signatures.Text(), first + second);
}

struct ArmorCase
{
    const char* name;
    std::string text;
    vResult result;
    std::string signatures;
};

TEST(MordalArmorReader, LinesAndFaults)
{
    const std::string sig = " SIGNATURE-----";
    // Headers are skipped undecoded, so the '*' in "Comment: x*y" does no harm. The word after
    // BEGIN or END is free, but the labels must agree: "END X SIGNATURE" closes a PGP signature,
    // "END MORDL MESSAGE" does not. Message blocks leave no output, yet a bad character in one
    // still fails the whole read. Input ending inside a block, headers included, is a fault,
    // unlike an end line met among the headers.
    const std::vector<ArmorCase> cases = {
        {"nothing armored", "plain text\r\nmore\r\n", V_OK, ""},
        {"any word between marker and label",
         "-----BEGIN PGP SIGNATURE-----\r\n\r\nQUJD\r\n-----END X SIGNATURE-----\r\n", V_OK, "ABC"},
        {"header lines skipped to the first empty line",
         "-----BEGIN MORDL SIGNATURE-----\r\nVersion: 2.6\r\nComment: x*y\r\n\r\nQUJD\r\n-----END MORDL "
         "SIGNATURE-----\r\n",
         V_OK, "ABC"},
        {"LF line ends", "-----BEGIN MORDL SIGNATURE-----\n\nQU\nJD\n-----END MORDL SIGNATURE-----\n", V_OK,
         "ABC"},
        {"message blocks are decoded and dropped",
         ArmorBlock(" MESSAGE-----", "QUJD\r\n") + ArmorBlock(sig, "QQ==\r\n"), V_OK, "A"},
        {"block ending among its headers holds nothing",
         "-----BEGIN MORDL SIGNATURE-----\r\nVersion: 1\r\n-----END MORDL SIGNATURE-----\r\n", V_OK, ""},
        {"marker without a label is no armor line", "-----BEGIN MORDL\r\n\r\nQUJD\r\n", V_OK, ""},
        {"character outside the alphabet", ArmorBlock(sig, "QU.D\r\n"), V_BAD_FORMAT, ""},
        {"line starts with '=' while a group is open", ArmorBlock(sig, "QQ\r\n==\r\n"), V_BAD_FORMAT, ""},
        {"'=' after one character", ArmorBlock(sig, "QUJDQ=\r\n"), V_BAD_FORMAT, ""},
        {"unfinished group at the end line", ArmorBlock(sig, "QUJDQU\r\n"), V_BAD_FORMAT, ""},
        {"bad character in a message block", ArmorBlock(" MESSAGE-----", "Q!JD\r\n"), V_BAD_FORMAT, ""},
        {"end line of another label", ArmorBlock(sig, "QUJD\r\n-----END MORDL MESSAGE-----\r\n"),
         V_BAD_FORMAT, ""},
        {"cut off in the body", "-----BEGIN MORDL SIGNATURE-----\r\n\r\nQUJD\r\n", V_BAD_FORMAT, ""},
        {"cut off in the headers", "-----BEGIN MORDL SIGNATURE-----\r\nVersion: 1\r\n", V_BAD_FORMAT, ""},
    };
    for (const ArmorCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArmorText in(c.text);
        ArmorSink signatures;
        EXPECT_EQ(mordal::ReadArmor(in.Stream(), nullptr, signatures.Stream()), c.result);
        if (c.result == V_OK)
        {
            EXPECT_EQ(signatures.Text(), c.signatures);
        }
    }
}

TEST(MordalArmorReader, ClearSignedTextIsDigestedAsCrLfLines)
{
    // Longer than the 1023 characters of a line that the expected digest covers.
    const std::string longLine(1100, 'L');
    const std::string text = "-----BEGIN MORDL SIGNED MESSAGE-----\r\n"
                             "Hash: MD5\r\n"
                             "\r\n"
                             "first line\r\n"
                             "second\n"
                             "\r\n" +
                             longLine + "\r\n" + ArmorBlock(" SIGNATURE-----", "QUJD\r\n") +
                             ArmorBlock(" MESSAGE-----", "QQ==\r\n") + "trailing text is not digested\r\n";
    ArmorText in(text);
    ArmorSink signatures;
    MD5_CTX digest;
    MD5Init(&digest);
    uint32_t digested = 0;
    EXPECT_EQ(mordal::ReadArmor(in.Stream(), &digest, signatures.Stream(), &digested), V_OK);
    // The header and the empty line after it are left out, "second" gets CR LF for its bare LF,
    // and the long line loses 77 characters but keeps its line end. That makes 12 + 8 + 2 + 1025 =
    // 1047 bytes, the count expected in digested.
    const std::string signedText = "first line\r\nsecond\r\n\r\n" + std::string(1023, 'L') + "\r\n";
    EXPECT_EQ(mordal_testing::FinalHex(digest), mordal_testing::Md5Hex(signedText));
    EXPECT_EQ(digested, signedText.size());
    EXPECT_EQ(signatures.Text(), "ABC");

    // Without a digest the clear-signed lines are only skipped.
    ArmorText again(text);
    ArmorSink only;
    EXPECT_EQ(mordal::ReadArmor(again.Stream(), nullptr, only.Stream()), V_OK);
    EXPECT_EQ(only.Text(), "ABC");
}

TEST(MordalArmorReader, ReadErrorsAreReported)
{
    // Input that breaks off with an I/O error after whole lines: no reader takes it for the end.
    const std::string text = ArmorBlock(" SIGNATURE-----", "QUJD\r\n");
    // The lambdas bring readers with different parameters to one form. Output and digest are null,
    // as only the result matters here.
    const std::vector<std::pair<const char*, std::function<vResult(vStream*)>>> readers = {
        {"text lines", [](vStream* in) { return mordal::CopyTextLines(in, nullptr, nullptr, nullptr); }},
        {"bare Base64 lines", [](vStream* in) { return mordal::DecodeBase64Lines(in, nullptr); }},
        {"armor", [](vStream* in) { return mordal::ReadArmor(in, nullptr, nullptr); }},
    };
    for (const auto& [name, read] : readers)
    {
        SCOPED_TRACE(name);
        // The bare decoder knows no begin lines and would answer V_BAD_FORMAT to the armored text,
        // hiding the I/O error. Both texts are complete, so a reader that took the failure for the
        // end would return V_OK.
        ArmorText in(name == std::string("bare Base64 lines") ? "QUJD\r\n" : text);
        in.Stream()->read = ReadThenFail;
        EXPECT_EQ(read(in.Stream()), V_IO_ERROR);
    }
}
