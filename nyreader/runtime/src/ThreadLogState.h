#pragma once
// What each thread keeps for its log lines: the line buffer and its append position, the mark, the
// banner and the host program's name.

#include "runtime/LogFiles.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace libv
{
struct ThreadLogState
{
    static constexpr std::size_t BufferSize = 4000;
    static constexpr std::size_t LineLimit = 2000;
    static constexpr std::size_t MarkSize = 8;
    static constexpr std::size_t BannerSize = 257;
    static constexpr std::size_t ModuleSize = 301;

    struct Free
    {
        void operator()(char* block) const;
    };
    std::unique_ptr<char, Free> buffer; // made with jdalloc at the first line, zero-filled
    char* append = nullptr;
    char mark[MarkSize] = {};
    char banner[BannerSize] = {};
    const char* bannerPointer = nullptr;
    char module[ModuleSize] = {};
    // The thread's file of each registry (events, errors, network events), by the registry's address.
    std::vector<std::pair<const void*, std::shared_ptr<EVENTS>>> files;
    // What a failed write to a file of the line being delivered (or the first write that worked after
    // failures) leaves to report once the line has reached every destination.
    std::string fileTrouble;

    // The line buffer, made on first use.
    char* Line();
    // The banner the thread's lines show.
    const char* Banner() const { return bannerPointer != nullptr ? bannerPointer : banner; }
};

// The calling thread's record, made on first use and freed when the thread ends. It is held through a
// thread slot, not a thread_local object, so the runtime's own threads holding one never keep the
// library from being unloaded.
ThreadLogState& ThreadLog();

} // namespace libv
