#include "foundation/Utils/LastError.h"

#include <cerrno>
#include <cstring>

namespace Library::Utils
{
std::string GetErrorText(int code)
{
    char buf[256] = {};
    // The GNU strerror_r returns a pointer that may or may not be buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    std::string msg = text ? text : "";
    while (!msg.empty() &&
           (msg.back() == ' ' || msg.back() == '\r' || msg.back() == '\n' || msg.back() == '\t'))
        msg.pop_back();
    return "(" + std::to_string(code) + "):" + msg;
}

std::string GetLastErrorText()
{
    return GetErrorText(errno);
}

int GetLastErrorCode()
{
    return errno;
}

bool LastErrorEquals(int code)
{
    return errno == code;
}
} // namespace Library::Utils
