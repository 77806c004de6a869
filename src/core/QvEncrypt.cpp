/*
 * Makes MD5 digests, encrypts short texts to hex with AES-256-GCM, and hashes and checks passwords
 * with PBKDF2. The cipher, the password hash, the random bytes and MD5Stream reach OpenSSL through
 * crypto(), a table of function pointers filled on first use; MD5OfBytes and the cipher key use
 * Qt's own hash class instead. Failures come back in two ways: making something (a cipher text, a
 * password hash) raises VornException, while reading a malformed or altered text gives an empty
 * string or false. A missing library raises from whichever function first needs it.
 */
#include "QvEncrypt.h"
#include "ProgramModules.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringEncoder>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <dlfcn.h>
#include <memory>

#include "VornException.h"

namespace {

// libcrypto is opened the first time a digest, cipher or password hash is
// made: most runs (a site build among them) make none, and its relocations
// cost more at start than any other library the program links.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the library's file name below is OpenSSL 3's");

// The types are taken from OpenSSL's headers with decltype, which is not evaluated, so naming a
// function here adds no link-time reference to it. A function added here also needs its lookup in
// loadCrypto.
struct CryptoApi {
    decltype(&::EVP_MD_CTX_new) MD_CTX_new = nullptr;
    decltype(&::EVP_MD_CTX_free) MD_CTX_free = nullptr;
    decltype(&::EVP_DigestInit_ex) DigestInit_ex = nullptr;
    decltype(&::EVP_DigestUpdate) DigestUpdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) DigestFinal_ex = nullptr;
    decltype(&::EVP_md5) md5 = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_aes_256_gcm) aes_256_gcm = nullptr;
    decltype(&::EVP_CIPHER_CTX_new) CIPHER_CTX_new = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) CIPHER_CTX_free = nullptr;
    decltype(&::EVP_CIPHER_CTX_ctrl) CIPHER_CTX_ctrl = nullptr;
    decltype(&::EVP_EncryptInit_ex) EncryptInit_ex = nullptr;
    decltype(&::EVP_EncryptUpdate) EncryptUpdate = nullptr;
    decltype(&::EVP_EncryptFinal_ex) EncryptFinal_ex = nullptr;
    decltype(&::EVP_DecryptInit_ex) DecryptInit_ex = nullptr;
    decltype(&::EVP_DecryptUpdate) DecryptUpdate = nullptr;
    decltype(&::EVP_DecryptFinal_ex) DecryptFinal_ex = nullptr;
    decltype(&::PKCS5_PBKDF2_HMAC) PBKDF2_HMAC = nullptr;
    decltype(&::RAND_bytes) RAND_bytes = nullptr;
    decltype(&::CRYPTO_memcmp) memcmp = nullptr;
    bool loaded = false;
};

CryptoApi loadCrypto()
{
    CryptoApi a;
    // Kept open for the rest of the process, as a linked library would be.
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return a;
    // The chain stops at the first lookup that fails, leaving the later pointers null; loaded is
    // then false and crypto() never hands the table out.
    a.loaded = LookUpFunction(lib, "EVP_MD_CTX_new", a.MD_CTX_new) && LookUpFunction(lib, "EVP_MD_CTX_free", a.MD_CTX_free)
        && LookUpFunction(lib, "EVP_DigestInit_ex", a.DigestInit_ex) && LookUpFunction(lib, "EVP_DigestUpdate", a.DigestUpdate)
        && LookUpFunction(lib, "EVP_DigestFinal_ex", a.DigestFinal_ex) && LookUpFunction(lib, "EVP_md5", a.md5)
        && LookUpFunction(lib, "EVP_sha256", a.sha256) && LookUpFunction(lib, "EVP_aes_256_gcm", a.aes_256_gcm)
        && LookUpFunction(lib, "EVP_CIPHER_CTX_new", a.CIPHER_CTX_new) && LookUpFunction(lib, "EVP_CIPHER_CTX_free", a.CIPHER_CTX_free)
        && LookUpFunction(lib, "EVP_CIPHER_CTX_ctrl", a.CIPHER_CTX_ctrl) && LookUpFunction(lib, "EVP_EncryptInit_ex", a.EncryptInit_ex)
        && LookUpFunction(lib, "EVP_EncryptUpdate", a.EncryptUpdate) && LookUpFunction(lib, "EVP_EncryptFinal_ex", a.EncryptFinal_ex)
        && LookUpFunction(lib, "EVP_DecryptInit_ex", a.DecryptInit_ex) && LookUpFunction(lib, "EVP_DecryptUpdate", a.DecryptUpdate)
        && LookUpFunction(lib, "EVP_DecryptFinal_ex", a.DecryptFinal_ex) && LookUpFunction(lib, "PKCS5_PBKDF2_HMAC", a.PBKDF2_HMAC)
        && LookUpFunction(lib, "RAND_bytes", a.RAND_bytes) && LookUpFunction(lib, "CRYPTO_memcmp", a.memcmp);
    return a;
}

