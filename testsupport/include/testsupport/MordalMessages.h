#pragma once
// The crypto library's messages in tests: a recorder in place of its message hook. Only for test programs
// that link libmordal32.so.

#include "mordal32/Mordal32.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace testsupport
{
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
} // namespace testsupport
