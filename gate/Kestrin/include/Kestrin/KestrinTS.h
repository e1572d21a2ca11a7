#pragma once
// The gate's kernel object: the kernel manager loads the trading data into the kernel containers
// through it (from CSV files by default, from the server's data files when [Export] ExportMode is
// "ny"), asks whether it is loaded, reloads it, asks the market identifier (6) and hands it every
// transaction, which it refuses. It also takes the callbacks of the data-file reader's walks.

#include "Kernel/KernelTS.h"
#include "Kestrin/LoaderInputs.h"
#include "Kestrin/NyReader.h"
#include "foundation/Updater/UpdaterEngine.h"
#include "foundation/Utils/MultiLangString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Library::Ini
{
class CIniFile;
}

namespace TS
{
class CClass;
class CFirm;
class CKestrinSecurity;
class CKestrinSecurityBlocks;
class CKestrinSecurityContainer;
struct CKestrinCurrentParams;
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
struct CReaderSecurityEntry;
class CReaderSecurityRows;

// The file loaders the load runs, each given the load's inputs; each answers false when its whole input
// is unusable. By default the loader objects of gate/Loaders; tests put their own in place.
struct CFileLoaders
{
    using Loader = std::function<bool(const CLoaderInputs&)>;
    Loader securitiesCsv;
    Loader futLimitsCsv;
    Loader futPositionsCsv;
    Loader ccpPriceRangesCsv;
    Loader msePriceRanges;
    // The loaders of gate/Loaders.
    static CFileLoaders Defaults();
};

class CKestrinTS : public INyReader, public TS::Kernel::CKernelTS
{
public:
    // The market identifier of the trading system the gate serves.
    static constexpr uint32_t MarketId = 6;

    // Reads the settings; in data-file mode loads the reader library (libnyreader.so).
    explicit CKestrinTS(CKestrinGlobal* globalData);
    // The same with the given reader library (null: loaded as above).
    CKestrinTS(CKestrinGlobal* globalData, std::shared_ptr<INyReaderLibrary> reader);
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

    // Reader callbacks ---------------------------------------------------------------------------------
    int OnClass(const sClassParUnitedDesc* record) override;
    int OnSecurity(const sClassParUnitedDesc* cls, const sSecurityDesc* record) override;
    int OnAlert(const sAlertDesc* record) override;
    int OnFutLimit(const sFutLimit* record) override;
    int OnFutPosition(const sFutPosition* record) override;
    uint32_t GetCurrentDate(bool current) override;
    uint32_t GetCurrentTime() override;
    // An alert of type 806 into "PriceRanges" (replacing one of its security code and range number), or
    // of type 1401 into "PriceRangesEx" (unless its data id is there); 1 goes on, 0 stops the walk.
    int OnPriceRangeAlert(const sAlertDesc* record);
    int OnPriceRangeAlertEx(const sAlertDesc* record);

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
    // Data-file mode: the securities of every gate class's source classes; true.
    bool LoadReaderSecurities();
    // Firms of [Firms] and their trade accounts; true.
    bool LoadFirmsAndTrdAccs();
    // One money position per firm, class tag and class currency; true.
    bool GeneratePositions();
    bool LoadCCPPriceRanges();
    bool LoadFutPositions();
    bool LoadFutLimits();
    bool LoadAlertPriceRanges();
    // Data-file mode: the reader's walk of the futures-limits or futures-positions file; true.
    bool LoadReaderFutLimits();
    bool LoadReaderFutPositions();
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
    void SetLoaders(CFileLoaders loaders) { m_loaders = std::move(loaders); }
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
    // The walk of one of the server's record files in progress: the file, the number of the record its
    // callback has (from 1) and why a callback stopped it.
    struct CReaderWalk
    {
        std::string path;
        uint64_t record = 0;
        std::string stopReason;
    };