// Thread-safe: the first call opens the library. Raises when it cannot be opened.
const CryptoApi& crypto()
{
    // A failed load is kept too: loadCrypto returns normally, so later calls raise again without
    // another attempt to open the library.
    static const CryptoApi api = loadCrypto();
    if (!api.loaded)
        throw VornException(QStringLiteral("The cipher library (libcrypto.so.3) could not be loaded."));
    return api;
}

// The fixed key text; the cipher key is its SHA-256.
const char kKeyText[] = "Qz7#mV2p!Lr9&Xw4@Nc8^Ht1*Bk6%Fd3$Ys+";
// sizeof counts the closing NUL, hence the 1 taken off.
static_assert(sizeof(kKeyText) - 1 == 36, "key text must have 36 characters");

// An encrypted text is nonce, cipher bytes, tag, all in hex. Five bytes of text give 12 + 5 + 16 =
// 33 bytes, or 66 digits. Changing either size makes texts encrypted earlier unreadable.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// Used for new hashes only: the count is written into each stored hash, and VerifyPassword reads
// it from there. Raising it keeps old hashes valid and has them reported through needsRehash.
constexpr int kPbkdf2Iterations = 120000;
constexpr int kSaltSize = 16;
// Stored hashes of another length are refused, so a change here invalidates the existing ones.
constexpr int kHashSize = 32;
const QString kPbkdf2Scheme = QStringLiteral("pbkdf2-sha256");

// SHA-256 gives 32 bytes, exactly the key length AES-256 takes. Another key text would make
// earlier encrypted texts undecryptable.
QByteArray cipherKey()
{
    return QCryptographicHash::hash(QByteArray(kKeyText), QCryptographicHash::Sha256);
}

// Frees the context on each way out, exceptions included; unique_ptr does not call it for a null
// pointer.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { crypto().CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Needed before QByteArray::fromHex, which skips invalid characters instead of reporting them. An
// empty text passes, and an odd length too: sizes are the callers' concern.
bool isHex(const QString& s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

// The same password, salt and count give the same 32 bytes, which is what lets VerifyPassword
// recompute a stored hash. The size of out sets how many bytes are derived.
QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations)
{
    QByteArray out(kHashSize, '\0');
    if (crypto().PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
                          crypto().sha256(), int(out.size()), reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw VornException(QStringLiteral("Password hashing failed."));
    return out;
}

// CRYPTO_memcmp takes a single length, so the sizes are compared first; its running time does not
// show where the bytes differ.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && crypto().memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

QString MD5OfBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString MD5OfString(const QString& text)
{
    return MD5OfBytes(text.toUtf8());
}

// Starts the digest at once: then come any number of addData calls and one hexResult, which
// finishes the context.
MD5Stream::MD5Stream() : ctx_(crypto().MD_CTX_new())
{
    if (!ctx_ || crypto().DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), crypto().md5(), nullptr) != 1)
        throw VornException(QStringLiteral("Unable to start an MD5 digest."));
}

MD5Stream::~MD5Stream()
{
    crypto().MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void MD5Stream::addData(const char* data, qint64 size)
{
    // A negative size would become a huge one in the cast to size_t.
    if (size > 0)
        crypto().DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size_t(size));
}

QString MD5Stream::hexResult()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // length is set to the digest's real size, 16 for MD5, so 32 lower-case digits come out.
    crypto().DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// Reads 1 MiB at a time, so memory use does not grow with the file. A file that cannot be opened
// or read gives a null string; an empty file gives the digest of no bytes, so the two can be told
// apart.
QString MD5OfFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    MD5Stream hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        hash.addData(buffer.constData(), n);
    }
    return hash.hexResult();
}

QString EncryptString(const QString& text)
{
    const QByteArray plain = text.toUtf8();
    const QByteArray key = cipherKey();
    QByteArray nonce(kNonceSize, '\0');
    // A fresh nonce for each text: GCM must not use one twice under the same key. It also makes
    // equal texts encrypt differently.
    if (crypto().RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1)
        throw VornException(QStringLiteral("Could not make a random number for the cipher."));

    CtxPtr ctx(crypto().CIPHER_CTX_new());
    QByteArray out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    memcpy(o, nonce.constData(), kNonceSize);
    int len = 0, total = 0;
    // The order matters: the cipher first, then the nonce length, and only then the key and nonce,
    // which are read by that length.
    bool ok = ctx && crypto().EncryptInit_ex(ctx.get(), crypto().aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && crypto().CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && crypto().EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData())) == 1;
    // An empty text skips this step and still gets a nonce and a tag.
    if (ok && !plain.isEmpty()) {
        ok = crypto().EncryptUpdate(ctx.get(), o + kNonceSize, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                               int(plain.size())) == 1;
        total = len;
    }
    ok = ok && crypto().EncryptFinal_ex(ctx.get(), o + kNonceSize + total, &len) == 1;
    // The tag exists only once EncryptFinal_ex has run; it goes right behind the cipher bytes.
    ok = ok && crypto().CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + kNonceSize + plain.size()) == 1;
    if (!ok)
        throw VornException(QStringLiteral("Encryption failed."));
    return QString::fromLatin1(out.toHex().toUpper());
}

