// Short-string encryption: frozen known answers, round trips and the pass-phrase rules.
#include <gtest/gtest.h>

#include <QString>

#include <thread>
#include <vector>

#include "uUtilsCrypt.h"

namespace {

struct KnownAnswer {
    const char* value;   // UTF-8 here; enciphered as Windows-1252
    const char* passPhrase;
    const char* stored;
};

// Made outside the program by a throwaway script: Blowfish from OpenSSL's libcrypto
// (BF_set_key with the whole 20-byte SHA-1 digest of the Windows-1252 pass phrase, then
// BF_ecb_encrypt), checked against Schneier's zero-key vector and against
// `openssl enc -bf-ecb -provider legacy -provider default -nopad` with a 16-byte key;
// the initial vector is BF_ecb_encrypt of 8 zero bytes, and the script ran the CFB-8 loop
// (cipher byte = plain byte XOR first byte of BF_ecb_encrypt(chain); chain shifted left,
// cipher byte appended) over the Windows-1252 bytes of the value, then Python's
// base64.b64encode. An empty pass phrase is the built-in default one.
const KnownAnswer kKnownAnswers[] = {
    {"A", "", "sA=="},
    {"abc", "", "kB9n"},
    {"secret", "", "gtHZrtuP"},
    {"secret", " ", "fdpaYpCF"},
    {"secret", "0123456789ABCDEF0123456789ABCDEF", "dTsB93Cg"},
    {"P@ssw0rd-ä€ß", "", "oTfNucjlV4kMdDcw"},
    {"The quick brown fox jumps over the lazy dog 0123456789", "store-pass",
     "XhYUFy1tNsSiE8AJppU1G0R3O0+Aj4TlrRSx+6LDnFIZdq88Il4NMoA/tUKAy7g/71M7aU7m"},
};

} // namespace

TEST(EncryptStr, MatchesFrozenKnownAnswers)
{
    for (const KnownAnswer& k : kKnownAnswers) {
        SCOPED_TRACE(k.value);
        const QString value = QString::fromUtf8(k.value);
        const QString phrase = QString::fromUtf8(k.passPhrase);
        EXPECT_EQ(EncryptStr(value, phrase).toStdString(), k.stored);
        EXPECT_EQ(DecryptStr(QString::fromLatin1(k.stored), phrase), value);
    }
}

TEST(EncryptStr, RoundTripsWithDefaultAndOwnPassPhrase)
{
    QString all;   // every character of the code page, but NUL
    for (int b = 1; b < 256; ++b)
        all += QString::fromLatin1(QByteArray(1, char(b)));
    const QString values[] = {QStringLiteral("x"), QStringLiteral("pa ss"), QString::fromUtf8("Grüße € 100%"),
                              QString(300, u'z')};
    for (const QString& phrase : {QString(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF")}) {
        for (const QString& v : values)
            EXPECT_EQ(DecryptStr(EncryptStr(v, phrase), phrase), v);
        const QString cp = DecryptStr(EncryptStr(all, phrase), phrase);
        EXPECT_EQ(cp.size(), all.size());
        EXPECT_EQ(EncryptStr(cp, phrase), EncryptStr(all, phrase));
    }
    EXPECT_EQ(EncryptStr("same"), EncryptStr("same"));
    EXPECT_EQ(EncryptStr("x", QString()), EncryptStr("x", DefaultCryptPassPhrase()));
}

TEST(EncryptStr, StoredFormLengthsAndEmptyValues)
{
    EXPECT_EQ(EncryptStr(QString()), QString());
    EXPECT_EQ(DecryptStr(QString()), QString());
    const QString one = EncryptStr("k");
    EXPECT_EQ(one.size(), 4);
    EXPECT_TRUE(one.endsWith("=="));
    const QString three = EncryptStr("key");
    EXPECT_EQ(three.size(), 4);
    EXPECT_FALSE(three.contains('='));
}

TEST(EncryptStr, BlankPassPhraseIsNotTheDefault)
{
    EXPECT_NE(EncryptStr("secret", " "), EncryptStr("secret", QString()));
    EXPECT_NE(DecryptStr(EncryptStr("secret", " "), QString()), QStringLiteral("secret"));
}

TEST(EncryptStr, WrongPassPhraseGivesSameLengthNotTheValue)
{
    const QString stored = EncryptStr("database-password", "one");
    const QString wrong = DecryptStr(stored, "two");
    EXPECT_EQ(wrong.size(), QString("database-password").size());
    EXPECT_NE(wrong, QStringLiteral("database-password"));
    // not ours at all: meaningless, but no error
    EXPECT_NO_THROW(DecryptStr("not base64 at all!"));
}

TEST(EncryptStr, CharactersOutsideTheCodePageComeBackReplaced)
{
    EXPECT_EQ(DecryptStr(EncryptStr(QString::fromUtf8("ab东c"))), QStringLiteral("ab?c"));
}

TEST(EncryptStr, RunsOnSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong]() {
            for (int i = 0; i < 200; ++i) {
                const QString v = QStringLiteral("value-%1-%2").arg(t).arg(i);
                if (DecryptStr(EncryptStr(v, "p"), "p") != v || EncryptStr("secret") != QLatin1String("gtHZrtuP"))
                    ++wrong[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int w : wrong)
        EXPECT_EQ(w, 0);
}
