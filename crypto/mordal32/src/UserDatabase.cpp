// The user database: the handler tables of the key base kinds, the key callback, and the user operations
// vGetUser, vPutUser and vDelUser over the '|'-separated lists of key bases. One process-wide lock keeps
// the tables, the callback and the searches to one thread at a time.

#include "Certificate.h"
#include "Internal.h"
#include "KeyBaseFile.h"
#include "KeyBases.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Capacity of each handler table. The used slots come first, and the loops over the tables stop at
// the first null entry.
constexpr int TABLE_SIZE = 5;
// Recognised by its address, not its text: a different string with the same characters counts as
// an ordinary password.
const char g_askMarker[] = "-=Iux=-";

// Slots without an initialiser are null, which leaves three free for readers, three for writers
// and four for deleters.
struct HandlerTables
{
    vKeyReader readers[TABLE_SIZE] = {mordal::RingReader, mordal::TextReader};
    vKeyWriter writers[TABLE_SIZE] = {mordal::RingWriter, mordal::TextWriter};
    vKeyDeleter deleters[TABLE_SIZE] = {mordal::TextDeleter};
};

HandlerTables g_tables;

// The lock is recursive so that a handler running inside a search can call back into these
// functions on the same thread without blocking itself. As a function-local static it is built on
// first use, so it is ready even for calls made during static initialisation.
std::recursive_mutex& DatabaseLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Puts the function in the first free slot. A null function, a duplicate or a full table leaves
// the table unchanged, with nothing reported to the caller. The caller must hold the lock.
template <typename Function> void AddTo(Function (&table)[TABLE_SIZE], Function function)
{
    if (function == nullptr)
        return;
    for (Function& entry : table)
    {
        if (entry == function)
            return;
        if (entry == nullptr)
        {
            entry = function;
            return;
        }
    }
}

// The names of a '|'-separated list, empty ones left out.
std::vector<std::string> BaseNames(const char* list)
{
    std::vector<std::string> names;
    std::string name;
    for (const char* c = list;; ++c)
    {
        // The terminator also closes a name, so the last one is stored before the return. "a||b"
        // gives "a" and "b"; "" gives no names.
        if (*c == '|' || *c == '\0')
        {
            if (!name.empty())
                names.push_back(name);
            name.clear();
            if (*c == '\0')
                return names;
        }
        else
            name.push_back(*c);
    }
}

// Must run before the default base lists are read from the settings, since either may still be
// empty.
void EnsureSettings()
{
    if (mordal::IsEmpty(vSettings->secring) || mordal::IsEmpty(vSettings->pubring))
        vInit(nullptr, nullptr);
}

// One base offered to the readers in table order: the first answer other than 276, or 264.
vResult ReadBase(vKeyBase& base, const std::string& name, const char* const* words, int wordCount,
                 const unsigned char* keyId)
{
    // Borrowed pointer: it is valid only as long as the caller's name string lives.
    base.base_name = name.c_str();
    for (const vKeyReader reader : g_tables.readers)
    {
        if (reader == nullptr)
            break;
        const vResult result = reader(&base, name.c_str(), words, wordCount, keyId, -1);
        // Any other answer, errors included, settles the base, so later readers never see it.
        if (result != V_NOT_MY_BASE)
            return result;
    }
    return V_BAD_KEY_BASE;
}
} // namespace

namespace mordal
{
KeyBaseTables SavedKeyBaseTables()
{
    const std::lock_guard<std::recursive_mutex> hold(DatabaseLock());
    KeyBaseTables tables{};
    std::memcpy(tables.readers, g_tables.readers, sizeof tables.readers);
    std::memcpy(tables.writers, g_tables.writers, sizeof tables.writers);
    std::memcpy(tables.deleters, g_tables.deleters, sizeof tables.deleters);
    return tables;
}

// Replaces whole tables, so handlers installed since the matching save are dropped.
void RestoreKeyBaseTables(const KeyBaseTables& tables)
{
    const std::lock_guard<std::recursive_mutex> hold(DatabaseLock());
    std::memcpy(g_tables.readers, tables.readers, sizeof tables.readers);
    std::memcpy(g_tables.writers, tables.writers, sizeof tables.writers);
    std::memcpy(g_tables.deleters, tables.deleters, sizeof tables.deleters);
}

vKeyIsFunction CurrentKeyCallback()
{
    // The variable is a writable global, so it can be null even though StoreKeyIsCallback never
    // stores null.
    return vVarKeyIs != nullptr ? vVarKeyIs : vKeyIs;
}
} // namespace mordal

