#include "upgrade/signed_installer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "upgrade/installer_format.h"
#include "upgrade/openssl_handles.h"
#include "upgrade/publisher_key.h"

namespace upgrade {

InstallerCheck VerifySignedInstaller(std::span<const std::uint8_t> signedBytes,
                                     std::string_view publicKeyPem,
                                     std::span<const std::uint8_t>& payload) {
  payload = {};
  if (signedBytes.size() < kSignedOverhead) return InstallerCheck::NoTrailer;
  const auto trailer = signedBytes.last(kTrailerSize);
  for (std::size_t i = 0; i < kInstallerMagic.size(); ++i) {
    if (trailer[i] != static_cast<std::uint8_t>(kInstallerMagic[i])) {
      return InstallerCheck::NoTrailer;
    }
  }
  std::uint64_t payloadSize = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    payloadSize |= static_cast<std::uint64_t>(trailer[8 + i]) << (8 * i);
  }
  if (payloadSize != signedBytes.size() - kSignedOverhead) return InstallerCheck::BadLength;

  if (publicKeyPem.size() > 16384) return InstallerCheck::BadKey;
  std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
  if (!bio) return InstallerCheck::BadKey;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return InstallerCheck::BadKey;

  const auto body = signedBytes.first(static_cast<std::size_t>(payloadSize));
  const auto signature = signedBytes.subspan(body.size(), kSignatureSize);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return InstallerCheck::BadKey;
  }
  if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), body.data(), body.size()) !=
      1) {
    return InstallerCheck::BadSignature;
  }
  payload = body;
  return InstallerCheck::Ok;
}

std::string_view PublisherPublicKeyPem() { return kPublisherPublicKeyPem; }

}  // namespace upgrade
