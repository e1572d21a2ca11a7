#pragma once
// The per-module state of the helpers and the operations that use it: language, texts by id, dialogs by
// language, message boxes, the file dialog and the window helpers. Each deliverable has one Module
// (ThisModule), attached to its own resources and its own ModuleProfile when it is loaded; the copies in
// different deliverables differ only by these.

#include "shlib/Language.h"
#include "shlib/Resources.h"
#include "shlib/UiHost.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace shlib
{
enum class CentreMode
{
    Desktop,         // centred on the desktop, and activated
    MonitorWorkArea, // centred on the work area of the monitor nearest to the parent, not activated
};

// What differs between the deliverables' copies; each deliverable passes its own when it attaches.
struct ModuleProfile
{
    bool dialogsThroughVCtrls = false;    // dialogs through VShowDialog when VCtrls is loaded
    bool messageBoxThroughVCtrls = false; // message boxes through VMessageBox when VCtrls is loaded
    bool keepVCtrls = false;              // looked up once and kept, rather than at every call
    CentreMode centre = CentreMode::Desktop;
};

// Entry points of the optional outside dialog-controls library (module "VCtrls.dll", on Linux a loaded
// object named libVCtrls.so). It is never loaded by the helpers; when it is already in the process these
// replace the host's modal dialog and message box.
extern "C"
{
    typedef intptr_t (*VShowDialogFunction)(void* processModule, const DialogTemplate* dialog,
                                            intptr_t reserved, WindowHandle parent, DialogProc procedure,
                                            intptr_t initParam);
    typedef int (*VMessageBoxFunction)(WindowHandle parent, const char* text, const char* caption,
                                       uint32_t style);
}

class Module
{
public:
    Module() = default;
    Module(const ModuleResources& resources, const ModuleProfile& profile);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Sets the resources and the profile; done once, when the deliverable is loaded.
    void Attach(const ModuleResources& resources, const ModuleProfile& profile);
    const ModuleResources& Resources() const { return m_resources; }

    // --- language ---
    // 1 when the triple is acceptable: its dialect equals the current one and the module supports the
    // language made of LanguageId and SubLanguageId (its version resource exists in that language).
    int CheckLanguage(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId) const;
    // Checks and, when acceptable, makes the triple current; 1 when it did.
    int SetLanguage(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId);
    LanguageTriple Language() const;
    // Writes version 1 and the current triple; 0 for a null record.
    int FillLocale(CryptoProviderLocale* locale) const;
    // 1 and the triple made current when the record is readable, its version is 1 and the check passes.
    int ApplyLocale(const CryptoProviderLocale* locale);

    // --- texts ---
    // The message table text in the language made of LanguageId with LanguageDialectId as
    // sub-language, else in English; its line end dropped and every '#' made a double quote. Else the
    // string table text ('#' replaced the same way). 1 when found; otherwise "Unknown resource
    // identifier %ld" is written and the result is 0. The buffer always ends up terminated.
    int TextById(uint32_t id, char* buffer, size_t size, uint16_t languageId, uint16_t subLanguageId,
                 uint16_t dialectId) const;
    // The string table text, else the message table text in LanguageId with sub-language 1, copied
    // unchanged; else the system error text of the id. 1 when a table had it.
    int TextByIdOrSystemText(uint32_t id, uint16_t languageId, char* buffer, size_t size) const;

    // --- dialogs and windows ---
    // Runs the dialog with this numeric template id in the language made of LanguageId and
    // SubLanguageId; 0 when there is no such template.
    intptr_t DialogByLanguage(uint16_t templateId, DialogProc procedure, WindowHandle parent,
                              uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId);
    // Runs the dialog with this template name, else "<name>_0X<lang>_0X<dialect>", else the same with
    // the default language (9, 1); 0 when none exists.
    intptr_t DialogByLanguage(const char* templateName, DialogProc procedure, WindowHandle parent,
                              uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId);
    int MessageBox(WindowHandle parent, const char* text, const char* caption, uint32_t style);
    // File dialog opening in the directory part of the path with its name part preset. The filter list
    // is pairs of NUL-terminated name and pattern, ended by an empty name. 1 when a file was chosen:
    // the path (with the chosen filter's extension added when the name has none) and the 1-based filter
    // index are stored. A read-only file, or a path that does not fit the buffer, is not chosen.
    int FileDialog(WindowHandle parent, const char* title, const char* filterList, char* path,
                   size_t pathSize, uint32_t* filterIndex, bool save);
    void CentreWindow(WindowHandle window);
    // Enables or disables a dialog control; the focus leaves a control that is being disabled in a
    // visible dialog for the next enabled control in tab order.
    void EnableControl(WindowHandle dialog, int controlId, bool enable);
    // Sets a list box's horizontal extent to its widest item plus 2 pixels.
    void SetListBoxWidth(WindowHandle list);

    // The host dialogs and windows go through; null restores the production host.
    void SetUiHost(UiHost* host);
    UiHost& Host() const;

private:
    struct VCtrls
    {
        void* handle = nullptr;
        VShowDialogFunction showDialog = nullptr;
        VMessageBoxFunction messageBox = nullptr;
    };
    // Looks the library up (and keeps it, for a keeping profile); release with ReleaseVCtrls.
    VCtrls AcquireVCtrls();
    void ReleaseVCtrls(VCtrls& entries);
    intptr_t Run(const DialogTemplate& dialog, DialogProc procedure, WindowHandle parent);
    const char* FindMessage(uint32_t id, int32_t language) const;
    const char* FindString(uint32_t id) const;

    ModuleResources m_resources;
    ModuleProfile m_profile;
    std::atomic<uint64_t> m_language{0};
    std::atomic<UiHost*> m_host{nullptr};
    std::once_flag m_vctrlsOnce;
    VCtrls m_keptVCtrls;
};

// The module of the deliverable this copy of the helpers is compiled into.
Module& ThisModule();

// Looks up the VCtrls library among the objects already loaded into the process (the name compares
// without case); null when it is not loaded. A found handle must be released with
// Platform::UnloadModule.
void* FindLoadedVCtrls();
} // namespace shlib
