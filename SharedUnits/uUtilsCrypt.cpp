#include "uUtilsCrypt.h"

#include <nettle/blowfish.h>
#include <nettle/sha1.h>

#include <cstring>
#include <string.h>

#include "QAnsiStrings.h"
#include "uAnsiCodePage.h"

namespace uUtilsCrypt_detail {

// Blowfish in 8-bit cipher feedback under the key derived from the pass phrase. Each use
// has its own object, so the routines may run on several threads at once.
class Cfb8Cipher {
public:
    explicit Cfb8Cipher(const QString& passPhrase)
    {
        const QByteArray phrase = UnicodeToAnsi(passPhrase.isEmpty() ? DefaultCryptPassPhrase() : passPhrase);
        uint8_t digest[SHA1_DIGEST_SIZE];
        sha1_ctx sha;
        sha1_init(&sha);
        sha1_update(&sha, size_t(phrase.size()), reinterpret_cast<const uint8_t*>(phrase.constData()));
        sha1_digest(&sha, SHA1_DIGEST_SIZE, digest);
        // the result only tells whether the key is weak; the schedule is complete either way
        (void)blowfish_set_key(&ctx_, SHA1_DIGEST_SIZE, digest);
        std::memset(chain_, 0, sizeof chain_);
        blowfish_encrypt(&ctx_, BLOWFISH_BLOCK_SIZE, chain_, chain_);
        explicit_bzero(digest, sizeof digest);
        explicit_bzero(&sha, sizeof sha);
    }
    ~Cfb8Cipher()
    {
        explicit_bzero(&ctx_, sizeof ctx_);
        explicit_bzero(chain_, sizeof chain_);
        explicit_bzero(out_, sizeof out_);
    }
    Cfb8Cipher(const Cfb8Cipher&) = delete;
    Cfb8Cipher& operator=(const Cfb8Cipher&) = delete;

    void Encrypt(QByteArray& bytes) { run(bytes, true); }
    void Decrypt(QByteArray& bytes) { run(bytes, false); }

private:
    void run(QByteArray& bytes, bool encrypt)
    {
        uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            blowfish_encrypt(&ctx_, BLOWFISH_BLOCK_SIZE, out_, chain_);
            const uint8_t in = p[i];
            p[i] = in ^ out_[0];
            const uint8_t cipherByte = encrypt ? p[i] : in;
            std::memmove(chain_, chain_ + 1, BLOWFISH_BLOCK_SIZE - 1);
            chain_[BLOWFISH_BLOCK_SIZE - 1] = cipherByte;
        }
    }

    blowfish_ctx ctx_;
    uint8_t chain_[BLOWFISH_BLOCK_SIZE];
    uint8_t out_[BLOWFISH_BLOCK_SIZE];
};

} // namespace uUtilsCrypt_detail

QString DefaultCryptPassPhrase()
{
    return QStringLiteral("{D41B6C0E-2A9F-4B73-8E05-F91C34D7B268}");
}

QString EncryptStr(const QString& value, const QString& passPhrase)
{
    if (value.isEmpty())
        return QString();
    QByteArray bytes = UnicodeToAnsi(value);
    uUtilsCrypt_detail::Cfb8Cipher cipher(passPhrase);
    cipher.Encrypt(bytes);
    const QString stored = QString::fromLatin1(Base64EncodeA(bytes));
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    return stored;
}

QString DecryptStr(const QString& stored, const QString& passPhrase)
{
    // a stored text that is no Base64 of ours decodes as far as its whole groups go: the
    // result is meaningless, as for a wrong pass phrase, but never an error
    QByteArray base64 = UnicodeToAnsi(stored).trimmed();
    base64.truncate(base64.size() - base64.size() % 4);
    if (base64.isEmpty())
        return QString();
    QByteArray bytes = Base64DecodeA(base64);
    uUtilsCrypt_detail::Cfb8Cipher cipher(passPhrase);
    cipher.Decrypt(bytes);
    const QString value = AnsiToUnicode(bytes);
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    return value;
}
