#pragma once
// Test helpers of the crypto library's tests: a clean settings record, the recorder in place of the
// message hook, hex texts (of MD5 digests too) and whole-file reads through streams.

#include "Internal.h"
#include "mordal32/Mordal32.h"
#include "testsupport/MordalMessages.h"

#include <cstdio>
#include <string>
#include <vector>

namespace mordal_testing
{
// Empties every text of vSettings and clears the flags, so that vInit starts from nothing.
inline void ClearSettings()
{
    char** texts[] = {&vSettings->secring,   &vSettings->pubring,     &vSettings->work_dir,
                      &vSettings->cfg_file,  &vSettings->lib_dir,     &vSettings->myname,
                      &vSettings->seed_file, &vSettings->db_username, &vSettings->db_userpassword};
    for (char** text : texts)
        mordal::ReplaceText(text, nullptr);
    vSettings->flags = 0;
}

using testsupport::MessageRecorder;
using testsupport::ShownMessage;

// Lower-case hex of the bytes.
inline std::string Hex(const void* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
    {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

// Finishes the digest and gives it in lower-case hex.
inline std::string FinalHex(MD5_CTX& digest)
{
    unsigned char sum[16];
    MD5Final(sum, &digest);
    return Hex(sum, sizeof sum);
}

// Lower-case hex of the bytes' MD5 digest, taken in one update.
inline std::string Md5Hex(const std::string& data)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, data.data(), static_cast<unsigned>(data.size()));
    return FinalHex(context);
}

// The bytes of a hex text.
inline std::vector<unsigned char> Bytes(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Everything a stream holds from its read position on.
inline std::string ReadAll(vStream* stream)
{
    std::string out;
    char chunk[512];
    for (int n; (n = stream->read(stream, chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<std::size_t>(n));
    return out;
}
} // namespace mordal_testing
