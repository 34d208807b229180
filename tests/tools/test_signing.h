// Keys and certificates of the download tests, made fresh for each test process: an Ed25519 key
// pair that stands in for the maker's signing key, and a certificate for 127.0.0.1 that the
// tests' https server shows.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>
#include <string>

namespace dalmoset::testing {

class SigningKey {
public:
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
        if (!key_) throw std::runtime_error("no Ed25519 key");
    }
    std::string PublicPem() const { return PublicPemOf(key_.get()); }
    static std::string PublicPemOf(EVP_PKEY* key) {
        std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, size_t(size));
    }
    QByteArray Sign(const QByteArray& data) const {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        size_t length = 64;
        QByteArray signature(64, '\0');
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) != 1)
            throw std::runtime_error("signing failed");
        return signature;
    }

private:
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_;
};

// The key the tests' builds of the program trust (see update_source_for_tests.cpp).
inline const SigningKey& TestSigningKey() {
    static const SigningKey key;
    return key;
}

struct TlsCertificate {
    QByteArray certificatePem;
    QByteArray keyPem;
};

// A self-signed certificate for 127.0.0.1, made once per process with the openssl tool.
inline const TlsCertificate& TestTlsCertificate() {
    static const TlsCertificate made = [] {
        QTemporaryDir dir;
        const QString key = dir.filePath("key.pem"), cert = dir.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                  "-keyout", key, "-out", cert});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make a certificate: " +
                                     openssl.readAllStandardError().toStdString());
        QFile c(cert), k(key);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) throw std::runtime_error("no certificate");
        return TlsCertificate{c.readAll(), k.readAll()};
    }();
    return made;
}

}  // namespace dalmoset::testing
