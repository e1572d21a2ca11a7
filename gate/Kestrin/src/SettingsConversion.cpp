// The gate's settings conversion: the user command "update" runs the updater engine with the gate's and
// the kernel's updaters of every version step newer than the version the operator names.

#include "Kestrin/KestrinTS.h"

#include "Kestrin/KestrinUpdater.h"
#include "NameTables/GlobalConstants.h"
#include "foundation/IniFile/IniFileUpdater.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Updater/TarvexUpdater.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace TS::Kestrin
{
namespace
{
using Library::Utils::Version;

constexpr Version DefaultFromVersion{3, 1, 0};

// One version step of the conversion: the gate's updater and, where the step has one, the kernel's.
// Both are registered when the from-version is below the step's version.
struct ConversionRow
{
    Version step;
    Version gateFrom;
    Version gateTo;
    std::optional<std::pair<Version, Version>> kernel;
};

// The gate's 2.6.0 -> 2.7.0 has no kernel counterpart; it is wanted for a from-version with major below
// 2, or below 3 with minor below 7, which is exactly a from-version below 2.7.0.
const ConversionRow ConversionRows[] = {
    {{2, 6, 0}, {2, 5, 0}, {2, 6, 0}, std::pair<Version, Version>{{8, 3, 4}, {9, 0, 4}}},
    {{2, 7, 0}, {2, 6, 0}, {2, 7, 0}, std::nullopt},
    {{3, 0, 0}, {2, 7, 0}, {3, 0, 0}, std::pair<Version, Version>{{9, 0, 4}, {11, 0, 0}}},
    {{3, 1, 0}, {3, 0, 0}, {3, 1, 0}, std::pair<Version, Version>{{11, 0, 0}, {11, 0, 4}}},
    {{4, 0, 0}, {3, 1, 0}, {4, 0, 0}, std::pair<Version, Version>{{11, 0, 4}, {13, 0, 0}}},
};

bool HasArgument(const std::vector<std::string>& arguments, std::string_view word)
{
    const std::string wanted(word);
    return std::any_of(arguments.begin(), arguments.end(),
                       [&](const std::string& argument)
                       { return Library::Utils::EqualsNoCase(argument, wanted); });
}

// Three dot-separated runs of digits, each at most 255 (a larger number would not fit the version's
// 8-bit parts and would wrap to another version).
bool IsConvertibleVersion(const std::string& text)
{
    if (!Library::Utils::IsVersionString(text))
        return false;
    std::vector<std::string> parts;
    Library::Utils::Split('.', text, parts);
    return std::all_of(parts.begin(), parts.end(),
                       [](const std::string& part)
                       {
                           const std::size_t digits = part.find_first_not_of('0');
                           return digits == std::string::npos ||
                                  (part.size() - digits <= 3 && std::stoul(part.substr(digits)) <= 255);
                       });
}
} // namespace

bool CKestrinTS::RunUserCommand(const std::vector<std::string>& parameters)
{
    if (!HasArgument(parameters, TS::CommandWords::Update))
        return TS::Kernel::CKernelTS::RunUserCommand(parameters);
    return ConvertSettings(parameters);
}

bool CKestrinTS::ConvertSettings(const std::vector<std::string>& arguments,
                                 const Library::Updater::Clock& clock)
{
    if (arguments.empty() || !HasArgument(arguments, TS::CommandWords::Update))
        return false;
    const std::string& path = GetSettingsPath();

    Version from = DefaultFromVersion;
    const std::string fromVersion(TS::CommandWords::FromVersion);
    const auto flag = std::find_if(arguments.begin(), arguments.end(),
                                   [&](const std::string& argument)
                                   { return Library::Utils::EqualsNoCase(argument, fromVersion); });
    if (flag != arguments.end())
    {
        const std::string text = flag + 1 != arguments.end() ? *(flag + 1) : std::string();
        if (!IsConvertibleVersion(text))
        {
            LogErrorFormatted(Syslog::Error::FreeUpdaterErr,
                              "Input command -FromVersion is not valid '%s'. Couldn't convert settings.",
                              text.c_str());
            return false;
        }
        from = Library::Utils::ParseVersion(text);
    }

    // A file that is no settings file is refused first, also when no step is newer than the files.
    Library::Updater::CUpdaterEngine engine(from, clock);
    AddUpdaters(path, engine);
    if (!Library::Ini::CIniFileUpdater(path).CheckSyntax() || !engine.Run())
    {
        LogErrorFormatted(Syslog::Error::FreeUpdaterErr, "%s", "Couldn't convert settings.");
        return false;
    }
    LogInfoFormatted(Syslog::Info::FreeUpdaterMsg, "%s",
                     "Conversion of settings has been successfully completed!");
    return true;
}

void CKestrinTS::AddUpdaters(const std::string& path, Library::Updater::CUpdaterEngine& engine)
{
    using Library::Updater::GWUpdater::CKestrinUpdater;
    using Library::Updater::TVXUpdater::CTarvexUpdater;
    for (const ConversionRow& row : ConversionRows)
    {
        auto gate = std::make_unique<CKestrinUpdater>(row.gateFrom, row.gateTo, path);
        if (row.kernel)
            engine.AddUpdaterPair(
                row.step, std::move(gate),
                std::make_unique<CTarvexUpdater>(row.kernel->first, row.kernel->second, path));
        else if (engine.GetFromVersion() < row.step)
            engine.AddUpdater(std::move(gate));
    }
}
} // namespace TS::Kestrin
