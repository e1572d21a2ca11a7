#pragma once
// The crypto library's flat C interface (libmordal32.so): results, thread contexts, counted allocation,
// the settings and their configuration file, text helpers, tracing output, streams, MD5, the random
// pool and its seed file, prompts and messages.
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
    // A heap check; this heap cannot be walked, so it always answers 0.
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
    // The text after its code-page marker, converted to the ANSI (vANSI) or OEM (vOEM) code page in place.
    MORDAL32_API char* vANSI(char* text);
    MORDAL32_API char* vOEM(char* text);

} // extern "C"
