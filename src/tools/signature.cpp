/*
 * Checks an Ed25519 signature over a block of data against a PEM public key, using OpenSSL's EVP
 * calls. The deleter structs let unique_ptr free each OpenSSL object on every return path. Fail
 * stores the reason in the optional why text and returns false.
 */
#include "signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace dalmoset {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

bool Fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool SignatureVerifies(const std::string& publicKeyPem, const QByteArray& data, const QByteArray& signature,
                       std::string* why) {
    // Checked before any OpenSSL work, since an Ed25519 signature is always 64 bytes.
    if (signature.size() != kSignatureSize) return Fail(why, "the signature is not 64 bytes long");
    // The BIO reads the key string's buffer in place, and publicKeyPem outlives it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(publicKeyPem.data(), int(publicKeyPem.size())));
    if (!bio) return Fail(why, "out of memory");
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // Only the kind of key the maker signs with: another kind would change what a signature means.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return Fail(why, "the program's signing key is not an Ed25519 public key");
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // The digest is left null because Ed25519 hashes the whole message inside the check, so a
    // single EVP_DigestVerify call is needed rather than update calls.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Fail(why, "the signature check could not be set up");
    const int verdict = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                         size_t(signature.size()),
                                         reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    // Only 1 means a match: a mismatch (0) and an error (negative) are both reported as a
    // mismatch.
    if (verdict != 1) return Fail(why, "its signature does not match the maker's key");
    return true;
}

}  // namespace dalmoset
