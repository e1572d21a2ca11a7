#pragma once
// The class parameter creator: for every class of the "Classes" container it reads the class's
// parameter names (its ".dsc" file named in [Classes] of the gateway settings, then the class's own
// extra names), looks each up in the built-in scheme, applies the client-specific scheme and appends
// the resulting descriptions to the class.

#include "Schemes/ClientParScheme.h"
#include "Schemes/XmlParScheme.h"
#include "foundation/IniFile/IniFile.h"

#include <memory>
#include <string>
#include <vector>

namespace TS
{
class CClass;
class CGlobalData;

class CClassParCreator
{
public:
    // First identifier given to a class's parameters (the letter "a"); 8 bits, so it wraps after 255.
    static constexpr uint8_t FirstParameterId = 97;
    // Parameters per class beyond which identifiers repeat or reach 0; a longer list is reported.
    static constexpr std::size_t DistinctParameterIds = 256 - FirstParameterId;
    static constexpr const char* DscSection = "Security Dynamic Parameters";

    // Both schemes absent; the global data gives the "Classes" container and the settings path.
    explicit CClassParCreator(CGlobalData* globalData);
    virtual ~CClassParCreator();
    CClassParCreator(const CClassParCreator&) = delete;
    CClassParCreator& operator=(const CClassParCreator&) = delete;

    // Fills every class of the global data's "Classes" container; false (with Error 16 or 25 reported)
    // when the schemes cannot be loaded or a class cannot be filled; false without a message when
    // there is no "Classes" container.
    bool CreateAll();
    // The same over the given classes, in order, with the settings file at settingsPath.
    bool CreateAll(const std::vector<CClass*>& classes, const std::string& settingsPath);
    // Fills one class; an exception is reported as Error 16 and gives false.
    virtual bool CreateClassParams(CClass* cls, const Library::Ini::CIniFile& settings);
    // Fills one class; throws on every failure.
    void CreateForClass(CClass* cls, const Library::Ini::CIniFile& settings);

    // Loads the built-in and the client-specific scheme unless the built-in one is loaded; throws when
    // either fails (neither is then kept) or the built-in scheme is empty.
    void LoadSchemes(const Library::Ini::CIniFile& settings);
    // Replaces the built-in scheme with a new one read from the program's resource and validated.
    void LoadEmbeddedScheme();
    // Loads the file of [Files] ClientParSchemeFileName (default "desc\clientspecific.xml") when it
    // exists; a failure throws the kind-5 error.
    void LoadClientScheme(const Library::Ini::CIniFile& settings);

    // The class's parameter names in order: its ".dsc" file's keys, then its extra names.
    std::vector<std::string> GetParameterNames(const Library::Ini::CIniFile& settings, CClass& cls);
    // The non-empty keys of [Security Dynamic Parameters] of the file (relative names beside the
    // program); an empty name gives none; a missing file throws.
    std::vector<std::string> ReadDscFile(const std::string& fileName);
    // Appends the class's own extra parameter names.
    void AppendClassParameterNames(CClass& cls, std::vector<std::string>& names);
    // An empty list of names.
    std::vector<std::string> NoParameterNames() const { return {}; }
    // Appends one described element per name to the class; throws for a duplicate or unknown name.
    void FillClass(CClass& cls, const std::vector<std::string>& names);

    const CXmlParScheme* BuiltInScheme() const noexcept { return m_builtIn.get(); }
    const CClientParScheme* ClientScheme() const noexcept { return m_client.get(); }

protected:
    CGlobalData* GlobalData() const noexcept { return m_globalData; }

private:
    std::unique_ptr<CXmlParScheme> m_builtIn;
    std::unique_ptr<CClientParScheme> m_client;
    CGlobalData* m_globalData;
};
} // namespace TS
