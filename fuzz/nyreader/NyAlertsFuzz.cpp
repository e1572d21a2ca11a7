// Feeds damaged alerts files to the alerts walk: a small file written by nygen with the input laid over
// it (an offset from the input's first four bytes, a cut when the fifth is odd), or the input itself as
// the whole file. Every walk ends with a result or an error text, reads nothing beyond the record it hands
// out, and never writes the file.

#include "AlertsReader.h"
#include "fuzzsupport/FuzzFiles.h"
#include "fuzzsupport/OverlaidFile.h"
#include "nygen/AlertFile.h"
#include "nyreader/NyReader.h"
#include "testsupport/DiscardedRuntimeLogs.h"
#include "testsupport/IniText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

namespace
{
const testsupport::TempDir& Folder()
{
    static const testsupport::TempDir folder = fuzzsupport::MemoryFolder("nyalerts-fuzz");
    return folder;
}

const std::string& BaseFile()
{
    static const std::string bytes = []
    {
        std::vector<nygen::AlertPlan> alerts(3);
        for (std::size_t i = 0; i < alerts.size(); ++i)
        {
            alerts[i].send_type = static_cast<uint8_t>(i * 4);
            alerts[i].firm_id = "FIRM";
            alerts[i].data_id = "ID";
            alerts[i].body = std::string(40 + i, 'b');
            alerts[i].class_codes = {"TQBR"};
            alerts[i].user_ids = {1, 2};
        }
        return nygen::AlertFileBytes(alerts);
    }();
    return bytes;
}

int32_t OnAlert(const void* record)
{
    const auto* alert = static_cast<const sAlertDesc*>(record);
    // Touch every byte the accessors hand out.
    volatile std::size_t sum =
        std::strlen(get_sAlertDesc_firm_id(alert)) + std::strlen(get_sAlertDesc_client_code(alert));
    if (const uint8_t* id = get_sAlertDesc_data_id_ptr(alert))
        sum = sum + id[get_sAlertDesc_data_id_size(alert) - 1];
    if (const uint64_t body = get_sAlertDesc_body_size(alert))
        sum = sum + get_sAlertDesc_body_ptr(alert)[body - 1];
    if (const char* code = get_sAlertDesc_class_code(alert))
        sum = sum + std::strlen(code);
    if (const uint32_t* users = get_sAlertDesc_user_id_ptr(alert))
        sum = sum + users[get_sAlertDesc_user_id_size(alert) - 1];
    if (get_sAlertDesc_send_type(alert) > 7)
        __builtin_trap();
    (void)sum;
    return 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The file's bytes and what is read back after the walk: kept from input to input.
    static std::string bytes;
    static std::string after;
    fuzzsupport::OverlaidFile(data, size, BaseFile(), bytes,
                              [](uint32_t offset, uint8_t fifth, uint32_t fileSize)
                              {
                                  // Most of the file is the empty directory: aim at its live words and
                                  // the records more often.
                                  if ((fifth & 2) == 0)
                                      return offset;
                                  return ((fifth & 4) != 0 ? fileSize - 600 : 0) + offset % 600;
                              });
    static const std::string path = Folder() / "alert.ny";
    fuzzsupport::WriteWhole(path, bytes.data(), bytes.size());
    static const std::string ini =
        Folder().Write("gate.ini", testsupport::IniText().Section("Export").Key("alerts", path).Text());
    nyreader::AlertsReader reader;
    try
    {
        reader.Init(ini, "Export");
        reader.Walk(OnAlert);
    }
    catch (const std::exception& e)
    {
        if (e.what()[0] == 0)
            __builtin_trap(); // every failure names itself
    }
    fuzzsupport::ReadWhole(path, after);
    if (after != bytes)
        __builtin_trap(); // the walk only reads
    return 0;
}
