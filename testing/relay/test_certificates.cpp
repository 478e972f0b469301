/*
 * Makes a throwaway certificate authority and a server certificate signed by it with OpenSSL, and
 * returns them as PEM text. The two public functions differ in the list of names they build; both
 * then go through certificates_naming, which makes two keys, lets the authority sign itself, and
 * then has it sign the server certificate. That order matters, because the server certificate
 * takes its issuer name and key identifier from the finished authority.
 */
#include "testing/relay/test_certificates.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace zuvo::testing {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

Key make_key() {
    return Key(EVP_EC_gen("P-256"));
}

// The context tells OpenSSL which certificates to read: "hash" is computed from the subject's
// public key, and "keyid" is copied from the issuer's subject key identifier. Both must be in
// place before the call.
bool add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        return false;
    }
    // The certificate stores its own copy, at the end of the list for -1, so the extension is
    // freed here whether or not it was added.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

Certificate make_certificate(EVP_PKEY* subject_key, const char* common_name, X509* issuer,
                             EVP_PKEY* issuer_key, bool authority,
                             const std::string& alternative_names = {}) {
    Certificate certificate(X509_new());
    if (!certificate) {
        return nullptr;
    }
    X509* raw = certificate.get();
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    // Dropping one bit keeps the serial below 2^63, so it encodes as a positive integer of at most
    // eight bytes.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(raw), serial >> 1);
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(raw, 2);
    // Valid from an hour ago, so a clock that runs slightly behind still accepts it, until seven
    // days from now.
    X509_gmtime_adj(X509_getm_notBefore(raw), -3600);
    X509_gmtime_adj(X509_getm_notAfter(raw), 7L * 24 * 3600);
    X509_set_pubkey(raw, subject_key);
    X509_NAME* name = X509_get_subject_name(raw);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                               -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : raw;
    // Must follow the common name above: a self-signed authority is its own signer, and its issuer
    // name is copied from the subject just filled in.
    X509_set_issuer_name(raw, X509_get_subject_name(signer));
    const bool extended =
        authority ? add_extension(raw, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                        add_extension(raw, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                        add_extension(raw, signer, NID_subject_key_identifier, "hash")
                  : add_extension(raw, signer, NID_basic_constraints, "critical,CA:FALSE") &&
                        add_extension(raw, signer, NID_key_usage, "critical,digitalSignature") &&
                        add_extension(raw, signer, NID_ext_key_usage, "serverAuth") &&
                        add_extension(raw, signer, NID_subject_alt_name, alternative_names.c_str()) &&
                        add_extension(raw, signer, NID_authority_key_identifier, "keyid");
    // Signing comes last because the signature covers all the fields and extensions set before it.
    if (!extended || X509_sign(raw, issuer_key, EVP_sha256()) == 0) {
        return nullptr;
    }
    return certificate;
}

std::string read_memory(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text is copied out before the caller
    // frees the BIO.
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string certificate_pem(X509* certificate) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    return read_memory(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase: the key is written unencrypted, so the TLS context can load it
    // without a password callback.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return read_memory(bio.get());
}

}  // namespace

namespace {

std::expected<TestCertificates, std::string> certificates_naming(const std::string& common_name,
                                                                 const std::string& alternative_names) {
    const Key authority_key = make_key();
    const Key server_key = make_key();
    if (!authority_key || !server_key) {
        return std::unexpected("Could not make test keys");
    }
    const Certificate authority =
        make_certificate(authority_key.get(), "Zuvo test authority", nullptr, authority_key.get(), true);
    if (!authority) {
        return std::unexpected("Could not make the test certificate authority");
    }
    const Certificate server = make_certificate(server_key.get(), common_name.c_str(), authority.get(),
                                                authority_key.get(), false, alternative_names);
    if (!server) {
        return std::unexpected("Could not make the test server certificate");
    }
    // The authority's private key is not returned and ends with this call, so nothing more can be
    // signed by this authority.
    return TestCertificates{certificate_pem(authority.get()), certificate_pem(server.get()),
                            key_pem(server_key.get())};
}

}  // namespace

std::expected<TestCertificates, std::string> make_test_certificates(
    const std::vector<std::string>& further_host_names) {
    std::string alternative_names =
        "IP:127.0.0.1,DNS:localhost,DNS:staff.zuvo.example,DNS:public.zuvo.example";
    for (const std::string& name : further_host_names) {
        alternative_names.append(",DNS:").append(name);
    }
    return certificates_naming("127.0.0.1", alternative_names);
}

std::expected<TestCertificates, std::string> make_test_certificates_naming_only(
    const std::vector<std::string>& host_names) {
    std::string alternative_names;
    for (const std::string& name : host_names) {
        // The first name goes without a comma: "a" and "b" give "DNS:a,DNS:b".
        alternative_names.append(alternative_names.empty() ? "DNS:" : ",DNS:").append(name);
    }
    return certificates_naming(host_names.empty() ? std::string() : host_names.front(), alternative_names);
}

}  // namespace zuvo::testing
