/*
 * Builds signed installers and makes the Ed25519 keys for them with OpenSSL. SignInstaller joins
 * payload, version text and trailer, has SignBytes sign that whole run and puts the signature
 * last. Keys travel as PEM text in memory, so file access stays with the caller. Failures come
 * back as an empty string, which callers must test for.
 */
#include "tools/sign-installer/installer_signing.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "upgrade/installer_format.h"
#include "upgrade/openssl_handles.h"

namespace signing {

std::string SignBytes(const std::string& message, const std::string& privateKeyPem) {
  const upgrade::BioPtr bio(
      BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
  if (!bio) return {};
  const upgrade::PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  // PEM can hold other key types, such as RSA, which parse equally well.
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return {};
  const upgrade::MdCtxPtr ctx(EVP_MD_CTX_new());
  // The digest is null because Ed25519 does its own hashing and signs the message in one call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return {};
  std::string signature(upgrade::kSignatureSize, '\0');
  // Passes the buffer's capacity in and receives the signature's length.
  std::size_t signatureSize = signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &signatureSize,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      signatureSize != upgrade::kSignatureSize) {
    return {};
  }
  return signature;
}

std::string SignInstaller(const std::string& payload, const std::string& version,
                          const std::string& privateKeyPem) {
  // Passing this check also limits the version to 32 bytes, so the narrowing cast below loses
  // nothing.
  if (!upgrade::SignedVersionNumber(version)) return {};
  unsigned char trailer[upgrade::kTrailerSize];
  upgrade::WriteInstallerTrailer(payload.size(), static_cast<std::uint32_t>(version.size()),
                                 trailer);
  std::string out = payload + version;
  out.append(reinterpret_cast<const char*>(trailer), sizeof trailer);
  const std::string signature = SignBytes(out, privateKeyPem);
  if (signature.empty()) return {};
  return out + signature;
}

std::string GeneratePrivateKeyPem() {
  const upgrade::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return {};
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &raw) != 1) return {};
  // Takes ownership of the raw key, so the later returns free it.
  const upgrade::PkeyPtr key(raw);
  const upgrade::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  char* data = nullptr;
  // `data` points into memory the BIO owns, so it is copied before the BIO goes.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string PublicKeyPemOf(const std::string& privateKeyPem) {
  const upgrade::BioPtr in(
      BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
  if (!in) return {};
  const upgrade::PkeyPtr key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
  if (!key) return {};
  const upgrade::BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_PUBKEY(out.get(), key.get()) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace signing
