#pragma once
// A gate in data-file mode over a generated server data set: the class file with the class TQBR
// (securities SBER at price scale 2 and GAZP at scale 0), its current data, and the alerts, futures
// limits and futures positions files a test describes, all read through a fresh copy of the reader
// library. The firm MC0001 trades TQBR.

#include "../../../Kestrin/tests/GateFixture.h"
#include "NyReaderFiles.h"

#include "nygen/AlertFile.h"
#include "nygen/FuturesFiles.h"

#include "foundation/Utils/AlertFieldStream.h"

#include <cstdint>

#include <string>
#include <vector>

namespace gate_test
{
// The bytes of an alert body, as the alerts file holds them.
inline std::string AlertBytes(const Library::Utils::CAlertFieldContainerEx& body)
{
    return std::string(reinterpret_cast<const char*>(body.Data()), body.Size());
}

// The plan of an alert of the type with the body.
inline nygen::AlertPlan Alert(uint32_t type, const std::string& body)
{
    nygen::AlertPlan plan;
    plan.type = type;
    plan.body = body;
    return plan;
}

// The plan of the record's alert: its type and the body it builds.
template <typename Record> nygen::AlertPlan AlertOf(const Record& alert)
{
    Library::Utils::CAlertFieldContainerEx body;
    alert.BuildBody(body);
    return Alert(alert.GetAlertType(), AlertBytes(body));
}

class DataFileGateFixture : public GateFixture
{
protected:
    // The description of the class file and current data; tests may add lines.
    std::string description = "class 1 TQBR\n"
                              "param 1 last scale=2 name.25=last|last|\n"
                              "param 2 lot name.25=lot|lot|\n"
                              "security 1 SBER scale=2 lot_size=10\n"
                              "security 2 GAZP scale=0 lot_size=1\n"
                              "element 1 1 int.0=100\n"
                              "element 2 1 int.0=5\n";
    std::vector<nygen::AlertPlan> alerts;
    std::vector<nygen::FutLimitPlan> limits;
    std::vector<nygen::FutPositionPlan> positions;
    // Replaces the bytes of a file written from the plans above, when not empty.
    std::string alertBytes, limitBytes, positionBytes;
    std::string futOpt;

    // The settings of the data-file gate; tests may add sections.
    testsupport::IniText Settings() const
    {
        testsupport::IniText text;
        text.Section("Export")
            .Key("ExportMode", "ny")
            .Key("classes", dir / "class.ny")
            .Key("dynparams", dir / "data.ny")
            .Key("alerts", dir / "alert.ny")
            .Key("flimits", dir / "flimit.ny")
            .Key("fclipos", dir / "fclipos.ny")
            .Section("Classes")
            .Key("TQBR", "")
            .Section("Firms")
            .Key("MC0001", "TQBR")
            .Section("MC0001")
            .Key("FirmName", "Vesk Capital");
        return text;
    }

    // Writes the files, makes the gate over them and loads it; the load's result.
    uint8_t LoadDataFiles(const testsupport::IniText& settings)
    {
        WriteDataFiles(dir, description);
        dir.Write("alert.ny", alertBytes.empty() ? nygen::AlertFileBytes(alerts) : alertBytes);
        dir.Write("flimit.ny", limitBytes.empty() ? nygen::FutLimitsBytes(limits) : limitBytes);
        dir.Write("fclipos.ny", positionBytes.empty() ? nygen::FutPositionsBytes(positions) : positionBytes);
        Make(settings, futOpt, LoadReaderCopy(dir));
        return gate->Load();
    }
    uint8_t LoadDataFiles() { return LoadDataFiles(Settings()); }
};
} // namespace gate_test
