#pragma once
// The dispatcher's dialog templates (in English and Russian) and the texts its dialogs show.

#include <cstdint>
#include <span>

#include "shlib/Resources.h"

namespace tessan::dialogs
{

struct DialogTexts
{
    const char* attention;
    // Add dialog.
    const char* chooseModuleTitle;
    const char* moduleFilterName;
    const char* moduleFilterPattern;
    const char* chooseSettingsTitle;
    const char* settingsFilterName;
    const char* settingsFilterPattern;
    const char* notProviderModule; // %s: the chosen file
    const char* addCaption;
    const char* noSectionName;
    const char* alreadyExists; // %s provider name, %s registered name, %s usage
    const char* usageSign;
    const char* usageCipher;
    const char* usageSignAndCipher;
    // Providers dialog.
    const char* confirmRemove; // %s provider name
    const char* keyGenerationCaption;
    // Certificates.
    const char* chooseCertificateTitle;
    const char* certificateFilterName;
    const char* certificateFilterPattern;
    const char* noCertificateFile;
    const char* errorCaption;
    const char* certificateInstalled;
    const char* certificateCaption;
};

// The texts in a language (Russian for LanguageId 25, English otherwise).
const DialogTexts& TextsFor(uint16_t languageId);

// The templates the dispatcher's module resources hold.
std::span<const shlib::DialogTemplate> DialogTemplates();

} // namespace tessan::dialogs
