#pragma once
// The crypto library's flat C interface (libmordal32.so): results, thread contexts, counted allocation,
// the settings and their configuration file, text helpers, tracing output, streams, MD5, the random
// pool and its seed file, prompts and messages, users and key bases, channels with their handshake, and
// protected messages.
//
// Every function and variable here is exported by its name (the version script mordal32.map lists
// them); callers bind by name, never by position in the export table. Functions that can fail return
// a vResult: 0 to 15 success (bits 2 and 4 carry information), 16 and above failure (the V_ codes).

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#define MORDAL32_API __attribute__((visibility("default")))

extern "C"
{

    typedef int32_t vResult;

    // Results.
    enum : vResult
    {
        V_OK = 0,
        V_HANDSHAKE_INCOMPLETE = 2,
        V_HANDSHAKE_MESSAGE = 4,
        V_END_OF_DATA = 128,
        V_BAD_FORMAT = 17,
        V_DUPLICATE_KEY = 18,
        V_NO_SIGNATURE = 19,
        V_BAD_SIGNATURE = 20,
        V_WRONG_PASSWORD = 21,
        V_BAD_ECHO = 22,
        V_NO_DIGEST = 23,
        V_BAD_DIGEST = 24,
        V_SEQUENCE_AHEAD = 25,
        V_SEQUENCE_BEHIND = 26,
        V_NOT_FOUND = 32,
        V_HANDLER_FOUND = 144,
        V_NO_MEMORY = 257,
        V_CHANNEL_BUSY = 258,
        V_IO_ERROR = 259,
        V_BAD_CHANNEL = 262,
        V_BAD_ARGUMENT = 263,
        V_BAD_KEY_BASE = 264,
        V_BAD_KEY_VERSION = 265,
        V_BAD_KEY = 266,
        V_FILE_NOT_FOUND = 267,
        V_INTERNAL = 272,
        V_ABORTED = 274,
        V_CANCELLED = 275,
        V_NOT_MY_BASE = 276,
        V_KEYGEN_FAILED = 278,
        V_SEED_LOCK = 279,
    };

    // ---- Settings --------------------------------------------------------------------------------------

    // Flags of vSettingsRecord::flags.
    enum : int
    {
        V_FLAG_COMPRESS = 16,
        V_FLAG_ARMOR = 32,
    };

    // The process-wide settings; every text is a heap copy (vMalloc) owned by the library, or null.
    struct vSettingsRecord
    {
        char* secring;
        char* pubring;
        char* work_dir;
        char* cfg_file;
        char* lib_dir;
        char* myname;
        char* seed_file;
        int flags;
        char* db_username;
        char* db_userpassword; // held for callers; never shown, written or logged
    };

    MORDAL32_API extern vSettingsRecord* vSettings;
    MORDAL32_API extern FILE* vStdOut;
    MORDAL32_API extern FILE* vStdErr;
    MORDAL32_API extern void* vInstance;
    MORDAL32_API extern void* vIcon;
    MORDAL32_API extern const char* vCfgHeading;
    MORDAL32_API extern int vTrace;
    MORDAL32_API extern int vCommonTrace;
    MORDAL32_API extern int vGMT;

    // ---- Start, stop and the thread context ------------------------------------------------------------

    // Prepares the calling thread's context and (re-)reads the environment and "mordal.cfg" into vSettings.
    MORDAL32_API vResult vInit(void* instance, void* reserved);
    // Free the calling thread's context as vFreeContext does; 0.
    MORDAL32_API vResult vExit(void);
    MORDAL32_API vResult ExiMordl(void);
    // Creates the missing slots of the calling thread's context; 257 when one cannot be allocated.
    MORDAL32_API vResult vInitContext(void);
    // Saves 24 pool bytes to the seed file, then frees the calling thread's context; 0.
    MORDAL32_API vResult vFreeContext(void);
    // 0 when the calling thread has a complete context, 272 when not.
    MORDAL32_API vResult vIsContextInitialized(void);

    // ---- Counted allocation ----------------------------------------------------------------------------

    // A block of `size` bytes counted in the memory total, or null.
    MORDAL32_API void* vMalloc(size_t size);
    // A zeroed, counted block of count * size bytes, or null (also when the product overflows).
    MORDAL32_API void* vCalloc(size_t count, size_t size);
    // Uncounts and frees a block; null is ignored.
    MORDAL32_API void vFree(void* block);
    // A zeroed block of new_size holding min(new_size, old_size) bytes of block, which is freed; new_size 0
    // frees block and gives null; null (block kept) when the new block cannot be had.
    MORDAL32_API void* vRealloc(void* block, size_t new_size, size_t old_size);
    // Always null: the reallocation function of fixed-size memory streams.
    MORDAL32_API void* vDummyRealloc(void* block, size_t new_size, size_t old_size);
    // Counts a block allocated elsewhere (its heap size, or size when unknown); null gives null.
    MORDAL32_API void* vMemAdd(void* block, size_t size);
    // Uncounts a block allocated elsewhere.
    MORDAL32_API void* vMemDec(void* block);
    // The bytes held in counted blocks.
    MORDAL32_API int32_t vGetMemTotal(void);

    // ---- Configuration and text helpers ----------------------------------------------------------------

    struct vStream;
    // Called per entry: stream offset of its first line, key (vCfgHeading for a heading), value, user data;
    // non-zero stops the reading with that value.
    typedef int (*vCfgCallback)(long offset, const char* key, const char* value, void* user_data);

    // Reads key-separator-value entries from the stream and calls callback for each; 0 at the end, the
    // callback's first non-zero value, or a negative parse error (-253 to -256). A character of 0 turns its
    // feature off.
    MORDAL32_API int vParseCfg(vStream* stream, char* line_buf, int line_size, char* key_buf, int key_size,
                               char* value_buf, int value_size, vCfgCallback callback, void* user_data,
                               char separator, char comment, char group_open, char group_close,
                               char group_keep, char continuation_start, char continuation_end, char escape,
                               char join, char heading_open, char heading_close);

    // Case-insensitive compare of at most n characters, stopping after a zero; -1, 0 or 1.
    MORDAL32_API int vStrNICmp(const char* a, const char* b, size_t n);
    // Case-insensitive compare of exactly n bytes; -1, 0 or 1.
    MORDAL32_API int vMemICmp(const void* a, const void* b, size_t n);
    // Splits text in place at blanks and tabs; stores the words and a null into argv when given; the count.
    MORDAL32_API int vMakeArgV(int* count_out, char** argv, char* text);
    // The value of `word` in a null-terminated word list (flag 1 cut it out, flag 2 whole word), or null.
    MORDAL32_API char* vArgument(char** argv, const char* word, int flags);
    // The same over the blank-separated words of text; the value into out; 1 found, 0 not.
    MORDAL32_API int ArgStr(char* out, char* text, const char* word, int flags);
    // Local calendar parts of a time in seconds since 1970 (month 1 to 12); the year.
    MORDAL32_API int vDateTime(int64_t time, int* year, int* month, int* day, int* hour, int* minute,
                               int* second);
    // Seconds since 1970, also stored through out when given.
    MORDAL32_API int64_t vTimeNow(int64_t* out);

    // ---- Output and tracing ----------------------------------------------------------------------------

    // Print to vStdOut and flush; the number of characters.
    MORDAL32_API int vPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
    MORDAL32_API int vvPrint(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    // Print to a stream; a null stream prints nothing and gives 0.
    MORDAL32_API int vFPrint(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
    MORDAL32_API int vvFPrint(FILE* stream, const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));
    // Flush vStdOut, or a stream (null: nothing).
    MORDAL32_API void vFlush(void);
    MORDAL32_API void vFFlush(FILE* stream);
    // A hex dump of length bytes through vPrint, framed by the two characters of frame; length.
    MORDAL32_API int vDump(const char* title, const char* frame, const void* data, int offset, int length);
    // Checks the heap with the allocator's own checks (what they cannot reach: platform/HeapCheck.h); 0 when
    // it passed; on a damaged heap prints "!!! Heap corrupted (%d) %s\n" (the check's status, the text or
    // "*0*") and ends the process with exit code 1. When no check could be made (no child process) or
    // another process ended it (a stop of the process group, the out-of-memory killer), prints
    // "!!! Heap not checked: " with what happened and the text, and answers -1.
    MORDAL32_API int vHeapCheck(const char* text);

    // ---- Streams ---------------------------------------------------------------------------------------

    enum : uint32_t
    {
        V_FILE_STREAM = 0xF0898094u,
        V_HANDLE_STREAM = 0xF0979390u,
        V_MEM_STREAM = 0xF093878Eu,
        V_DUMMY_STREAM = 0xF08C9384u,
    };

    typedef void* (*vReallocFunction)(void* block, size_t new_size, size_t old_size);

    // One stream of the library: a kind, a name, a time, and its six operations.
    struct vStream
    {
        uint32_t kind;
        char* name;
        int64_t time;
        int temporary;
        int count;
        int (*read)(vStream* stream, void* buffer, int n);
        int (*write)(vStream* stream, const void* buffer, int n);
        int (*rewind_read)(vStream* stream);
        int (*rewind_write)(vStream* stream);
        void (*close)(vStream* stream);
        int (*length)(vStream* stream);
        // File stream: the open file (a platform file handle) or null. Descriptor stream: the descriptor.
        void* file;
        int descriptor;
        // Memory stream.
        unsigned char* buffer;
        uint32_t capacity;
        uint32_t mem_length;
        uint32_t position;
        int spill;
        vReallocFunction realloc;
    };

    // A stream over a named file, not yet opened; null when memory is short.
    MORDAL32_API vStream* vFileStream(const char* name);
    // A temporary file "mord..." in the folder of temporary files, open for writing; wiped and deleted at
    // close.
    MORDAL32_API vStream* vTempFileStream(void);
    // A stream over an open descriptor, left open at close.
    MORDAL32_API vStream* vHandleStream(int descriptor);
    // A stream over the caller's buffer (length of capacity bytes held), grown through realloc.
    MORDAL32_API vStream* vMemStream(void* buffer, uint32_t capacity, uint32_t length,
                                     vReallocFunction realloc);
    // A memory stream owning its buffer (wiped and freed at close).
    MORDAL32_API vStream* vTempMemStream(void);
    // vTempMemStream that turns into a temporary file when memory runs out.
    MORDAL32_API vStream* vTempStream(void);
    // A sink: writes are counted and dropped, reads give nothing.
    MORDAL32_API vStream* vDummyStream(void);
    // The memory stream's buffer, capacity, length and read position through the non-null pointers.
    MORDAL32_API void vLookMemStream(vStream* stream, unsigned char** buffer, uint32_t* capacity,
                                     uint32_t* length, uint32_t* position);
    // Drops the first n bytes of a memory stream; the remaining read position.
    MORDAL32_API uint32_t vMemStreamTail(vStream* stream, uint32_t n);
    // Replaces the stream's name by a copy (null clears it); the new name, null when it cannot be copied.
    MORDAL32_API char* vNewName(vStream* stream, const char* name);

    struct MD5_CTX;
    // Copies n bytes (-1: to the end) in 512-byte chunks, feeding each to digest when given; to may be null.
    MORDAL32_API vResult vCopyStream(vStream* from, vStream* to, long n, MD5_CTX* digest);
    // A system error number as a result: 0 -> 0, 2 -> 267, 12 -> 257, other -> 259.
    MORDAL32_API vResult vIORet(int error);

    // ---- MD5 -------------------------------------------------------------------------------------------

    struct MD5_CTX
    {
        uint32_t state[4];
        uint32_t count[2]; // message length in bits, low word first
        unsigned char buffer[64];
    };

    MORDAL32_API void MD5Init(MD5_CTX* context);
    MORDAL32_API void MD5Update(MD5_CTX* context, const void* data, unsigned int length);
    // Writes the 16-byte digest and zeroes the context.
    MORDAL32_API void MD5Final(unsigned char digest[16], MD5_CTX* context);

    // ---- Random pool and seed file ---------------------------------------------------------------------

    struct vIdeaCfb;
    // Fills out with n pool bytes (bits < 0: 8 * n), warning when the class holds fewer bits.
    MORDAL32_API vResult vGetRandomBytes(void* out, int n, int bits, int entropy_class);
    // Mixes n bytes in and credits bits (< 0: 8 * n) to the classes 0 to entropy_class.
    MORDAL32_API vResult vSetRandomBytes(const void* data, int n, int bits, int entropy_class);
    // Makes sure the class holds 8 * n bits, asking the user for random keystrokes when not.
    MORDAL32_API vResult vCheckRandomBytes(int n, int entropy_class);
    // Encrypts the pool in place with a copy of the IDEA cipher feedback context.
    MORDAL32_API vResult vEncryptRandom(const vIdeaCfb* context);
    // Records the timing of one keystroke; the bits credited (0 to 8).
    MORDAL32_API int vAsynchEvent(uint32_t key_code);
    // Mixes the file's bytes into the pool (class 1, 8 bits a byte); 263 for a null path.
    MORDAL32_API vResult vReadRandomSeed(const char* path);
    // Writes n fresh pool bytes, demanding bits of class 1, to the file (standard output for null).
    MORDAL32_API vResult vWriteRandomSeed(const char* path, int n, int bits);

    MORDAL32_API extern uint32_t vStatNoiseVal[16];
    MORDAL32_API extern uint32_t vStatNoiseDelta[16];
    MORDAL32_API extern int vStatNoiseInd;

    // ---- Prompts, messages and the activity window -----------------------------------------------------

    // Prompt flags.
    enum : uint32_t
    {
        V_PROMPT_NO_CANCEL = 0x2,
        V_PROMPT_NO_ABORT = 0x4,
        V_PROMPT_PASSWORD = 0x10,
        V_PROMPT_CHANGED = 0x20,
        V_PROMPT_CHOICE = 0x80,
        V_PROMPT_CHOICE_SAVE = 0x100,
    };

    struct vPromptOptions
    {
        const char* cancel_caption;
        const char* abort_caption;
        const char* text; // vAskBool: the longer text of the read-only field
        uint32_t flags;
    };

    typedef vResult (*vAskStringHook)(vPromptOptions* options, char* buffer, int size, const char* title,
                                      const char* format, va_list args);
    typedef vResult (*vMessageHook)(int kind, const char* title, const char* format, va_list args);
    typedef int (*vTickActivityHook)(void* activity, const char* text);
    typedef vResult (*vKeyReadRetryHook)(int flags, int error, const char* file_name, int attempt);
    typedef intptr_t (*vEditorFilterHook)(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

    MORDAL32_API extern vAskStringHook vvAskString;
    MORDAL32_API extern vMessageHook vvMessage;
    MORDAL32_API extern vTickActivityHook vTickActivity;
    MORDAL32_API extern vKeyReadRetryHook vKeyReadRetry;
    MORDAL32_API extern vEditorFilterHook vEditorFilter;

    // Asks for a text (0 OK, 275 Cancel, 274 Abort, 272 no dialog); the buffer is filled only on OK.
    MORDAL32_API vResult vAskString(vPromptOptions* options, char* buffer, int size, const char* title,
                                    const char* format, ...) __attribute__((format(printf, 5, 6)));
    // Asks for a password (the typed characters are not shown).
    MORDAL32_API vResult vAskPwd(vPromptOptions* options, char* buffer, int size, const char* title,
                                 const char* prompt);
    // Asks yes or no: answer 1 for OK, 0 for No.
    MORDAL32_API vResult vAskBool(vPromptOptions* options, int* answer, const char* title, const char* format,
                                  ...) __attribute__((format(printf, 4, 5)));
    MORDAL32_API vResult vvAskBool(vPromptOptions* options, int* answer, const char* title,
                                   const char* format, va_list args) __attribute__((format(printf, 4, 0)));
    // Collects `bits` random bits from the user's keystrokes; 0 at once for bits <= 0.
    MORDAL32_API vResult vAskRandom(int bits);
    // Shows a message through the vvMessage hook.
    MORDAL32_API vResult vMessage(int kind, const char* title, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Shows the text's '\r'-separated parts one by one (kind 65, the last 64); -1 when it cannot be
    // formatted.
    MORDAL32_API vResult vHelp(const char* title, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    MORDAL32_API vResult vvHelp(const char* title, const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));
    // Opens the activity window; its handle, 0 when it cannot be shown.
    MORDAL32_API void* vStartActivity(int flags, const char* title, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    MORDAL32_API void vStopActivity(void* activity);
    // Installs the activity tick; the previous one.
    MORDAL32_API vTickActivityHook vSetTickActivity(vTickActivityHook hook);
    // Appends text to the activity window's progress line; 0 go on, 275 after Cancel, 274 after Abort.
    MORDAL32_API int vTickActivityDefault(void* activity, const char* text);
    // The retry question for an unreadable key base: 0 try again, or the result to give up with.
    MORDAL32_API vResult vKeyReadRetryAsk(int flags, int error, const char* file_name, int attempt);
    // Never retries: vIORet(error).
    MORDAL32_API vResult vKeyReadRetryFail(int flags, int error);
    // Arranges a prompt's buttons as a dialog's row is arranged: OK, No, Cancel, Abort, with Cancel hidden
    // by flag 0x2 and Abort by 0x4 and their captions replaced when given. The library's prompts have no
    // window: the dialog is the prompt's options record (vPromptOptions), whose button flags and captions
    // this sets, and which then decides what closing the prompt answers; repaint has nothing to redraw.
    // A null dialog is left alone.
    MORDAL32_API void vArrangeBtns(uint32_t flags, const char* cancel_caption, const char* abort_caption,
                                   void* dialog, int repaint);
    // The text after its code-page marker, converted to the ANSI (vANSI) or OEM (vOEM) code page in place.
    MORDAL32_API char* vANSI(char* text);
    MORDAL32_API char* vOEM(char* text);

    // ---- Users, RSA and key certificates ---------------------------------------------------------------

    // A user of the key bases and the RSA key it holds. Every key number is an owned array of
    // (bits + 31) / 32 limbs (32 bits, least significant first), or null; a public key has n and e only.
    struct vUser
    {
        char* name; // the user id text
        unsigned char key_id[8];
        uint32_t* n;
        uint32_t* e;
        uint32_t* d;
        uint32_t* p1;
        uint32_t* p2; // p1 < p2
        uint32_t* u;  // p1^-1 mod p2
        uint32_t* dp1;
        uint32_t* dp2;
        int bits; // modulus size
        int64_t time;
        int numeric_id; // -1 when none
        char* base_name;
    };

    // Makes user empty (numeric id -1); 0.
    MORDAL32_API vResult vIniUser(vUser* user);
    // Wipes and frees the user's texts and key numbers, then zeroes the record.
    MORDAL32_API void vBurnUser(vUser* user);

    // data^e mod n in place over the big-endian number of *length bytes; the minimal result length and,
    // when bits is given, its bit length. 272 when the input or the result does not fit.
    MORDAL32_API vResult vPublicRSA(unsigned char* data, int capacity, int* length, int* bits,
                                    const vUser* key);
    // The same with the secret key (Chinese remainder theorem); 262 without the secret numbers.
    MORDAL32_API vResult vSecretRSA(unsigned char* data, int capacity, int* length, int* bits,
                                    const vUser* key);
    // Generates a key (the modulus size is the setting MORDAL_KEY_BITS, 1280 by default), writes its secret
    // certificate under password to secret_out and its public one to public_out; the key id, time and bits
    // through the non-null pointers.
    MORDAL32_API vResult vGenKey(unsigned char* key_id, int64_t* time, int* bits, vStream* secret_out,
                                 vStream* public_out, const char* password, void* activity);
    // The 16-byte fingerprint (MD5 of n's then e's magnitude) of the key packet read from stream.
    MORDAL32_API vResult vFingerPrint(unsigned char* out, vStream* stream, long length);
    // The same over a key packet in memory; 263 when out_size is below 16.
    MORDAL32_API vResult vFngPrint(unsigned char* out, int out_size, const void* packet, long length);

    // One search of the key bases: the key callback fills target.
    enum : uint32_t
    {
        V_KEY_BASE_MARKER = 0x9C8B8596u,
    };
    enum : int
    {
        V_PASSWORD_GIVEN = 0,
        V_PASSWORD_ASK = 1,
        V_PASSWORD_PUBLIC = 2,
    };
    struct vKeyBase
    {
        uint32_t marker;
        vUser* target;
        const char* base_name; // the key base being searched
        int password_mode;
        unsigned char password_digest[16];
        int status;   // 32 at the start, 21 wrong password, 275 cancelled, 0 a key taken
        int accepted; // keys handed to the callback, less those refused
        int prompt_flags;
    };

    // The key callback: one key found in a base, its certificate packet at the stream's position.
    typedef vResult (*vKeyIsFunction)(vKeyBase* base, const char* user_id, const unsigned char* key_id,
                                      long numeric_id, int64_t time, int secret, int bits, vStream* stream,
                                      long length);

    // Writes the user's key as a certificate packet to out (secret under password when given, public for
    // null); its length and key id through the non-null pointers.
    MORDAL32_API vResult vPackUser(const vUser* user, const char* password, vStream* out, long* length,
                                   unsigned char* key_id);
    // The default key callback: reads one certificate into the base's target user.
    MORDAL32_API vResult vKeyIs(vKeyBase* base, const char* user_id, const unsigned char* key_id,
                                long numeric_id, int64_t time, int secret, int bits, vStream* stream,
                                long length);

    // ---- The user database: key bases and their handlers -----------------------------------------------

    // Handlers of one kind of key base; each answers 276 at once for a base name not of its kind.
    // Reader: calls vVarKeyIs for every key of the base that matches the search words, key id and
    // numeric id.
    typedef vResult (*vKeyReader)(vKeyBase* base, const char* base_name, const char* const* words,
                                  int word_count, const unsigned char* key_id, long numeric_id);
    // Writer: adds or replaces one key certificate.
    typedef vResult (*vKeyWriter)(const char* base_name, const char* user_id, const unsigned char* key_id,
                                  long numeric_id, int64_t time, int secret, int bits, vStream* certificate,
                                  long length);
    // Deleter: removes the keys named exactly by words[0] (144 when any was removed).
    typedef vResult (*vKeyDeleter)(const char* base_name, const char* const* words,
                                   const unsigned char* key_id, long numeric_id, int secret);

    // The key callback the readers call; vKeyIs at the start.
    MORDAL32_API extern vKeyIsFunction vVarKeyIs;
    // Passed (this very pointer) as a password: ask the user when a password is needed.
    MORDAL32_API extern const char* const vAskWhenNeed;

    // Looks a key up in the '|'-separated bases (null: secring with a password, pubring without) and
    // loads it into user; password null (public key), vAskWhenNeed, or the text that unlocks it.
    // 32 no key, 21 wrong password, 275 cancelled, 264 a base no reader takes, 144 stopped by the callback.
    MORDAL32_API vResult vGetUser(const char* bases, const char* const* words, int word_count,
                                  const unsigned char* key_id, vUser* user, void* reserved,
                                  const char* password, int prompt_flags);
    // Writes a certificate (from vPackUser) into the first base of the list (null: secring for a secret key,
    // pubring otherwise); 276 when no writer takes it.
    MORDAL32_API vResult vPutUser(const char* bases, const char* user_id, const unsigned char* key_id,
                                  long numeric_id, int64_t time, int secret, int bits, vStream* certificate,
                                  long length);
    // Deletes the keys named exactly by words[0] from every base of the list; 0 when a base changed, 32 not.
    MORDAL32_API vResult vDelUser(const char* bases, const char* const* words, const unsigned char* key_id,
                                  long numeric_id, int secret);
    // Adds each non-null handler to its table unless it is there or the table (five entries) is full.
    MORDAL32_API void vInstallKeyBase(vKeyReader reader, vKeyWriter writer, vKeyDeleter deleter);
    // Sets the key callback (null: vKeyIs); the previous one.
    MORDAL32_API vKeyIsFunction StoreKeyIsCallback(vKeyIsFunction callback);

    // ---- Channels and the channel handshake ------------------------------------------------------------

    enum : uint32_t
    {
        V_CHANNEL_MARKER = 0x8B8D808Au,
    };

    // The running cipher state of a channel's stream-mode messages (opaque to callers).
    struct vCipherStream;

    // The conversation object: one user's key and, when linked to a peer, the state of the conversation.
    struct vChannel
    {
        uint32_t marker;
        unsigned char* key; // the 16-byte channel key, or null
        vUser user;         // empty for a remote channel until its key is known
        int role;           // 0 unlinked; +1 the channel that existed first, -1 the one linked to it
        vChannel* peer;
        int received; // messages received as recipient; negative values are handshake states
        int sent;     // messages sent as sender; negative values are handshake states
        int sequence; // the number of the last numbered message received
        vCipherStream* cipher_stream;
    };

    // The find-channel callback: makes a channel holding the key named by key_id (and user name).
    typedef vResult (*vFindChannelFunction)(vChannel** channel, const unsigned char* key_id,
                                            const char* user_name, const char* password);

    // Makes a channel for the user (secret key under password when given, else the public key) and links
    // it to peer when given (result ored with 2); no channel on failure.
    MORDAL32_API vResult LogMan(vChannel** channel, const char* user_name, vChannel* peer,
                                const char* password);
    // Makes a channel without a user and links it to peer when given (result ored with 2).
    MORDAL32_API vResult Login(vChannel** channel, vChannel* peer);
    // Makes an unlinked channel for the key of key_id and user_name (null: any); the default find-channel
    // callback.
    MORDAL32_API vResult LogUser(vChannel** channel, const unsigned char* key_id, const char* user_name,
                                 const char* password);
    // Wipes and frees the channel and unlinks its peer; 0 for null, 262 for a non-channel.
    MORDAL32_API vResult LogOut(vChannel* channel);
    // Sets the channel key to MD5 of the password; with make_stream also an IDEA cipher stream under it.
    MORDAL32_API vResult ChanPassword(vChannel* channel, const char* password, int make_stream);
    // The class (65, 66, 67) of the handshake message the recipient's peer must send next, 0 when none is
    // due, -1 for a non-channel or an invalid pair.
    MORDAL32_API int HaveSystemMessage(vChannel* recipient);
    // The handshake message due from sender to recipient into a buffer grown by the SetRealloc function.
    MORDAL32_API vResult SystemMessage(vChannel* sender, vChannel* recipient, unsigned char** buffer,
                                       uint32_t* capacity, uint32_t* length);
    // The handshake message due from sender to recipient into a stream; its length.
    MORDAL32_API vResult SystemMessageStream(vChannel* sender, vChannel* recipient, vStream* out,
                                             uint32_t* length);
    // The channel's fields through the non-null pointers; 262 non-channel, 2 during the handshake, else 0.
    MORDAL32_API vResult vChanInfo(vChannel* channel, char** user_name, vChannel** peer, int* sent,
                                   int* received, int* numeric_id, vCipherStream** cipher_stream,
                                   vUser** user);
    // Replaces the find-channel callback (null keeps it); the previous one.
    MORDAL32_API vFindChannelFunction vSetFindChan(vFindChannelFunction callback);
    // The 16 hexadecimal digits of the key id of the channel's user into text (no zero added); 262.
    MORDAL32_API vResult vGetKeyId(vChannel* channel, char* text);

    // ---- Protected messages ----------------------------------------------------------------------------

    // Protection flags.
    enum : int
    {
        V_SIGN = 0x1,
        V_DIGEST = 0x2,
        V_ENCRYPT = 0x4,
        V_MESSAGE_KEY = 0x8,
        V_COMPRESSED = 0x10,
        V_ARMORED = 0x20,
        V_NUMBERED = 0x40,
        V_ARMORED_SIGNATURES = 0x80,
        V_TEXT = 0x100,
        V_CLEAR_SIGNED = 0x200,
        V_APPEND_SIGNATURES = 0x400,
        V_STREAM = 0x800,
    };

    // Told of every signature and digest packet checked: the signer's channel, the packet's result (0 good,
    // 20, 24, 32), the bytes covered, the packet and its time; non-zero counts a good signature when no
    // sender was expected.
    typedef int (*vSignatureCallback)(vChannel* signer, vResult result, uint32_t covered,
                                      const unsigned char* packet, int packet_length, int64_t time);

    // Protects the whole of in into out as flags ask (in null: the due handshake message); the bytes
    // written, and a copy of the signature packets to signature_out when given.
    MORDAL32_API vResult ProtectStream(vChannel** sender, vChannel** recipient, int flags, vStream* in,
                                       vStream* out, uint32_t* written, vStream* signature_out);
    // The memory form: counts must be 1; the output buffer grows through the SetRealloc function.
    MORDAL32_API vResult Protect(vChannel** sender, int sender_count, vChannel** recipient,
                                 int recipient_count, int flags, const void* in, uint32_t in_length,
                                 unsigned char** out, uint32_t* capacity, uint32_t* length);
    // Reads one protected message from in; flags: demanded on entry, found on return; the data bytes
    // written to out.
    MORDAL32_API vResult UnprotectStream(vChannel** sender, vChannel** recipient, int* flags, vStream* in,
                                         vStream* out, uint32_t* written, vStream* signature_in,
                                         vSignatureCallback callback);
    // The memory form; time receives the literal data's time.
    MORDAL32_API vResult Unprotect(vChannel** sender, vChannel** recipient, int* flags, const void* in,
                                   uint32_t in_length, unsigned char** out, uint32_t* capacity,
                                   uint32_t* length, int64_t* time, const void* signature,
                                   uint32_t signature_length, vSignatureCallback callback);
    // Sets the output reallocation function of Protect, Unprotect and SystemMessage (null keeps it); the
    // previous one. vDummyRealloc at the start.
    MORDAL32_API vReallocFunction SetRealloc(vReallocFunction realloc);
    // Checks the signatures in signatures over the data stream.
    MORDAL32_API vResult CheckSignStream(vChannel** signer, int flags, vStream* data, vStream* signatures,
                                         vSignatureCallback callback);

} // extern "C"
