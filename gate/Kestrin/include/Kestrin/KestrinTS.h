#pragma once
// The gate's kernel object: the kernel manager loads the trading data into the kernel containers
// through it (from CSV files by default, from the server's data files when [Export] ExportMode is
// "ny"), asks whether it is loaded, reloads it, asks the market identifier (6) and hands it every
// transaction, which it refuses. The loaders it runs fill the containers: the file loaders and, in
// data-file mode, the data-file loader, which takes the callbacks of the reader's walks.

#include "Containers/KernelTS.h"
#include "Kestrin/DataFileLoads.h"
#include "Kestrin/LoaderInputs.h"
#include "Kestrin/NyReader.h"
#include "common/Setting.h"
#include "foundation/Updater/UpdaterEngine.h"
#include "foundation/Utils/MultiLangString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Library::Ini
{
class CIniFile;
}

namespace TS
{
class CFirm;
namespace Data
{
class CKestrinClass;
class CParameter;
} // namespace Data
} // namespace TS

namespace TS::Kestrin
{
class CKestrinGlobal;

// Results of Load.
namespace LoadResult
{
inline constexpr uint8_t Started = 1;
inline constexpr uint8_t Retry = 2;
inline constexpr uint8_t Failed = 3;
} // namespace LoadResult

class CKestrinTS;

// The file loaders the load runs, each given the load's inputs; each answers false when its whole input
// is unusable. The program hands the gate those of gate/Loaders (DefaultFileLoaders); tests put their own
// in place.
struct CFileLoaders
{
    using Loader = std::function<bool(const CLoaderInputs&)>;
    Loader securitiesCsv;
    Loader futLimitsCsv;
    Loader futPositionsCsv;
    Loader ccpPriceRangesCsv;
    Loader msePriceRanges;
    // The data-file mode's loader, made once for a gate.
    std::function<std::unique_ptr<IDataFileLoads>(const CDataFileInputs&)> dataFile;
    // The reader library of the mode, when the gate is given none: the data-file mode reads through it.
    std::function<std::shared_ptr<INyReaderLibrary>(bool dataFileMode)> readerLibrary;
};

class CKestrinTS : public INyReader, public TS::Kernel::CKernelTS
{
public:
    // The market identifier of the trading system the gate serves.
    static constexpr uint32_t MarketId = 6;

    // Reads the settings; the reader library is the given one, or (null) the loaders' library of the mode.
    CKestrinTS(CKestrinGlobal* globalData, CFileLoaders loaders,
               std::shared_ptr<INyReaderLibrary> reader = nullptr);
    ~CKestrinTS() override;

    // Kernel operations ------------------------------------------------------------------------------
    // Clears and refills the containers under the global data's lock: LoadResult::Started, Retry
    // (a class parameter, firm or position step failed) or Failed (reader files, or no securities
    // from either source).
    uint8_t Load() override;
    bool IsLoaded() const override { return m_loaded.load(std::memory_order_acquire); }
    // Info 129, then Load; true exactly when it started.
    bool Restart() override { return Reload(); }
    bool Reload();
    // Every transaction gets the refusal: status 'u', the texts of error 117, the time when unset.
    void ProcessTransaction(TS::Vesk::CTransactionPortal* portal, TS::Kernel::CTransData& transaction,
                            TS::Kernel::CTransReply& reply) override;
    // The refusal into the reply.
    static void FillRefusal(TS::Kernel::CTransReply& reply);
    // 6, whatever the portal.
    uint32_t GetMarketId(const std::string& portalName) override;
    // A start argument "update" (any case) converts the settings (ConvertSettings); other user
    // commands go to the kernel's own handling.
    bool RunUserCommand(const std::vector<std::string>& parameters) override;

    // Settings conversion -------------------------------------------------------------------------------
    // "update" [, "fromversion", <version>] (any case; 3.1.0 without "fromversion"): converts the settings
    // files from that version to the present ones; false when no "update" was asked for, the version is
    // not one (Error 67), or the conversion failed (Error 67, every file as it was). `clock` stands in
    // for the local wall clock.
    bool ConvertSettings(const std::vector<std::string>& arguments,
                         const Library::Updater::Clock& clock = {});
    // Registers, for the settings file, the gate's and the kernel's updaters of every version step newer
    // than the engine's from-version, the gate's before the kernel's of the same step.
    static void AddUpdaters(const std::string& path, Library::Updater::CUpdaterEngine& engine);

    // Reader callbacks: the data-file loader's (DataFile()) -----------------------------------------------
    int OnClass(const sClassParUnitedDesc* record) override { return DataFile().OnClass(record); }
    int OnSecurity(const sClassParUnitedDesc* cls, const sSecurityDesc* record) override
    {
        return DataFile().OnSecurity(cls, record);
    }
    int OnAlert(const sAlertDesc* record) override { return DataFile().OnAlert(record); }
    int OnFutLimit(const sFutLimit* record) override { return DataFile().OnFutLimit(record); }
    int OnFutPosition(const sFutPosition* record) override { return DataFile().OnFutPosition(record); }
    uint32_t GetCurrentDate(bool current) override;
    uint32_t GetCurrentTime() override;

