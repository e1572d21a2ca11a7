/*
 * Keeps two kinds of descriptive text: a banner for each thread, held in its log state as a copy
 * or as a pointer, and one application text for the process, which grows line by line under a
 * mutex.
 */
#include "runtime/Banner.h"

#include "ThreadLogState.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace
{
struct AppInfo
{
    std::mutex mutex;
    std::string text;
};

AppInfo& Info()
{
    static AppInfo info;
    return info;
}
} // namespace

extern "C"
{
    void setbanner(const char* text)
    {
        libv::ThreadLogState& state = libv::ThreadLog();
        std::snprintf(state.banner, sizeof state.banner, "%s", text != nullptr ? text : "");
    }

    void setbanner_ptr(const char* text)
    {
        // Stores the pointer itself, so the text must stay valid until it is replaced or unset.
        libv::ThreadLog().bannerPointer = text;
    }

    void unsetbanner_ptr()
    {
        libv::ThreadLog().bannerPointer = nullptr;
    }

    void appendappinfo(const char* text)
    {
        AppInfo& info = Info();
        const std::lock_guard<std::mutex> lock(info.mutex);
        info.text += text != nullptr ? text : "";
        info.text += '\n';
    }

    const char* getappinfo()
    {
        AppInfo& info = Info();
        const std::lock_guard<std::mutex> lock(info.mutex);
        return info.text.c_str();
    }
}
