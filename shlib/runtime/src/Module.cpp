/*
 * Finds texts and dialogs by language in a deliverable's compiled-in tables, and passes dialogs,
 * message boxes, file choices and window operations on to a UI host. Attach supplies the tables
 * and the profile and sets the language to English; later changes must pass the check against the
 * version resource languages. The language is kept as one packed value, so a reader gets three
 * parts that belong together. If the profile says so, dialogs and message boxes first try entry
 * points of an already loaded libVCtrls.so. Otherwise they go to the host given to SetUiHost, or
 * to the NullUiHost when there is none.
 */
#include "shlib/Module.h"

#include "shlib/Paths.h"
#include "shlib/Search.h"
#include "shlib/Text.h"

#include "platform/FileAttributes.h"
#include "platform/ModuleLoader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace shlib
{
namespace
{
// Language in bits 32 to 47, sublanguage in bits 16 to 31, dialect in bits 0 to 15: (9, 1, 2)
// becomes 0x900010002. The uint64_t widening comes before the shift, as a shift by 32 would not
// fit an int.
constexpr uint64_t Pack(uint16_t language, uint16_t sub, uint16_t dialect)
{
    return (uint64_t{language} << 32) | (uint64_t{sub} << 16) | dialect;
}

LanguageTriple Unpack(uint64_t packed)
{
    return {static_cast<uint16_t>(packed >> 32), static_cast<uint16_t>(packed >> 16),
            static_cast<uint16_t>(packed)};
}

NullUiHost& ProductionHost()
{
    static NullUiHost host;
    return host;
}

// A resource text for a caller: optionally without its line end and with '#' made a double quote.
void CopyResourceText(const char* text, char* buffer, size_t size, bool dropLineEnd, bool hashToQuote)
{
    // Works on a copy because the table text is shared and constant; CopyText then cuts the result
    // to the caller's size.
    std::string copy(text);
    if (dropLineEnd)
        DropLineEnd(copy);
    if (hashToQuote)
        std::replace(copy.begin(), copy.end(), '#', '"');
    CopyText(buffer, size, copy.c_str());
}

// A negative language matches any language, and the first match in table order wins. Templates
// with a numeric id have a null name and are skipped before the comparison.
const DialogTemplate* FindDialog(std::span<const DialogTemplate> dialogs, const char* name, int32_t language)
{
    for (const auto& dialog : dialogs)
        if (dialog.name != nullptr && ::strcasecmp(dialog.name, name) == 0 &&
            (language < 0 || dialog.language == language))
            return &dialog;
    return nullptr;
}

// A name looked up as it is: in the caller's language, else in English, else in any language.
const DialogTemplate* FindDialogAnyLanguage(std::span<const DialogTemplate> dialogs, const char* name,
                                            int32_t language)
{
    const DialogTemplate* found = language >= 0 ? FindDialog(dialogs, name, language) : nullptr;
    if (found == nullptr)
        found = FindDialog(dialogs, name, LANGID_ENGLISH);
    if (found == nullptr)
        found = FindDialog(dialogs, name, -1);
    return found;
}

// The Cancel answer of every message-box button set (the low four bits of the style).
constexpr int CancelAnswers[16] = {IDOK,     IDCANCEL, IDABORT,  IDCANCEL, IDNO,     IDCANCEL,
                                   IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL,
                                   IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL};

// The extension of a filter pattern ("*.ini" gives "ini"); empty for a pattern of all files.
std::string PatternExtension(const std::string& pattern)
{
    std::string first = pattern.substr(0, pattern.find(';'));
    const size_t dot = first.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = first.substr(dot + 1);
    while (!extension.empty() && std::isspace(static_cast<unsigned char>(extension.back())))
        extension.pop_back();
    if (extension.empty() || extension.find_first_of("*?") != std::string::npos)
        return {};
    return extension;
}
} // namespace

int CancelAnswer(uint32_t style)
{
    // The mask drops the icon bits and keeps the index within the 16 entries: MB_YESNO with
    // MB_ICONWARNING is 0x34, which gives index 4 and so IDNO.
    return CancelAnswers[style & MB_TYPEMASK];
}

void* FindLoadedVCtrls()
{
    return Platform::FindLoadedModule("libVCtrls.so");
}

Module::Module(const ModuleResources& resources, const ModuleProfile& profile)
{
    Attach(resources, profile);
}

Module::~Module()
{
    // Only a reference kept under keepVCtrls is still held here; the others are given back by
    // ReleaseVCtrls after each call.
    if (m_keptVCtrls.handle != nullptr)
        Platform::UnloadModule(m_keptVCtrls.handle);
}

void Module::Attach(const ModuleResources& resources, const ModuleProfile& profile)
{
    // This copies spans, not the texts behind them, so the tables must outlive the module.
    m_resources = resources;
    m_profile = profile;
    m_language.store(Pack(LANG_ENGLISH, SUBLANG_DEFAULT, SUBLANG_DEFAULT));
}

int Module::CheckLanguage(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId) const
{
    // The dialect must equal the current one, so SetLanguage can change the language and
    // sublanguage but not the dialect.
    if (dialectId != Language().dialectId)
        return 0;
    const int32_t language = MakeLangId(languageId, subLanguageId);
    if (language < 0)
        return 0;
    const auto& supported = m_resources.versionLanguages;
    return std::find(supported.begin(), supported.end(), language) != supported.end() ? 1 : 0;
}

int Module::SetLanguage(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId)
{
    if (CheckLanguage(languageId, subLanguageId, dialectId) == 0)
        return 0;
    m_language.store(Pack(languageId, subLanguageId, dialectId));
    return 1;
}

LanguageTriple Module::Language() const
{
    // One load serves both the test and the unpacking, so a concurrent SetLanguage cannot mix old
    // and new parts. A packed 0 reads as DEFAULT_LANGUAGE.
    const uint64_t packed = m_language.load();
    return packed == 0 ? DEFAULT_LANGUAGE : Unpack(packed);
}

int Module::FillLocale(CryptoProviderLocale* locale) const
{
    if (locale == nullptr)
        return 0;
    const LanguageTriple current = Language();
    locale->Version = 1;
    locale->LanguageId = current.languageId;
    locale->SubLanguageId = current.subLanguageId;
    locale->LanguageDialectId = current.dialectId;
    return 1;
}

int Module::ApplyLocale(const CryptoProviderLocale* locale)
{
    // The whole record must be readable, not only its version.
    if (!IsReadableMemory(locale, sizeof *locale) || locale->Version != 1)
        return 0;
    // The record passes the same check as a direct SetLanguage call, so an unsupported language or
    // another dialect returns 0 and leaves the current language as it was.
    return SetLanguage(locale->LanguageId, locale->SubLanguageId, locale->LanguageDialectId);
}

const char* Module::FindMessage(uint32_t id, int32_t language) const
{
    // A negative id means no language here, not any language as in FindString.
    if (language < 0)
        return nullptr;
    for (const auto& table : m_resources.messageTables)
        if (table.language == language)
            for (const auto& entry : table.texts)
                if (entry.id == id)
                    return entry.text;
    return nullptr;
}

const char* Module::FindString(uint32_t id) const
{
    // The language the thread would be given: the module's own, else English, else any the table has.
    const LanguageTriple current = Language();
    const int32_t preferred[] = {MakeLangId(current.languageId, current.subLanguageId), LANGID_ENGLISH, -1};
    // The fallback works per id, not per table: an id absent from the module language's table is
    // still looked for in the English one, and then in every table.
    for (const int32_t language : preferred)
        for (const auto& table : m_resources.stringTables)
            if (language < 0 || table.language == language)
                for (const auto& entry : table.texts)
                    if (entry.id == id)
                        return entry.text;
    return nullptr;
}

// Messages come before strings, and English messages before any string. The caller's language
// steers only the message search, with the dialect in the sublanguage's place; FindString goes by
// the module's own language. The buffer gets a text even when the result is 0.
int Module::TextById(uint32_t id, char* buffer, size_t size, uint16_t languageId, uint16_t /*subLanguageId*/,
                     uint16_t dialectId) const
{
    const char* text = FindMessage(id, MakeLangId(languageId, dialectId));
    if (text == nullptr)
        text = FindMessage(id, LANGID_ENGLISH);
    if (text != nullptr)
    {
        CopyResourceText(text, buffer, size, true, true);
        return 1;
    }
    if ((text = FindString(id)) != nullptr)
    {
        CopyResourceText(text, buffer, size, false, true);
        return 1;
    }
    // The id as the 32-bit long of the original platform: 0xC00003E8 reads -1073740824.
    FormatToBuffer(buffer, size, "Unknown resource identifier %ld",
                   static_cast<long>(static_cast<int32_t>(id)));
    return 0;
}

// The reverse order of TextById: strings first, then messages in the requested language without
// the English fallback. Line ends and '#' stay as they are in the table. A result of 0 means the
// text came from SystemErrorText, whether or not the system knew the code.
int Module::TextByIdOrSystemText(uint32_t id, uint16_t languageId, char* buffer, size_t size) const
{
    const char* text = FindString(id);
    if (text == nullptr)
        text = FindMessage(id, MakeLangId(languageId, SUBLANG_DEFAULT));
    if (text != nullptr)
    {
        CopyResourceText(text, buffer, size, false, false);
        return 1;
    }
    SystemErrorText(id, buffer, size, languageId);
    return 0;
}

// Returns the entry points together with a reference that the caller must hand to ReleaseVCtrls
// after use. A missing library or symbol leaves a null pointer, which callers test before calling.
Module::VCtrls Module::AcquireVCtrls()
{
    const auto lookUp = []
    {
        VCtrls found;
        found.handle = FindLoadedVCtrls();
        if (found.handle != nullptr)
        {
            found.showDialog =
                reinterpret_cast<VShowDialogFunction>(Platform::FindSymbol(found.handle, "VShowDialog"));
            found.messageBox =
                reinterpret_cast<VMessageBoxFunction>(Platform::FindSymbol(found.handle, "VMessageBox"));
        }
        return found;
    };
    if (!m_profile.keepVCtrls)
        return lookUp();
    // The first lookup decides for the module's lifetime, even when it finds nothing; call_once
    // makes concurrent first callers wait for its result.
    std::call_once(m_vctrlsOnce, [&] { m_keptVCtrls = lookUp(); });
    VCtrls kept = m_keptVCtrls;
    // With a null handle ReleaseVCtrls unloads nothing, so the kept pointers stay valid for later
    // calls.
    kept.handle = nullptr; // the module keeps its reference
    return kept;
}

void Module::ReleaseVCtrls(VCtrls& entries)
{
    if (entries.handle != nullptr)
        Platform::UnloadModule(entries.handle);
    // Clearing the handle makes a second release harmless and stops use of pointers into a library
    // that may be gone.
    entries = {};
}

intptr_t Module::Run(const DialogTemplate& dialog, DialogProc procedure, WindowHandle parent)
{
    if (m_profile.dialogsThroughVCtrls)
    {
        VCtrls vctrls = AcquireVCtrls();
        if (vctrls.showDialog != nullptr)
        {
            // The reference is held until the dialog has ended, since the library's code is
            // running during this call.
            const intptr_t result =
                vctrls.showDialog(Platform::ProgramModule(), &dialog, 0, parent, procedure, 0);
            ReleaseVCtrls(vctrls);
            return result;
        }
        ReleaseVCtrls(vctrls);
    }
    return Host().RunDialog(dialog, procedure, parent);
}

intptr_t Module::DialogByLanguage(uint16_t templateId, DialogProc procedure, WindowHandle parent,
                                  uint16_t languageId, uint16_t subLanguageId, uint16_t /*dialectId*/)
{
    // A numeric id needs an exact language match, with no fallback to English. The 0 for a missing
    // template looks the same as a dialog that ended with 0.
    const int32_t language = MakeLangId(languageId, subLanguageId);
    for (const auto& dialog : m_resources.dialogs)
        if (dialog.name == nullptr && dialog.id == templateId && dialog.language == language)
            return Run(dialog, procedure, parent);
    return 0;
}

intptr_t Module::DialogByLanguage(const char* templateName, DialogProc procedure, WindowHandle parent,
                                  uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId)
{
    if (templateName == nullptr || *templateName == '\0')
        return 0;
    const auto dialogs = m_resources.dialogs;
    const DialogTemplate* found =
        FindDialogAnyLanguage(dialogs, templateName, MakeLangId(languageId, subLanguageId));
    // The composed names are made in a buffer of this call, so threads never share one.
    char composed[512];
    if (found == nullptr)
    {
        // For "PIN" with language 9 and dialect 1 this looks for "PIN_0X09_0X01"; the case of the
        // hex digits does not matter to FindDialog. Longer names are cut to 511 characters.
        std::snprintf(composed, sizeof composed, "%s_0X%02x_0X%02x", templateName, languageId, dialectId);
        found = FindDialogAnyLanguage(dialogs, composed, MakeLangId(languageId, subLanguageId));
    }
    if (found == nullptr)
    {
        std::snprintf(composed, sizeof composed, "%s_0X%02x_0X%02x", templateName, LANG_ENGLISH,
                      SUBLANG_DEFAULT);
        found = FindDialogAnyLanguage(dialogs, composed, MakeLangId(languageId, subLanguageId));
    }
    return found == nullptr ? 0 : Run(*found, procedure, parent);
}

int Module::MessageBox(WindowHandle parent, const char* text, const char* caption, uint32_t style)
{
    if (m_profile.messageBoxThroughVCtrls)
    {
        VCtrls vctrls = AcquireVCtrls();
        if (vctrls.messageBox != nullptr)
        {
            const int result = vctrls.messageBox(parent, text, caption, style);
            ReleaseVCtrls(vctrls);
            return result;
        }
        ReleaseVCtrls(vctrls);
    }
    return Host().ShowMessageBox(parent, text, caption, style);
}

// The path is both input and output: it proposes a name and receives the chosen one. Every return
// of 0 leaves the path and the filter index unchanged, because both are written only at the end.
int Module::FileDialog(WindowHandle parent, const char* title, const char* filterList, char* path,
                       size_t pathSize, uint32_t* filterIndex, bool save)
{
    if (path == nullptr || pathSize == 0)
        return 0;
    FileDialogRequest request;
    request.parent = parent;
    request.title = title == nullptr ? "" : title;
    request.save = save;
    request.filterIndex = filterIndex == nullptr ? 0 : *filterIndex;
    // The list is name and pattern pairs, each part ended by NUL, with one more NUL to close it:
    // "Ini\0*.ini\0\0" yields one filter.
    for (const char* p = filterList; p != nullptr && *p != '\0';)
    {
        FileFilter filter;
        filter.name = p;
        p += filter.name.size() + 1;
        filter.pattern = p;
        p += filter.pattern.size() + 1;
        request.filters.push_back(std::move(filter));
        // An empty pattern means the closing NUL has been passed, so reading on would leave the
        // list.
        if (request.filters.back().pattern.empty())
            break;
    }
    const std::string given(path, strnlen(path, pathSize));
    std::string directory = given;
    CutToDirectory(directory.data());
    // The cut writes a NUL inside the string without changing its size, so the size is corrected
    // before the comparison below.
    directory.resize(std::strlen(directory.c_str()));
    request.initialDirectory = directory == given ? "" : directory;
    request.fileName = FileNamePart(given.c_str());

    FileDialogAnswer answer;
    if (!Host().ChooseFile(request, answer) || answer.path.empty())
        return 0;
    // The dialog refuses a read-only file: one without write permission for anybody, or one we cannot write.
    if (Platform::IsReadOnlyFile(answer.path))
        return 0;
    std::string chosen = answer.path;
    const char* name = FileNamePart(chosen.c_str());
    // Decided before anything is appended, because name points into chosen, whose memory may then
    // move.
    const bool noExtension = std::strchr(name, '.') == nullptr || chosen.back() == '.';
    if (noExtension && answer.filterIndex >= 1 && answer.filterIndex <= request.filters.size())
    {
        const std::string extension = PatternExtension(request.filters[answer.filterIndex - 1].pattern);
        // With the filter "*.ini", both "report" and "report." become "report.ini".
        if (!extension.empty())
            chosen += (chosen.back() == '.' ? "" : ".") + extension;
    }
    // Counts the terminator: a 9-character path needs a buffer of 10. A path that is too long is
    // refused, not cut, since a cut path would name another file.
    if (chosen.size() + 1 > pathSize)
        return 0;
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    if (filterIndex != nullptr)
        *filterIndex = answer.filterIndex;
    return 1;
}

void Module::CentreWindow(WindowHandle window)
{
    UiHost& host = Host();
    Rect rect;
    Rect area;
    if (!host.WindowRect(window, rect))
        return;
    if (m_profile.centre == CentreMode::Desktop)
    {
        if (!host.DesktopRect(area))
            return;
    }
    else
    {
        // A window without a parent is centred in the work area nearest to itself.
        WindowHandle parent = host.Parent(window);
        if (!host.WorkAreaNearest(parent != nullptr ? parent : window, area))
            return;
    }
    // For an area from 100 to 900 and a window 200 wide, x is 100 + (800 - 200) / 2 = 400. Adding
    // area.left matters on monitors that do not start at 0.
    const int x = area.left + (area.Width() - rect.Width()) / 2;
    const int y = area.top + (area.Height() - rect.Height()) / 2;
    host.MoveWindow(window, x, y, m_profile.centre == CentreMode::Desktop);
}

void Module::EnableControl(WindowHandle dialog, int controlId, bool enable)
{
    UiHost& host = Host();
    WindowHandle control = host.Control(dialog, controlId);
    if (control == nullptr)
        return;
    // The focus moves on before the control is disabled, so that keyboard input does not stay with
    // a disabled control. If there is no next control, the focus stays where it is.
    if (!enable && host.IsVisible(dialog) && host.Focus() == control)
        if (WindowHandle next = host.NextTabControl(dialog, control))
            host.SetFocus(next);
    host.Enable(control, enable);
}

void Module::SetListBoxWidth(WindowHandle list)
{
    UiHost& host = Host();
    int widest = 0;
    for (const auto& item : host.ListItems(list))
        widest = std::max(widest, host.TextWidth(list, item));
    // The extent is the widest item plus 2 pixels, so an empty list gets 2.
    host.SetHorizontalExtent(list, widest + 2);
}

void Module::SetUiHost(UiHost* host)
{
    // The module does not own the host: it must outlive its use here, and null brings back the
    // production host.
    m_host.store(host);
}

UiHost& Module::Host() const
{
    // Loaded once, so the pointer tested is the pointer used even if SetUiHost runs meanwhile.
    UiHost* host = m_host.load();
    return host != nullptr ? *host : ProductionHost();
}

Module& ThisModule()
{
    // Built on the first call, while other threads calling at that moment wait; Attach must then
    // supply its resources before lookups can find anything.
    static Module module;
    return module;
}
} // namespace shlib
