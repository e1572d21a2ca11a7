/*
 * A reader library that refuses every request: opening and walking calls answer false, and no
 * reader passed in is ever called. A gate in the CSV mode works with it, since OpenReaders returns
 * before using the library; in the data-file mode the failed InitClasses ends the load.
 */
#include "Kestrin/NyReader.h"

namespace TS::Kestrin
{
namespace
{
// Stands in for the data-file reader library while it is not linked.
class CAbsentNyReaderLibrary final : public INyReaderLibrary
{
public:
    bool InitClasses(const std::string&, const std::string&) override { return false; }
    bool InitDynParams(const std::string&, const std::string&) override { return false; }
    bool InitAlerts(const std::string&, const std::string&) override { return false; }
    bool InitFutLimits(const std::string&, const std::string&) override { return false; }
    bool InitFutPositions(const std::string&, const std::string&) override { return false; }
    bool ForEachClass(INyReader&) override { return false; }
    bool ForEachSecurityInClass(const std::string&, INyReader&) override { return false; }
    bool ForEachAlert(INyReader&) override { return false; }
    bool ForEachFutPosition(INyReader&) override { return false; }
    bool ForEachFutLimit(INyReader&) override { return false; }
    // OpenReaders logs this text as the cause when InitClasses answers false.
    std::string GetLastError() const override { return "the data-file reader library is not available"; }
};
} // namespace

std::shared_ptr<INyReaderLibrary> MakeAbsentNyReaderLibrary()
{
    return std::make_shared<CAbsentNyReaderLibrary>();
}
} // namespace TS::Kestrin
