#pragma once

// Ed25519 detached signatures of update files (libsodium). The public key
// (32 bytes) and the signature (64 bytes) travel as base64 text.

#include "core/result.h"

#include <QByteArray>
#include <QString>

namespace qm {

// Checks the public key text alone (configured, base64, 32 bytes).
Result<> checkPublicKey(const QString& publicKeyBase64);

// Verifies data against the detached signature text (base64 of 64 bytes;
// blanks and line breaks around it are ignored) and the public key text.
Result<> verifyUpdateSignature(const QByteArray& data, const QByteArray& signatureBase64,
                               const QString& publicKeyBase64);

struct UpdateKeyPair
{
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes (seed and public key)
};

// A fresh key pair from the system's random source (both empty when the
// signature library cannot start).
UpdateKeyPair makeUpdateKeyPair();

// The detached signature of data (64 bytes), or empty when the secret key is
// not 64 bytes long.
QByteArray signUpdate(const QByteArray& data, const QByteArray& secretKey);

} // namespace qm