    // The date (yyyymmdd) and time (hhmmss) of `now` moved by a shift read as signed hhmmss, as local
    // time.
    static uint32_t ShiftedDate(std::time_t now, int32_t shift);
    static uint32_t ShiftedTime(std::time_t now, int32_t shift);

    // Load steps ---------------------------------------------------------------------------------------
    // The classes of [Classes] (CSV mode) or of the server's class file (data-file mode).
    void FillClassesDesc();
    // CSV mode: true; data-file mode: initialises the reader library's files.
    bool OpenReaders();
    // One [Classes] pair in CSV mode: the class and its clone.
    void LoadClass(const std::string& classCode, const std::string& value);
    // Tags, parameter file check, per-class settings, then into "Classes"; the class when it was added,
    // else null with the class left with the caller.
    Data::CKestrinClass* AddClass(std::unique_ptr<Data::CKestrinClass>& cls,
                                  const Library::Ini::CIniFile& settings);
    // The futures/options settings of the class (kind, base class codes, type code tables).
    void ReadClassSettings(const std::string& classCode, Data::CKestrinClass& cls);
    bool LoadSecurities();
    // Firms of [Firms] and their trade accounts; true.
    bool LoadFirmsAndTrdAccs();
    // One money position per firm, class tag and class currency; true.
    bool GeneratePositions();
    bool LoadCCPPriceRanges();
    bool LoadFutPositions();
    bool LoadFutLimits();
    // A trade account of the firm for the code unless one exists (Info 140).
    void AddAutoTrdAcc(const TS::CFirm& firm, const std::string& trdAccId);

    // Splits the text at '|' and adds each piece as a value of the language.
    static void ParseEnumValues(TS::Data::CParameter& parameter, Library::Lang lang, const std::string& text);
    // Upper case with the Windows-1251 Cyrillic letters folded as well as the Latin ones.
    static std::string ToUpperRu(const std::string& text);

    // What the loaders read -----------------------------------------------------------------------------
    CKestrinGlobal& GetKestrinGlobal() const { return *m_global; }
    const std::string& GetSettingsPath() const;
    bool IsDataFileMode() const { return m_dataFileMode; }
    bool IsResendLastPrice() const { return m_resendLastPrice; }
    uint32_t GetConstructionDate() const { return m_constructionDate; }
    const std::string& GetPrevPriceBackup() const { return m_prevPriceBackup; }
    const std::string& GetFutOptParamsFileName() const { return m_futOptParamsFileName; }
    const std::map<std::string, int32_t>& GetOptionTypeCodes() const { return m_optionTypeCodes; }
    const std::map<std::string, uint16_t>& GetFutLimitTypeCodes() const { return m_futLimitTypeCodes; }
    bool IsAutoGenerateAccounts() const { return m_autoGenerateAccounts; }
    const std::map<std::string, std::string>& GetClassCodeMap() const { return m_classCodeMap; }
    INyReaderLibrary& GetReaderLibrary() const { return *m_reader; }
    // What the file loaders get: the global data, the settings above, and AddAutoTrdAcc. It refers to
    // the gate, which outlives it.
    CLoaderInputs LoaderInputs();
    // Loaders without a data-file loader keep the gate's.
    void SetLoaders(CFileLoaders loaders);
    // The data-file loader of the gate, made by the loaders' dataFile on first use; std::logic_error when
    // the gate has none.
    IDataFileLoads& DataFile();
    // Data-file mode: the worker threads that build the walked securities beside the loading thread (0:
    // DefaultDataFileWorkers; 1: none, the loading thread builds each security itself) and the securities
    // a worker takes at a time.
    static constexpr std::size_t DefaultDataFileBatch = 64;
    void SetDataFileSpread(unsigned workers, std::size_t batch)
    {
        m_dataFileWorkers = workers;
        m_dataFileBatch = batch;
    }

    // The gate the reader trampolines forward to; null when none exists.
    static CKestrinTS* Current();

private:
    void ReadSettings();
    // The steps of Load after the lock is taken; the result.
    uint8_t RunLoadSteps();
    void ClearContainers();
    // Names the server data file of the [Export] key (resolved as the reader does) that failed to open.
    void ReportUnreadDataFile(const common::Setting& file) const;

    CKestrinGlobal* m_global;
    std::shared_ptr<INyReaderLibrary> m_reader;
    std::atomic<bool> m_loaded{false};
    bool m_dataFileMode = false;
    bool m_resendLastPrice = false;
    uint32_t m_constructionDate = 0;
    std::string m_prevPriceBackup;
    std::string m_futOptParamsFileName;
    // The readers of the gateway settings file and of the futures/options file, and the exchange's
    // price-range file the settings name, read at the start of each load.
    std::unique_ptr<Library::Ini::CIniFile> m_settings;
    std::unique_ptr<Library::Ini::CIniFile> m_futOptParams;
    std::string m_msePriceRangeFileName;
    std::map<std::string, int32_t> m_optionTypeCodes;
    std::map<std::string, uint16_t> m_futLimitTypeCodes;
    bool m_autoGenerateAccounts = true;
    std::map<std::string, std::string> m_classCodeMap;
    CFileLoaders m_loaders;
    std::unique_ptr<IDataFileLoads> m_dataFile;
    unsigned m_dataFileWorkers = 0;
    std::size_t m_dataFileBatch = DefaultDataFileBatch;
};
} // namespace TS::Kestrin