    void ReadSettings();
    // A new walk of the file the reader reads for the [Export] key.
    void BeginReaderWalk(const char* key, const char* defaultName);
    // The full path of the server data file of the [Export] key as the reader locates it: the key's
    // value, the default name when the key is missing or empty, against the program's folder.
    std::string DataFilePath(const char* key, const char* defaultName) const;
    // One warning for a [Classes] entry the class file does not have (after a whole class walk).
    void WarnClassesNotInClassFile() const;
    // One warning when the walk's futures file is missing (`what` it would have held).
    void WarnMissingWalkedFile(const char* key, const char* what) const;
    // " (record <n> of <path>)" of the walk.
    std::string WalkPlace() const;
    // Keeps the reason (with the walk's place) and answers 0, which stops the walk.
    int StopWalk(const std::string& reason);
    // Warning naming the walk's file and record, which is skipped for the reason.
    void RejectWalkRecord(const std::string& what) const;
    // Warning when the walked file ends inside a record, whose piece the reader never hands out.
    void CheckWalkedFileEnd(uint64_t recordSize) const;
    // The alert's body; false after Error 91 when it has none.
    bool AlertBody(const sAlertDesc* record, const uint8_t*& data, uint64_t& size) const;
    // The gate class the server's class code maps to; null (Warning 36 when it is not mapped) when none.
    const TS::CClass* AlertClass(const std::string& serverClassCode, const char* handler) const;
    // The steps of Load after the lock is taken; the result.
    uint8_t RunLoadSteps();
    void ClearContainers();
    // Names the server data file of the [Export] key (resolved as the reader does) that failed to open.
    void ReportUnreadDataFile(const char* key, const char* defaultName) const;
    // The class record of the reader as a gate class (the work of OnClass).
    int AddReaderClass(const sClassParUnitedDesc* record);
    // One parameter description of a class record; false when it has no long name, or is an
    // enumeration without values.
    bool ReadParameterDescription(const sParDesc* param, Data::CParameter& entry) const;
    // The security record of the reader as a gate security (the work of OnSecurity): the record's
    // current values are read here; the security is built and kept at once, or in a later callback or
    // at the walk's end when the walk's securities are built on worker threads.
    int AddReaderSecurity(const sClassParUnitedDesc* classRecord, const sSecurityDesc* record);
    // Posts the error of a security that went without its current values, after the securities before it.
    void ReportUnreadValues(const std::string& text);
    // Keeps every security a walk handed to the worker threads so far (before a log line of the walk).
    void KeepWalkedSecurities();
    // The walk's securities, each built on the threads the spread gives and kept on this one.
    void WalkReaderSecurities(const std::string& sourceClassCode);

    // The indexes of the parameters ApplyCurrentValues works on in one class's parameter list (-1 for
    // none), found once for the securities of a walk that share the class.
    struct CCurrentValueSlots
    {
        const void* list = nullptr; // the class's parameter list they were found in
        std::size_t count = 0;      // and its length then
        int settleDate = -1;
        int settleDate2 = -1;
        int last = -1;
        int prev = -1;
        int backup = -1;
    };
    // The slots for the security's class in the cache of one building thread; found afresh for another
    // class or a changed list.
    const CCurrentValueSlots& CurrentValueSlots(const CKestrinSecurity& security,
                                                CCurrentValueSlots& cache) const;
    // The current values as the file gave them, with the settlement dates cleared and the previous
    // price taken from the last price (or the backup parameter).
    void ApplyCurrentValues(const CKestrinSecurity& security, CKestrinCurrentParams& block,
                            CCurrentValueSlots& cache) const;
    // The entry's security made from its record and current values, on any thread: it reads the
    // records, the gate's settings and the classes, and changes nothing but the entry and the cache
    // (the security in a block of `blocks`, when given).
    void BuildReaderSecurity(CReaderSecurityEntry& entry, CCurrentValueSlots& cache,
                             CKestrinSecurityBlocks* blocks) const;
    // The built security into its class's currencies and the container, unless its code is there; on the
    // loading thread, in walk order.
    void KeepReaderSecurity(CReaderSecurityEntry& entry);

    CKestrinGlobal* m_global;
    std::shared_ptr<INyReaderLibrary> m_reader;
    std::atomic<bool> m_loaded{false};
    bool m_dataFileMode = false;
    bool m_resendLastPrice = false;
    uint32_t m_constructionDate = 0;
    std::string m_prevPriceBackup;
    std::string m_futOptParamsFileName;
    std::map<std::string, int32_t> m_optionTypeCodes;
    std::map<std::string, uint16_t> m_futLimitTypeCodes;
    bool m_autoGenerateAccounts = true;
    std::map<std::string, std::string> m_classCodeMap;
    // The server class codes of the map that the class file's walk brought.
    std::set<std::string> m_classesInFile;
    CFileLoaders m_loaders;
    CReaderWalk m_walk;
    // The two below are kept only inside LoadReaderSecurities's walks, where the classes stay.
    bool m_inSecurityWalk = false;
    // A security of the load went without its current values (reported once a load).
    bool m_currentValuesUnread = false;
    CCurrentValueSlots m_currentValueSlots;
    unsigned m_dataFileWorkers = 0;
    std::size_t m_dataFileBatch = DefaultDataFileBatch;
    // The walk's securities in the worker threads' hands (owned by the walk), or null.
    CReaderSecurityRows* m_securityRows = nullptr;
    // The gate class (null for none or a disabled one) and its code that the last security's server
    // class record led to, for the securities after it in the walk of the same record.
    struct CWalkedClass
    {
        const sClassParUnitedDesc* record = nullptr;
        const char* serverCode = nullptr;
        Data::CKestrinClass* cls = nullptr;
        const std::string* kernelCode = nullptr;
        TS::CKestrinSecurityContainer* securities = nullptr;
    } m_walkedClass;
};
} // namespace TS::Kestrin