extern "C"
{
    vKeyIsFunction vVarKeyIs = vKeyIs;
    const char* const vAskWhenNeed = g_askMarker;

    vResult vGetUser(const char* bases, const char* const* words, int word_count, const unsigned char* key_id,
                     vUser* user, void* reserved, const char* password, int prompt_flags)
    {
        (void)reserved;
        // Checked before anything is touched, so a bad call leaves the user record as it was. Null
        // words are accepted when the count is 0.
        if (user == nullptr || word_count < 0 || (word_count > 0 && words == nullptr))
            return V_BAD_ARGUMENT;
        const std::lock_guard<std::recursive_mutex> hold(DatabaseLock());
        EnsureSettings();
        // Any non-null password, the ask marker included, selects the secret ring.
        if (bases == nullptr)
            bases = password != nullptr ? vSettings->secring : vSettings->pubring;
        vBurnUser(user);
        vIniUser(user);
        // One record serves the whole list, so the accepted count and status carry over from base
        // to base. The preset status is what an empty list reports: result stays V_OK, accepted is
        // 0, and V_NOT_FOUND comes back.
        vKeyBase base{};
        base.marker = V_KEY_BASE_MARKER;
        base.target = user;
        base.status = V_NOT_FOUND;
        base.prompt_flags = prompt_flags;
        base.password_mode = password == nullptr        ? V_PASSWORD_PUBLIC
                             : password == vAskWhenNeed ? V_PASSWORD_ASK
                                                        : V_PASSWORD_GIVEN;
        if (base.password_mode == V_PASSWORD_GIVEN)
            mordal::PasswordDigest(password, base.password_digest);
        vResult result = V_OK;
        // A code below 16 moves on to the next base; 16 or more ends the search.
        for (const std::string& name : BaseNames(bases != nullptr ? bases : ""))
            if ((result = ReadBase(base, name, words, word_count, key_id)) >= 16)
                break;
        // Done before the result is examined, so every return below leaves no digest on the stack.
        mordal::Wipe(base.password_digest, sizeof base.password_digest);
        if (result == V_HANDLER_FOUND || result >= 16)
            return result;
        // Nothing accepted can't count as success, so a status of V_OK is turned into V_NOT_FOUND
        // here.
        if (base.accepted <= 0)
            return base.status == V_OK ? V_NOT_FOUND : base.status;
        return V_OK;
    }

    vResult vPutUser(const char* bases, const char* user_id, const unsigned char* key_id, long numeric_id,
                     int64_t time, int secret, int bits, vStream* certificate, long length)
    {
        const std::lock_guard<std::recursive_mutex> hold(DatabaseLock());
        EnsureSettings();
        if (bases == nullptr)
            bases = secret != 0 ? vSettings->secring : vSettings->pubring;
        const std::vector<std::string> names = BaseNames(bases != nullptr ? bases : "");
        if (names.empty())
            return V_NOT_MY_BASE;
        for (const vKeyWriter writer : g_tables.writers)
        {
            if (writer == nullptr)
                break;
            // Only the first name is written to: with "a|b", base b is not touched.
            const vResult result = writer(names.front().c_str(), user_id, key_id, numeric_id, time, secret,
                                          bits, certificate, length);
            if (result != V_NOT_MY_BASE)
                return result;
        }
        return V_NOT_MY_BASE;
    }

    vResult vDelUser(const char* bases, const char* const* words, const unsigned char* key_id,
                     long numeric_id, int secret)
    {
        const std::lock_guard<std::recursive_mutex> hold(DatabaseLock());
        EnsureSettings();
        if (bases == nullptr)
            bases = secret != 0 ? vSettings->secring : vSettings->pubring;
        // Also catches a null default from the settings, which BaseNames would dereference.
        if (mordal::IsEmpty(bases))
            return V_NOT_FOUND;
        bool changed = false;
        for (const std::string& name : BaseNames(bases))
        {
            // Reset for each base, so one that every deleter declines is told apart from the
            // previous base's outcome.
            vResult result = V_NOT_MY_BASE;
            for (const vKeyDeleter deleter : g_tables.deleters)
            {
                if (deleter == nullptr)
                    break;
                if ((result = deleter(name.c_str(), words, key_id, numeric_id, secret)) != V_NOT_MY_BASE)
                    break;
            }
            // The message's return value becomes the base's result: 16 or more stops the deletion,
            // less lets it go on.
            if (result == V_NOT_MY_BASE)
                result = mordal::ShowMessage(9, "Sorry...", "Deletion keys from base %s not realized",
                                             name.c_str());
            // Deletions already made are not undone. If the first base deletes a key and the
            // second returns 20, the caller gets 20, not V_OK.
            if (result == V_HANDLER_FOUND)
                changed = true;
            else if (result >= 16)
                return result;
        }
        return changed ? V_OK : V_NOT_FOUND;
    }

    // Any of the three may be null to leave that kind out. New handlers go behind the existing
    // ones, so they are asked only about bases the earlier ones decline.
    void vInstallKeyBase(vKeyReader reader, vKeyWriter writer, vKeyDeleter deleter)
    {
        const std::lock_guard<std::recursive_mutex> hold(DatabaseLock());
        AddTo(g_tables.readers, reader);
        AddTo(g_tables.writers, writer);
        AddTo(g_tables.deleters, deleter);
    }

    // Null brings back the default callback. The returned previous one lets the caller put it back
    // later.
    vKeyIsFunction StoreKeyIsCallback(vKeyIsFunction callback)
    {
        const std::lock_guard<std::recursive_mutex> hold(DatabaseLock());
        const vKeyIsFunction previous = vVarKeyIs;
        vVarKeyIs = callback != nullptr ? callback : vKeyIs;
        return previous;
    }
} // extern "C"
