#pragma once
// The data-file loader: the walks of the server's data files through the reader library, whose
// callbacks turn the class, security, futures and alert records into the gate's classes, securities,
// futures limits and positions and price ranges (DataFileClasses.cpp, DataFileSecurities.cpp,
// DataFileFutures.cpp, DataFileAlerts.cpp; where a walk stands, DataFileWalk.cpp).

#include "Kestrin/DataFileLoads.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace TS::Data
{
class CParameter;
}

namespace TS
{
class CClass;
class CKestrinSecurity;
class CKestrinSecurityBlocks;
class CKestrinSecurityContainer;
struct CKestrinCurrentParams;
} // namespace TS

namespace TS::Kestrin
{
class CKestrinGlobal;
struct CReaderSecurityEntry;
class CReaderSecurityRows;

class CDataFileLoader final : public IDataFileLoads
{
public:
    explicit CDataFileLoader(const CDataFileInputs& inputs);

    // The walks' callbacks; 1 goes on, 0 stops the walk.
    int OnClass(const sClassParUnitedDesc* record) override;
    int OnSecurity(const sClassParUnitedDesc* cls, const sSecurityDesc* record) override;
    int OnAlert(const sAlertDesc* record) override;
    int OnFutLimit(const sFutLimit* record) override;
    int OnFutPosition(const sFutPosition* record) override;
    uint32_t GetCurrentDate(bool current) override { return m_in.currentDate(current); }
    uint32_t GetCurrentTime() override { return m_in.currentTime(); }
    // An alert of type 806 into "PriceRanges" (replacing one of its security code and range number), or
    // of type 1401 into "PriceRangesEx" (unless its data id is there); 1 goes on, 0 stops the walk.
    int OnPriceRangeAlert(const sAlertDesc* record);
    int OnPriceRangeAlertEx(const sAlertDesc* record);

    void BeginClassWalk() override { m_classesInFile.clear(); }
    void WarnClassesNotInClassFile() const override;
    bool LoadSecurities() override;
    bool LoadFutLimits() override;
    bool LoadFutPositions() override;
    bool LoadAlertPriceRanges() override;

private:
    // The walk of one of the server's record files in progress: the file, the number of the record its
    // callback has (from 1) and why a callback stopped it.
    struct CReaderWalk
    {
        std::string path;
        uint64_t record = 0;
        std::string stopReason;
    };

    const std::string& GetSettingsPath() const { return m_in.files.settingsPath; }
    void AddAutoTrdAcc(const TS::CFirm& firm, const std::string& trdAccId) const
    {
        m_in.files.addTrdAcc(firm, trdAccId);
    }
    // A new walk of the file the reader reads for the [Export] key.
    void BeginReaderWalk(const common::Setting& file);
    // The path of the server data file of the [Export] key (DataFilePath).
    std::string DataFilePath(const common::Setting& file) const;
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
    // The price-range alert's body read up to its class (mapped to the gate's), security code and range
    // number, then by `read` (which answers the walk's go-on); an alert of an unmapped class is skipped,
    // and a malformed body stops the walk after the error `exceptionMessage`.
    template <class ReadAlert>
    int OnRangeAlert(const sAlertDesc* record, const char* handler, uint32_t exceptionMessage,
                     ReadAlert read);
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

    CDataFileInputs m_in;
    CKestrinGlobal* m_global;
    INyReaderLibrary* m_reader;
    const std::map<std::string, std::string>& m_classCodeMap;
    const std::string& m_prevPriceBackup;
    // The server class codes of the map that the class file's walk brought.
    std::set<std::string> m_classesInFile;
    CReaderWalk m_walk;
    // The two below are kept only inside LoadSecurities's walks, where the classes stay.
    bool m_inSecurityWalk = false;
    // A security of the load went without its current values (reported once a load).
    bool m_currentValuesUnread = false;
    CCurrentValueSlots m_currentValueSlots;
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
