#pragma once
// The data-file mode's part of the load as the gate runs it: the walks of the server's files through the
// reader library, whose callbacks build the gate's classes, securities, futures limits and positions and
// price ranges. The gate gets the object from its file loaders (CFileLoaders::dataFile, the data-file
// loader of gate/Loaders by default) and hands it what it reads and fills.

#include "Kestrin/LoaderInputs.h"
#include "Kestrin/NyReader.h"
#include "common/Setting.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace TS::Data
{
class CKestrinClass;
}

namespace TS::Kestrin
{
// What the data-file loader reads and fills besides the file loaders' inputs.
struct CDataFileInputs
{
    CLoaderInputs files;
    // The reader library the walks go through.
    INyReaderLibrary& reader;
    // The server class codes of [Classes] and the kernel codes they map to (filled before the class walk).
    const std::map<std::string, std::string>& classCodeMap;
    // The futures/options settings of the class (the gate's ReadClassSettings).
    std::function<void(const std::string&, Data::CKestrinClass&)> readClassSettings;
    // The gate's dates and time the reader asks for (INyReader's GetCurrentDate and GetCurrentTime).
    std::function<uint32_t(bool)> currentDate;
    std::function<uint32_t()> currentTime;
    // The worker threads that build the walked securities (0: DefaultDataFileWorkers; 1: none) and the
    // securities a worker takes at a time, as the gate holds them at each walk.
    const unsigned& workers;
    const std::size_t& batch;
};

class IDataFileLoads : public INyReader
{
public:
    // Before the class walk: no server class has been walked yet.
    virtual void BeginClassWalk() = 0;
    // After a whole class walk: one warning for each [Classes] entry the class file does not have.
    virtual void WarnClassesNotInClassFile() const = 0;
    // The securities of every gate class's source classes; true.
    virtual bool LoadSecurities() = 0;
    // The walks of the futures-limits and futures-positions files; true.
    virtual bool LoadFutLimits() = 0;
    virtual bool LoadFutPositions() = 0;
    // The price ranges of the alerts file; false when the walk did not reach its end.
    virtual bool LoadAlertPriceRanges() = 0;
};

// The full path of the server data file of the [Export] key (GateSettings.h) as the reader locates it:
// the key's value, the default name when the key is missing or empty, against the program's folder.
std::string DataFilePath(const Library::Ini::CIniFile& settings, const common::Setting& file);
} // namespace TS::Kestrin
