#pragma once
// The system-information report: an XML file ("systeminfo.xml") of named blocks carried from one run of
// the gateway to the next. The keeper reads the blocks when the report is opened and writes them all
// again, with a fresh save time, when the process ends:
//
//   <?xml version="1.0"?>
//   <SystemInfo SaveTime="20240131-15:04:05">
//   	<Block name="A"/>
//   </SystemInfo>
//
// Blocks are written in ascending order of name (byte by byte), one a line, indented by a tab, laid out
// and escaped by the XML document writer. The file is replaced in one step: a save that fails leaves the
// former report as it was. No report is created where none was read, and the start argument "new" (any
// letter case) leaves the file untouched.

#include "foundation/Thread/Mutex.h"
#include "foundation/Utils/DateTime.h"
#include "foundation/Xml/Node.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Library
{
// A component that owns one block of the report.
class ISystemInfoBlock
{
public:
    virtual ~ISystemInfoBlock() = default;
    // The block's name.
    virtual std::string GetName() = 0;
    // Reads the held block element with the start arguments.
    virtual bool Read(Xml::ElementNode& block, const std::vector<std::string>& arguments) = 0;
    // Fills a new block element that already carries its "name"; false drops the element.
    virtual bool Write(Xml::ElementNode& block) = 0;
    // Takes over the block element as read again from the file.
    virtual bool Restore(Xml::ElementNode& block) = 0;
};

class CSystemInfo
{
public:
    // The walk over a parsed report that finds its save time and its blocks.
    class CFileReader;

    // The process-wide keeper, created at the first call and saved at normal process exit.
    static CSystemInfo& Instance();

    // A keeper of its own (tests); `saveOnExit` makes its destructor save.
    explicit CSystemInfo(bool saveOnExit);
    // Saves (answer dropped) when a path was opened and save-on-exit is on.
    ~CSystemInfo();
    CSystemInfo(const CSystemInfo&) = delete;
    CSystemInfo& operator=(const CSystemInfo&) = delete;

    // Replaces the start arguments; always true. Before other threads use the keeper.
    bool SetArguments(const std::vector<std::string>& arguments);
    // Stores the path and loads its blocks and save time, unless an argument is "new" (any case): then
    // what is held stays. A missing, unreadable or malformed file leaves no block held. Before other
    // threads use the keeper.
    void Open(const std::string& path);
    // Writes the report; true without touching the file when no block is held. False when the file
    // cannot be written (the former report stays).
    bool Save();
    // The "SaveTime" read by the last Open; zero when none was read.
    Utils::CDateTime GetSaveTime();
    void DisableSaveOnExit();

    // Makes the block anew through the component's Write and holds it under its name.
    bool WriteBlock(ISystemInfoBlock& block);
    // The component's Read of the held block; false when none of its name is held.
    bool ReadBlock(ISystemInfoBlock& block);
    // Reads the block of its name again from the file (the last one of the name wins) and answers the
    // component's Restore of it; false when none is held or the file cannot be read.
    bool RestoreBlock(ISystemInfoBlock& block);

private:
    using ElementPtr = std::unique_ptr<Xml::ElementNode>;

    Thread::Mutex m_lock;
    bool m_saveOnExit;
    std::string m_path;
    Utils::CDateTime m_savedTime;
    std::map<std::string, ElementPtr> m_blocks;
    std::vector<std::string> m_arguments;
};
} // namespace Library
