#pragma once
// The extended error notification: a 920-byte record handed to SendInfo of the outside notification
// library "ostrand.dll", loaded once, at the first notification.

#include "runtime/Dll.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace libv
{
#pragma pack(push, 1)
struct VornelInfo
{
    uint16_t kind;
    uint8_t reserved[2];
    uint32_t code;
    uint32_t first;
    uint32_t second;
    uint16_t flags; // 4 when the call's flag is false, else 0
    char text[902]; // at most 900 characters, terminated
};
#pragma pack(pop)
static_assert(sizeof(VornelInfo) == 920);

// The record SendVornelError builds from its arguments.
VornelInfo MakeVornelInfo(uint32_t code, uint16_t kind, uint32_t first, uint32_t second, bool flag,
                          const char* text);

using SendInfoFunction = int (*)(uint32_t target, uint32_t number, void* record);

// A notification library by its module name; SendVornelError uses the one of "ostrand.dll".
class VornelNotifier
{
public:
    explicit VornelNotifier(std::string module) : m_module(std::move(module)) {}
    // Sends the record through SendInfo; the first call loads the library (a missing library raises
    // Dll::LoadError once); without SendInfo it writes an error line and answers 0.
    int Send(uint32_t target, const VornelInfo& record);

private:
    void Load();
    std::string m_module;
    std::mutex m_loadLock;
    bool m_loadAttempted = false;
    std::unique_ptr<Dll> m_library;
    SendInfoFunction m_sendInfo = nullptr;
};
} // namespace libv