QString DecryptString(const QString& hexText)
{
    // The shortest text accepted is 56 digits, an encrypted empty string, so cipherSize below
    // cannot be negative.
    if (hexText.size() % 2 != 0 || hexText.size() < 2 * (kNonceSize + kTagSize) || !isHex(hexText))
        return QString();
    const QByteArray data = QByteArray::fromHex(hexText.toLatin1());
    const qsizetype cipherSize = data.size() - kNonceSize - kTagSize;
    const QByteArray key = cipherKey();
    const auto* d = reinterpret_cast<const unsigned char*>(data.constData());

    CtxPtr ctx(crypto().CIPHER_CTX_new());
    QByteArray plain(cipherSize + 16, '\0');
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    int len = 0, total = 0;
    QByteArray tag = data.right(kTagSize);
    bool ok = ctx && crypto().DecryptInit_ex(ctx.get(), crypto().aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && crypto().CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && crypto().DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), d) == 1;
    if (ok && cipherSize > 0) {
        ok = crypto().DecryptUpdate(ctx.get(), p, &len, d + kNonceSize, int(cipherSize)) == 1;
        total = len;
    }
    // The tag must be set before DecryptFinal_ex, which checks it. A changed byte or another key
    // fails there, and the bytes already decrypted into plain are dropped.
    ok = ok && crypto().CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1;
    ok = ok && crypto().DecryptFinal_ex(ctx.get(), p + total, &len) == 1;
    if (!ok)
        return QString();
    plain.truncate(total + len);
    // An encrypted empty text also ends up empty here, so isEmpty() does not tell it from a
    // failure.
    return QString::fromUtf8(plain);
}

// Gives scheme$count$salt$hash, with 32 hex digits of salt and 64 of hash. The salt is new each
// time, so two calls with one password differ and only VerifyPassword can compare them.
QString HashPassword(const QString& password)
{
    QByteArray salt(kSaltSize, '\0');
    if (crypto().RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltSize) != 1)
        throw VornException(QStringLiteral("Could not make a random number for the password hash."));
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, kPbkdf2Iterations);
    return kPbkdf2Scheme + QLatin1Char('$') + QString::number(kPbkdf2Iterations) + QLatin1Char('$')
        + QString::fromLatin1(salt.toHex()) + QLatin1Char('$') + QString::fromLatin1(hash.toHex());
}

bool VerifyPassword(const QString& password, const QString& storedHash, bool* needsRehash)
{
    if (needsRehash)
        *needsRehash = false;
    const QString stored = storedHash.trimmed();
    // 32 hex digits are a plain MD5; the newer form contains "$" and cannot pass isHex.
    if (stored.size() == 32 && isHex(stored)) {
        // Older copies hashed the 8-bit (Windows-1252) form; accept either.
        const QByteArray want = stored.toLower().toLatin1();
        bool match = constantTimeEqual(MD5OfString(password).toLatin1(), want);
        if (!match) {
            QStringEncoder cp1252("windows-1252");
            const QByteArray eightBit = cp1252.isValid() ? QByteArray(cp1252.encode(password)) : password.toLatin1();
            // hasError() is asked after encoding, which sets it: a password with characters
            // outside Windows-1252 does not match this way.
            match = !cp1252.hasError() && constantTimeEqual(MD5OfBytes(eightBit).toLatin1(), want);
        }
        // Lets the caller replace the MD5 with a HashPassword result while the password is at
        // hand.
        if (match && needsRehash)
            *needsRehash = true;
        return match;
    }
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kPbkdf2Scheme || !isHex(parts[2]) || !isHex(parts[3]))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The upper limit bounds the time a single stored text can make the check take.
    if (!ok || iterations < 1 || iterations > 100000000)
        return false;
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    if (expected.size() != kHashSize)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    // Salt and count come from the stored text, not from the constants above.
    if (!constantTimeEqual(pbkdf2(password.toUtf8(), salt, iterations), expected))
        return false;
    // A hash made with 60000 rounds verifies and asks for a new one; one with 120000 or more does
    // not.
    if (needsRehash && iterations < kPbkdf2Iterations)
        *needsRehash = true;
    return true;
}
