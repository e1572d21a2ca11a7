// vStartActivity, vStopActivity and the default tick: the progress line keeps its newest 255 characters.

#include "Activity.h"

#include "Internal.h"

#include <cstdio>
#include <cstring>

namespace
{
// Keeps one heap record per running operation and hands it out as an opaque handle. Starting an
// activity fills in the record, each default tick appends to its progress line and returns its
// stop state, and stopping it wipes and frees the record. Ticks reach the default through a
// replaceable hook, and SetActivityStop sets what later ticks return.
constexpr std::size_t TEXT_ROOM = 1024;
constexpr std::size_t PROGRESS_ROOM = 256;

struct ActivityRecord
{
    char title[256];
    char text[TEXT_ROOM];
    char progress[PROGRESS_ROOM];
    int stop;
};

ActivityRecord* RecordOf(void* activity)
{
    return static_cast<ActivityRecord*>(activity);
}
} // namespace

namespace mordal
{
std::string ActivityProgress(void* activity)
{
    return activity != nullptr ? RecordOf(activity)->progress : "";
}

void SetActivityStop(void* activity, int state)
{
    if (activity != nullptr)
        RecordOf(activity)->stop = state;
}
} // namespace mordal

extern "C"
{

    vTickActivityHook vTickActivity = vTickActivityDefault;

    void* vStartActivity(int, const char* title, const char* format, ...)
    {
        // The record must start zeroed: the first tick measures progress with strlen, and a stop
        // of 0 means go on.
        auto* record = static_cast<ActivityRecord*>(vCalloc(1, sizeof(ActivityRecord)));
        if (record == nullptr)
            return nullptr;
        std::snprintf(record->title, sizeof record->title, "%s", title != nullptr ? title : "");
        if (format != nullptr)
        {
            va_list args;
            va_start(args, format);
            std::vsnprintf(record->text, sizeof record->text, format, args);
            va_end(args);
        }
        return record;
    }

    void vStopActivity(void* activity)
    {
        if (activity == nullptr)
            return;
        // Wipes before freeing, since the texts would otherwise stay in the heap. The handle is
        // dead afterwards.
        mordal::Wipe(activity, sizeof(ActivityRecord));
        vFree(activity);
    }

    vTickActivityHook vSetTickActivity(vTickActivityHook hook)
    {
        // Returns the replaced hook so that the caller can put it back.
        const vTickActivityHook previous = vTickActivity;
        vTickActivity = hook;
        return previous;
    }

    int vTickActivityDefault(void* activity, const char* text)
    {
        if (activity == nullptr)
            return 0;
        ActivityRecord& record = *RecordOf(activity);
        if (text != nullptr)
        {
            const std::size_t room = PROGRESS_ROOM - 1;
            const std::size_t have = std::strlen(record.progress);
            const std::size_t add = std::strlen(text);
            if (add >= room)
                std::memcpy(record.progress, text + add - room, room + 1);
            else
            {
                // Drops just enough of the oldest characters. With 250 held and 10 added, drop is
                // 5: 245 move to the front and the 10 follow, making 255. The final memcpy brings
                // the terminator.
                const std::size_t drop = have + add > room ? have + add - room : 0;
                std::memmove(record.progress, record.progress + drop, have - drop);
                std::memcpy(record.progress + have - drop, text, add + 1);
            }
        }
        return record.stop;
    }

} // extern "C"
