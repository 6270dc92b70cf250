#include "tools/sign-installer/installer_signing.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "upgrade/installer_format.h"
#include "upgrade/openssl_handles.h"

namespace signing {
using upgrade::BioFree;
using upgrade::MdCtxFree;
using upgrade::PkeyCtxFree;
using upgrade::PkeyFree;

std::string SignInstaller(const std::string& payload, const std::string& privateKeyPem) {
  std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
  if (!bio) return {};
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return {};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return {};
  unsigned char signature[upgrade::kSignatureSize];
  std::size_t signatureSize = sizeof signature;
  if (EVP_DigestSign(ctx.get(), signature, &signatureSize,
                     reinterpret_cast<const unsigned char*>(payload.data()), payload.size()) != 1 ||
      signatureSize != upgrade::kSignatureSize) {
    return {};
  }
  unsigned char trailer[upgrade::kTrailerSize];
  upgrade::WriteInstallerTrailer(payload.size(), trailer);
  std::string out = payload;
  out.append(reinterpret_cast<const char*>(signature), signatureSize);
  out.append(reinterpret_cast<const char*>(trailer), sizeof trailer);
  return out;
}

std::string GeneratePrivateKeyPem() {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return {};
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &raw) != 1) return {};
  std::unique_ptr<EVP_PKEY, PkeyFree> key(raw);
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace signing
