#pragma once
// The gate's side of the server data-file reader: the callbacks the reader's walks call (one per class,
// security, alert, futures client limit and futures client position) and the reader library itself,
// libnyreader.so, loaded at run time and reached only through INyReaderLibrary. When the library cannot
// be loaded, the library in place is the absent one: every initialisation fails with its error text,
// which says why, and every walk stops at once.

#include "Kestrin/NyRecordAccessors.h"

#include <cstdint>
#include <memory>
#include <string>

namespace TS::Kestrin
{
// Callbacks of the reader's walks; 1 goes on with the next record, 0 stops the walk.
class INyReader
{
public:
    virtual ~INyReader() = default;
    virtual int OnClass(const sClassParUnitedDesc* record) = 0;
    virtual int OnSecurity(const sClassParUnitedDesc* cls, const sSecurityDesc* record) = 0;
    virtual int OnAlert(const sAlertDesc* record) = 0;
    virtual int OnFutLimit(const sFutLimit* record) = 0;
    virtual int OnFutPosition(const sFutPosition* record) = 0;
    // The date (yyyymmdd): the current shifted date when `current`, else the one taken at construction.
    virtual uint32_t GetCurrentDate(bool current) = 0;
    // The current shifted local time (hhmmss).
    virtual uint32_t GetCurrentTime() = 0;
};

// The reader library's entry points the gate uses. Initialisations answer true on success; walks call
// the gate's callbacks on the calling thread and answer true when the walk went to its end.
class INyReaderLibrary
{
public:
    virtual ~INyReaderLibrary() = default;
    // False for the stand-in of a library that could not be loaded (its error says why).
    virtual bool Available() const { return true; }
    virtual bool InitClasses(const std::string& settingsPath, const std::string& section) = 0;
    virtual bool InitDynParams(const std::string& settingsPath, const std::string& section) = 0;
    virtual bool InitAlerts(const std::string& settingsPath, const std::string& section) = 0;
    virtual bool InitFutLimits(const std::string& settingsPath, const std::string& section) = 0;
    virtual bool InitFutPositions(const std::string& settingsPath, const std::string& section) = 0;
    virtual bool ForEachClass(INyReader& reader) = 0;
    virtual bool ForEachSecurityInClass(const std::string& classCode, INyReader& reader) = 0;
    virtual bool ForEachAlert(INyReader& reader) = 0;
    virtual bool ForEachFutPosition(INyReader& reader) = 0;
    virtual bool ForEachFutLimit(INyReader& reader) = 0;
    // The text of the last failure.
    virtual std::string GetLastError() const = 0;
    // The record accessors the callbacks read the walks' records with.
    virtual const NyRecordAccessors& Accessors() const = 0;
};
} // namespace TS::Kestrin
