/*
 * Decides whether a byte buffer is an installer signed by the given key for the offered version.
 * The buffer is taken apart from its end: signature last, trailer before it, then the version
 * text, with the payload in front. The layout is settled first, then the signature, and only then
 * are the version bytes read as text. The payload handed back is a view into the caller's buffer,
 * which must therefore outlive it.
 */
#include "upgrade/signed_installer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "app/settings.h"
#include "upgrade/installer_format.h"
#include "upgrade/openssl_handles.h"
#include "upgrade/publisher_key.h"

namespace upgrade {
namespace {

// Indexes without a bounds check, so both callers test the file's length first and rely on && to
// stop there.
bool HasMagic(std::span<const std::uint8_t> bytes, std::string_view magic) {
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(magic[i])) return false;
  }
  return true;
}

// The bytes 02 01 give 2 + (1 << 8) = 258. Callers pass at most 8 bytes, as a shift by 64 would be
// undefined.
std::uint64_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  }
  return value;
}

// The old trailer ends the file, while the current one is followed by the signature.
bool IsOldFormat(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSignatureSize + kOldTrailerSize &&
         HasMagic(bytes.last(kOldTrailerSize), kOldInstallerMagic);
}

InstallerCheck VerifySignature(std::span<const std::uint8_t> message,
                               std::span<const std::uint8_t> signature,
                               std::string_view publicKeyPem) {
  // The bound also keeps the cast to int below lossless.
  if (publicKeyPem.size() > 16384) return InstallerCheck::BadKey;
  const BioPtr bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
  if (!bio) return InstallerCheck::BadKey;
  const PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return InstallerCheck::BadKey;
  const MdCtxPtr ctx(EVP_MD_CTX_new());
  // Ed25519 does its own hashing, so no digest is named here.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return InstallerCheck::BadKey;
  }
  if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                       message.size()) != 1) {
    return InstallerCheck::BadSignature;
  }
  return InstallerCheck::Ok;
}

}  // namespace

InstallerCheck CheckSignedInstaller(std::span<const std::uint8_t> signedBytes,
                                    std::string_view publicKeyPem, std::int32_t offeredVersion,
                                    CheckedInstaller& out) {
  // Cleared first, so a failed check leaves no payload or version behind.
  out = {};
  constexpr std::size_t kOverhead = kTrailerSize + kSignatureSize;
  const bool hasTrailer =
      signedBytes.size() >= kOverhead &&
      HasMagic(signedBytes.subspan(signedBytes.size() - kOverhead, kTrailerSize), kInstallerMagic);
  if (!hasTrailer) {
    return IsOldFormat(signedBytes) ? InstallerCheck::OldFormat : InstallerCheck::NoTrailer;
  }
  const auto message = signedBytes.first(signedBytes.size() - kSignatureSize);
  const auto trailer = message.last(kTrailerSize);
  const std::uint64_t payloadSize = LittleEndian(trailer.subspan(8, 8));
  const std::uint64_t versionSize = LittleEndian(trailer.subspan(16, 4));
  const std::uint64_t available = message.size() - kTrailerSize;
  // Testing versionSize first keeps the subtraction from wrapping. With 1000 bytes available and a
  // version of 7, payloadSize must be exactly 993.
  if (versionSize > available || payloadSize != available - versionSize) {
    return InstallerCheck::BadLength;
  }

  // The message includes the trailer, so the two sizes used to cut it up are covered by the
  // signature as well.
  const InstallerCheck signature =
      VerifySignature(message, signedBytes.last(kSignatureSize), publicKeyPem);
  if (signature != InstallerCheck::Ok) return signature;

  const auto versionBytes =
      message.subspan(static_cast<std::size_t>(payloadSize), static_cast<std::size_t>(versionSize));
  const std::string version(versionBytes.begin(), versionBytes.end());
  const auto number = SignedVersionNumber(version);
  if (!number) return InstallerCheck::BadVersion;
  if (*number != offeredVersion) return InstallerCheck::VersionMismatch;
  if (*number <= app::ClientVersion) return InstallerCheck::NotNewer;
  out.payload = message.first(static_cast<std::size_t>(payloadSize));
  out.version = version;
  return InstallerCheck::Ok;
}

std::string_view PublisherPublicKeyPem() { return kPublisherPublicKeyPem; }

}  // namespace upgrade
