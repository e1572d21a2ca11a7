/*
 * Seals proxy passwords for storage in a settings file and opens them again, using a random key
 * kept in a separate key file. Sealing loads or creates the key, encrypts under a fresh nonce,
 * tags nonce and ciphertext, and encodes the result as prefixed Base64; opening reverses this and
 * decrypts only once the tag matches. The key file lies in the folder set by SetProxyKeyFolder, or
 * beside the settings file when none is set, so both operations need the same folder setting. The
 * key is read from the file for each operation, under the mutex that also guards the folder.
 */
#include "ProxySecret.h"

#include "platform/Entropy.h"
#include "platform/SecretFile.h"
#include "platform/SecureWipe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace xw_link
{
namespace
{
constexpr size_t KEY_SIZE = 32;
constexpr size_t NONCE_SIZE = 16;
// The HMAC gives 32 bytes; only the first 16 are stored and compared.
constexpr size_t TAG_SIZE = 16;
// A stored text longer than this is not treated as sealed.
constexpr size_t MAX_SEALED_TEXT = 1024;

// Guards g_keyFolder and the whole load-or-create sequence in GetKey.
std::mutex g_keyMutex;
// Empty means the folder of the settings file in question.
std::string g_keyFolder;

// The round constants of standard SHA-256. Changing one would change each key stream and tag, and
// existing sealed passwords could no longer be opened.
constexpr uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31: a shift by 32 bits is undefined. The callers here pass 2 to 25.
uint32_t Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// A hash computed piecewise: any number of Update calls, then Final once. Final wipes the object,
// including the starting values in h, so a second hash needs a new object.
struct Sha256State
{
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block[64] = {};
    // Bytes waiting in block; below 64 whenever Update returns, since a full block is compressed
    // at once.
    size_t used = 0;
    uint64_t total = 0;

    void Compress()
    {
        uint32_t w[64];
        // The words are read big-endian, independent of the byte order of the machine.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
                   uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
        for (int i = 16; i < 64; ++i)
        {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        // k stands for the eighth working variable, because h is already the array.
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
        for (int i = 0; i < 64; ++i)
        {
            const uint32_t t1 =
                k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K256[i] + w[i];
            const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += k;
        // The schedule starts with a plain copy of the block, which may hold key bytes.
        WipeSecret(w, sizeof(w));
    }

    // Fills the block and compresses it each time it is full. With 60 bytes waiting and 10 new
    // ones, 4 complete the block and the other 6 start the next.
    void Update(const uint8_t* data, size_t size)
    {
        total += size;
        while (size > 0)
        {
            const size_t n = std::min(size, sizeof(block) - used);
            std::memcpy(block + used, data, n);
            used += n;
            data += n;
            size -= n;
            if (used == sizeof(block))
            {
                Compress();
                used = 0;
            }
        }
    }

    void Final(uint8_t out[32])
    {
        // Must be taken before the padding, because Update counts the padding bytes in total as
        // well.
        const uint64_t bits = total * 8;
        const uint8_t one = 0x80;
        Update(&one, 1);
        const uint8_t zero = 0;
        // Leaves exactly 8 bytes for the length. A 3-byte message has used = 4 after the 0x80
        // byte, so 52 zeros follow; with used above 56 the zeros run through the end of the block
        // and on to 56 in the next one.
        while (used != 56)
            Update(&zero, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        // These 8 bytes complete the block, so the last Compress has run before h is read out.
        Update(length, 8);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
        WipeSecret(this, sizeof(*this));
    }
};

// "/etc/app/a.ini" gives "/etc/app", "/a.ini" gives "/" and "a.ini" gives ".". The result is never
// empty, which KeyPathFor needs for its call of back().
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool FillRandom(uint8_t* data, size_t size)
{
    return Platform::SystemRandomBytes(data, size) == 0;
}

// An existing key file must be ours, regular, unreadable for others and exactly one key long.
bool LoadKey(const std::string& path, uint8_t key[KEY_SIZE], std::string& error)
{
    int openError = 0;
    switch (Platform::ReadSecretFile(path, key, KEY_SIZE, openError))
    {
    case Platform::SecretFileRead::Read:
        error.clear();
        return true;
    case Platform::SecretFileRead::Missing:
        // False with an empty error means only that the file is missing. GetKey creates a key in
        // this case alone, so each other failure must set a text.
        error = "";
        return false;
    case Platform::SecretFileRead::CannotOpen:
        error = "The proxy key file \"" + path + "\" cannot be opened: " + std::strerror(openError);
        return false;
    case Platform::SecretFileRead::Refused:
        error =
            "The proxy key file \"" + path + "\" is refused: it must be a file of its owner with mode 0600";
        return false;
    case Platform::SecretFileRead::Damaged:
        break;
    }
    error = "The proxy key file \"" + path + "\" is damaged";
    return false;
}

bool CreateKey(const std::string& path, uint8_t key[KEY_SIZE], std::string& error)
{
    if (!FillRandom(key, KEY_SIZE))
    {
        error = "No random bytes for the proxy key";
        return false;
    }
    int createError = 0;
    switch (Platform::CreateSecretFile(path, key, KEY_SIZE, createError))
    {
    case Platform::SecretFileWrite::Written:
        return true;
    case Platform::SecretFileWrite::CannotCreate:
        error = "The proxy key file \"" + path + "\" cannot be created: " + std::strerror(createError);
        return false;
    case Platform::SecretFileWrite::CannotWrite:
        break;
    }
    error = "The proxy key file \"" + path + "\" cannot be written";
    return false;
}

std::string KeyPathFor(std::string folder, const std::string& settingsFile)
{
    if (folder.empty())
        folder = FolderOf(settingsFile);
    if (folder.back() != '/')
        folder += '/';
    return folder + PROXY_KEY_FILE_NAME;
}

// The key of a settings file; created when missing and create is set.
bool GetKey(const std::string& settingsFile, bool create, uint8_t key[KEY_SIZE], std::string& error)
{
    // Held over loading and creating, so two threads of this process cannot both find the file
    // missing and create different keys.
    std::lock_guard lock(g_keyMutex);
    const std::string path = KeyPathFor(g_keyFolder, settingsFile);
    if (LoadKey(path, key, error))
        return true;
    // A key file that exists but cannot be used is reported and never replaced: a new key would
    // make the passwords sealed under the old one unreadable.
    if (!error.empty() || !create)
    {
        if (error.empty())
            error = "The proxy key file \"" + path + "\" does not exist";
        return false;
    }
    if (CreateKey(path, key, error))
        return true;
    // Another process may have created it at the same moment.
    return errno == EEXIST && LoadKey(path, key, error);
}

// Encrypts or decrypts in place: the keystream is SHA-256(encryption key, nonce, block counter).
void Crypt(const uint8_t key[KEY_SIZE], const uint8_t nonce[NONCE_SIZE], uint8_t* data, size_t size)
{
    // Hash input: label, key, nonce and counter, 1 + 32 + 16 + 4 = 53 bytes. The label 'E' keeps
    // this use of the key apart from the tag key, which starts with 'A'.
    uint8_t input[1 + KEY_SIZE + NONCE_SIZE + 4];
    input[0] = 'E';
    std::memcpy(input + 1, key, KEY_SIZE);
    std::memcpy(input + 1 + KEY_SIZE, nonce, NONCE_SIZE);
    uint8_t stream[32];
    // Each round covers 32 bytes. For 40 bytes, counter 0 covers 0 to 31 and counter 1 covers 32
    // to 39; at counter 2 the loop ends. Since the stream depends only on key and nonce, a nonce
    // must not be used twice under one key: the XOR of two ciphertexts would then be that of their
    // texts.
    for (uint32_t counter = 0; size_t{counter} * 32 < size; ++counter)
    {
        for (int i = 0; i < 4; ++i)
            input[1 + KEY_SIZE + NONCE_SIZE + i] = static_cast<uint8_t>(counter >> (24 - 8 * i));
        Sha256(input, sizeof(input), stream);
        for (size_t i = 0; i < 32 && counter * size_t{32} + i < size; ++i)
            data[counter * size_t{32} + i] ^= stream[i];
    }
    WipeSecret(input, sizeof(input));
    WipeSecret(stream, sizeof(stream));
}

// Computes the full 32-byte HMAC with a key derived by prefixing 'A'; the callers cut it to
// TAG_SIZE.
void Tag(const uint8_t key[KEY_SIZE], const uint8_t* data, size_t size, uint8_t tag[32])
{
    uint8_t macKey[KEY_SIZE + 1];
    macKey[0] = 'A';
    std::memcpy(macKey + 1, key, KEY_SIZE);
    HmacSha256(macKey, sizeof(macKey), data, size, tag);
    WipeSecret(macKey, sizeof(macKey));
}

// Goes through all bytes without an early exit, so the running time does not tell where the first
// difference lies.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t size)
{
    uint8_t diff = 0;
    for (size_t i = 0; i < size; ++i)
        diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}
} // namespace

void WipeSecret(void* data, size_t size)
{
    Platform::SecureWipe(data, size);
}

void WipeSecret(std::string& text)
{
    Platform::SecureWipe(text);
}

// Fills the whole field: text beyond size - 1 bytes is cut, and zeros overwrite the rest, so the
// field is terminated and keeps nothing of a longer earlier value. A field of 64 bytes takes 63
// characters.
void CopyField(char* target, size_t size, const std::string& text)
{
    if (size == 0)
        return;
    std::memset(target, 0, size);
    std::memcpy(target, text.data(), std::min(text.size(), size - 1));
}

// Affects later calls only. A key file already in another folder is not moved, so passwords sealed
// with it need the old setting to be opened.
void SetProxyKeyFolder(const std::string& folder)
{
    std::lock_guard lock(g_keyMutex);
    g_keyFolder = folder;
}

// Only works out the path; the file is neither created nor checked.
std::string ProxyKeyFilePath(const std::string& settingsFile)
{
    std::lock_guard lock(g_keyMutex);
    return KeyPathFor(g_keyFolder, settingsFile);
}

void Sha256(const uint8_t* data, size_t size, uint8_t out[32])
{
    Sha256State state;
    state.Update(data, size);
    state.Final(out);
}

void HmacSha256(const uint8_t* key, size_t keySize, const uint8_t* data, size_t size, uint8_t out[32])
{
    uint8_t block[64] = {};
    // HMAC needs a key of one block: a longer key is replaced by its hash, and a shorter one keeps
    // the zeros already in block behind it.
    if (keySize > sizeof(block))
        Sha256(key, keySize, block);
    else if (keySize > 0)
        std::memcpy(block, key, keySize);
    uint8_t pad[64];
    for (size_t i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x36;
    Sha256State inner;
    inner.Update(pad, sizeof(pad));
    inner.Update(data, size);
    uint8_t innerHash[32];
    inner.Final(innerHash);
    // Rebuilt from block, because pad still holds the key mixed with the inner constant.
    for (size_t i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x5c;
    Sha256State outer;
    outer.Update(pad, sizeof(pad));
    outer.Update(innerHash, sizeof(innerHash));
    outer.Final(out);
    WipeSecret(block, sizeof(block));
    WipeSecret(pad, sizeof(pad));
    WipeSecret(innerHash, sizeof(innerHash));
}

// Three bytes become four characters, with '=' for missing bytes: the single byte 0x4D gives
// "TQ==". An empty input gives an empty text.
std::string Base64Encode(const uint8_t* data, size_t size)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3)
    {
        const uint32_t n = uint32_t{data[i]} << 16 | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0u) |
                           (i + 2 < size ? uint32_t{data[i + 2]} : 0u);
        text += ALPHABET[(n >> 18) & 63];
        text += ALPHABET[(n >> 12) & 63];
        text += i + 1 < size ? ALPHABET[(n >> 6) & 63] : '=';
        text += i + 2 < size ? ALPHABET[n & 63] : '=';
    }
    return text;
}

// Strict: no white space, a length divisible by 4, and padding only at the end. On false, bytes
// may still hold the groups decoded so far.
bool Base64Decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    auto value = [](char c) -> int
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 4)
    {
        const bool last = i + 4 == text.size();
        // Only the last group may be padded. A '=' anywhere else reaches value(), which returns
        // -1, and the text is refused.
        const int pads = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        uint32_t n = 0;
        for (size_t j = 0; j < 4; ++j)
        {
            // Padding counts as zero bits, so "TQ==" gives n = 0x4D0000 and, with two pads, the
            // single byte 0x4D.
            const int v = j >= 4 - static_cast<size_t>(pads) ? 0 : value(text[i + j]);
            if (v < 0)
                return false;
            n = n << 6 | static_cast<uint32_t>(v);
        }
        // Bits under the padding must be zero: one text for one value.
        if ((pads == 1 && (n & 0xFF) != 0) || (pads == 2 && (n & 0xFFFF) != 0))
            return false;
        bytes += static_cast<char>(n >> 16);
        if (pads < 2)
            bytes += static_cast<char>(n >> 8);
        if (pads < 1)
            bytes += static_cast<char>(n);
    }
    return true;
}

// Creates the key file if it is missing. On false, sealed is empty and error says why.
bool SealProxyPassword(const std::string& settingsFile, const std::string& password, std::string& sealed,
                       std::string& error)
{
    sealed.clear();
    uint8_t key[KEY_SIZE];
    if (!GetKey(settingsFile, true, key, error))
        return false;
    // Layout: nonce, ciphertext, tag. A password of 10 bytes makes a box of 42 bytes and thus 56
    // Base64 characters behind the prefix.
    std::string box(NONCE_SIZE + password.size() + TAG_SIZE, '\0');
    uint8_t* bytes = reinterpret_cast<uint8_t*>(box.data());
    // A fresh nonce for each sealing, so the same password gives a different text each time.
    bool ok = FillRandom(bytes, NONCE_SIZE);
    if (ok)
    {
        std::memcpy(bytes + NONCE_SIZE, password.data(), password.size());
        Crypt(key, bytes, bytes + NONCE_SIZE, password.size());
        uint8_t tag[32];
        // Taken after Crypt, over the nonce and the ciphertext, so opening can check both before
        // it decrypts anything.
        Tag(key, bytes, NONCE_SIZE + password.size(), tag);
        std::memcpy(bytes + NONCE_SIZE + password.size(), tag, TAG_SIZE);
        sealed = SEALED_PREFIX + Base64Encode(bytes, box.size());
    }
    else
        error = "No random bytes for sealing the proxy password";
    WipeSecret(key, sizeof(key));
    WipeSecret(box);
    return ok;
}

// False is returned only with wasSealed set: the text had the sealed form, but the key could not
// be loaded or the tag did not match.
bool OpenProxyPassword(const std::string& settingsFile, const std::string& stored, std::string& password,
                       bool& wasSealed)
{
    WipeSecret(password);
    wasSealed = false;
    const size_t prefix = std::strlen(SEALED_PREFIX);
    std::string box;
    // The minimum size keeps the subtraction below from wrapping around. A box of exactly 32 bytes
    // passes and stands for an empty password.
    if (stored.size() > MAX_SEALED_TEXT || stored.compare(0, prefix, SEALED_PREFIX) != 0 ||
        !Base64Decode(stored.substr(prefix), box) || box.size() < NONCE_SIZE + TAG_SIZE)
    {
        // Not in the sealed form: a password written in clear by earlier settings files.
        password = stored;
        return true;
    }
    wasSealed = true;
    uint8_t key[KEY_SIZE];
    std::string error;
    // Does not create a key: a new random one could not match a text sealed earlier. The reason
    // for a failure stays in the local error and is not passed on.
    if (!GetKey(settingsFile, false, key, error))
        return false;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(box.data());
    const size_t size = box.size() - NONCE_SIZE - TAG_SIZE;
    uint8_t tag[32];
    Tag(key, bytes, NONCE_SIZE + size, tag);
    // Compared before decrypting, so after a wrong key or a changed text no decrypted bytes reach
    // password.
    const bool ok = SameBytes(tag, bytes + NONCE_SIZE + size, TAG_SIZE);
    if (ok)
    {
        Crypt(key, bytes, bytes + NONCE_SIZE, size);
        password.assign(box.data() + NONCE_SIZE, size);
    }
    WipeSecret(key, sizeof(key));
    WipeSecret(box);
    return ok;
}
} // namespace xw_link
