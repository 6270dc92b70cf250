// Owning handles for the OpenSSL objects the installer signature code uses.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace upgrade {

// Stateless deleters let unique_ptr call the matching OpenSSL free function on every return path.
// unique_ptr skips its deleter for a null pointer, so the result of a failed allocation can be
// held and tested directly.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};

using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

}  // namespace upgrade
