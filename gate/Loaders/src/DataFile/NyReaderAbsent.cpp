/*
 * Gives callers a working object when the reader library fails to load: every initialisation and
 * walk is refused, and the reason for the failure is kept as the last error.
 */
#include "Loaders/DataFile/NyReaderLibrary.h"

namespace TS::Kestrin
{
namespace
{
// Stands in for the data-file reader library when it cannot be loaded.
class CAbsentNyReaderLibrary final : public INyReaderLibrary
{
public:
    explicit CAbsentNyReaderLibrary(std::string error) : m_error(std::move(error)) {}

    bool Available() const override { return false; }
    // False is also what the loaded library gives when an export returns anything but 1, so a
    // caller's failure path serves both.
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
    // The text is fixed at construction, so it is the same whichever call was refused.
    std::string GetLastError() const override { return m_error; }
    // No walk of this library reaches a callback, so no accessor is ever asked for.
    const NyRecordAccessors& Accessors() const override { return m_accessors; }

private:
    std::string m_error;
    // A member, so the reference Accessors returns stays valid as long as this object.
    NyRecordAccessors m_accessors;
};
} // namespace

std::shared_ptr<INyReaderLibrary> MakeAbsentNyReaderLibrary(const std::string& reason)
{
    std::string error = "the data-file reader library is not available";
    // Reason "no file x.so" gives "... is not available: no file x.so"; an empty one leaves no
    // dangling colon.
    if (!reason.empty())
        error += ": " + reason;
    return std::make_shared<CAbsentNyReaderLibrary>(std::move(error));
}
} // namespace TS::Kestrin
