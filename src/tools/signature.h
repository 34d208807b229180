// Detached Ed25519 signatures of downloaded files, checked with OpenSSL.
#pragma once

#include <QByteArray>
#include <string>

namespace dalmoset {

inline constexpr int kSignatureSize = 64;

// True when `signature` (the 64 raw bytes) is the signature of `data` by the key of
// `publicKeyPem` (an Ed25519 "PUBLIC KEY" in PEM). Otherwise false with the reason in *why.
bool SignatureVerifies(const std::string& publicKeyPem, const QByteArray& data, const QByteArray& signature,
                       std::string* why);

}  // namespace dalmoset
