/*
 * Signs and verifies update files with Ed25519 detached signatures through libsodium. Keys and
 * signatures arrive as base64 text: each is trimmed, strictly decoded and checked for its exact
 * length before any call into the library. Every entry point first makes sure the library has
 * started, and reports a failure or returns empty output when it has not.
 */
#include "update_signature.h"

#include <sodium.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

bool initSodium()
{
    // The function-local static runs sodium_init() once per process; its result 0 (started now)
    // and 1 (already started) both count as ready, and only -1 fails.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> decodeBase64(const QByteArray& text)
{
    // Surrounding blanks and line breaks are cut, and any invalid character aborts decoding rather
    // than being skipped.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

Failure failed(const QString& why)
{
    return Failure{why};
}

} // namespace

Result<> checkPublicKey(const QString& publicKeyBase64)
{
    if (publicKeyBase64.trimmed().isEmpty())
        return failed(u"没有配置升级公钥(UpdatePublicKey)"_s);
    const std::optional<QByteArray> key = decodeBase64(publicKeyBase64.toLatin1());
    // Text that decodes but is not exactly 32 bytes is rejected as well.
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES)
        return failed(u"升级公钥(UpdatePublicKey)格式错误"_s);
    return {};
}

Result<> verifyUpdateSignature(const QByteArray& data, const QByteArray& signatureBase64,
                               const QString& publicKeyBase64)
{
    if (!initSodium())
        return failed(u"签名库无法初始化"_s);
    if (Result<> keyCheck = checkPublicKey(publicKeyBase64); !keyCheck)
        return keyCheck;
    // Dereferenced without a test because checkPublicKey() has just decoded the same text
    // successfully.
    const QByteArray key = *decodeBase64(publicKeyBase64.toLatin1());
    const std::optional<QByteArray> signature = decodeBase64(signatureBase64);
    // A signature that decodes to any length but 64 bytes fails before verification.
    if (!signature || signature->size() != crypto_sign_BYTES)
        return failed(u"签名文件格式错误"_s);
    const int verdict =
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
                                    reinterpret_cast<const unsigned char*>(data.constData()),
                                    static_cast<unsigned long long>(data.size()),
                                    reinterpret_cast<const unsigned char*>(key.constData()));
    // crypto_sign_verify_detached returns 0 only when the signature matches both data and key.
    if (verdict != 0)
        return failed(u"签名与文件不符"_s);
    return {};
}

UpdateKeyPair makeUpdateKeyPair()
{
    UpdateKeyPair pair;
    // On failure both keys stay empty, which callers can test by size.
    if (!initSodium())
        return pair;
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

QByteArray signUpdate(const QByteArray& data, const QByteArray& secretKey)
{
    if (!initSodium() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The length output is passed as null: a detached signature is always crypto_sign_BYTES long.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

} // namespace qm
