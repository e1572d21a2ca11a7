#pragma once
// Test helpers of the crypto library's tests: a clean settings record, a recorder in place of the
// message hook, hex texts and whole-file reads through streams.

#include "Internal.h"
#include "mordal32/Mordal32.h"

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

struct ShownMessage
{
    int kind;
    std::string title;
    std::string text;
};

// Records every message in place of the vvMessage hook and answers with `answer`; restores the hook.
class MessageRecorder
{
public:
    explicit MessageRecorder(vResult answer = V_OK) : previous_(vvMessage)
    {
        Answer() = answer;
        Shown().clear();
        vvMessage = Record;
    }
    ~MessageRecorder() { vvMessage = previous_; }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::vector<ShownMessage>& Messages() const { return Shown(); }

private:
    static std::vector<ShownMessage>& Shown()
    {
        static std::vector<ShownMessage> shown;
        return shown;
    }
    static vResult& Answer()
    {
        static vResult answer = V_OK;
        return answer;
    }
    static vResult Record(int kind, const char* title, const char* format, va_list args)
    {
        char text[4096];
        std::vsnprintf(text, sizeof text, format, args);
        Shown().push_back({kind, title != nullptr ? title : "", text});
        return Answer();
    }

    vMessageHook previous_;
};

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
