// A Windows program that uses the cross-built libcurl, libcrypto and libpng
// the way the launcher does; smoke_test.py runs it under Wine.
//
//   kx_windows_smoke tls          libcurl's TLS backend, its protocols, and
//                                 its built-in CA bundle and CA folder
//   kx_windows_smoke openssl-dirs the folders libcrypto looks in for its
//                                 configuration, engines and modules
//   kx_windows_smoke sha256 TEXT  the SHA-256 of TEXT, in hex
//   kx_windows_smoke fetch URL    the size and SHA-256 of the body at URL
//   kx_windows_smoke png URL      the width, height and RGBA pixels (hex) of
//                                 the PNG at URL
//
// Exits 0 on success, 1 on a failure it reports on standard error, and 2
// on a wrong command line.

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bounds what a hostile server can make the program allocate.
constexpr curl_off_t kMaxBody = 16 * 1024 * 1024;
constexpr png_uint_32 kMaxPixels = 4 * 1024 * 1024;

int Fail(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
  return 1;
}

std::string Hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

std::optional<std::string> Sha256(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  return Hex(std::span(digest).first(size));
}

struct CurlEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// Fetches URL into body; an HTTP error status is a failure, as in the launcher.
int Fetch(const char* url, std::string& body) {
  const std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
  if (!curl) {
    return Fail("fetch", "curl_easy_init failed");
  }
  std::array<char, CURL_ERROR_SIZE> message{};
  CURL* const easy = curl.get();
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // The test's server is on loopback; a proxy from the environment must not intervene.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60000L);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, kMaxBody);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, message.data());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(easy);
  if (result != CURLE_OK) {
    return Fail("fetch", message[0] != '\0' ? message.data() : curl_easy_strerror(result));
  }
  return 0;
}

int PrintTls() {
  const curl_version_info_data* const info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || info->ssl_version == nullptr) {
    return Fail("tls", "libcurl has no TLS backend");
  }
  std::printf("%s\n", info->ssl_version);
  std::string protocols;
  for (const char* const* protocol = info->protocols; *protocol != nullptr; ++protocol) {
    protocols += protocols.empty() ? "" : " ";
    protocols += *protocol;
  }
  std::printf("%s\n", protocols.c_str());
  const std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
  if (!curl) {
    return Fail("tls", "curl_easy_init failed");
  }
  for (const CURLINFO which : {CURLINFO_CAINFO, CURLINFO_CAPATH}) {
    const char* path = nullptr;
    curl_easy_getinfo(curl.get(), which, &path);
    std::printf("%s\n", path != nullptr ? path : "(none)");
  }
  return 0;
}

int PrintOpensslDirs() {
  for (const int which : {OPENSSL_DIR, OPENSSL_ENGINES_DIR, OPENSSL_MODULES_DIR}) {
    std::printf("%s\n", OpenSSL_version(which));
  }
  return 0;
}

int PrintSha256(std::string_view text) {
  const std::optional<std::string> digest = Sha256(text);
  if (!digest) {
    return Fail("sha256", "EVP_Digest failed");
  }
  std::printf("%s\n", digest->c_str());
  return 0;
}

int PrintFetch(const char* url) {
  std::string body;
  if (const int failed = Fetch(url, body)) {
    return failed;
  }
  const std::optional<std::string> digest = Sha256(body);
  if (!digest) {
    return Fail("fetch", "EVP_Digest failed");
  }
  std::printf("%zu %s\n", body.size(), digest->c_str());
  return 0;
}

// Frees what libpng holds for an image, on every path out.
class PngImage {
 public:
  PngImage() { image_.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  png_image* get() { return &image_; }

 private:
  png_image image_{};
};

int PrintPng(const char* url) {
  std::string data;
  if (const int failed = Fetch(url, data)) {
    return failed;
  }
  PngImage png;
  png_image* const image = png.get();
  if (png_image_begin_read_from_memory(image, data.data(), data.size()) == 0) {
    return Fail("png", image->message);
  }
  if (image->width == 0 || image->height > kMaxPixels / image->width) {
    return Fail("png", "image too large");
  }
  image->format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(*image));
  if (png_image_finish_read(image, nullptr, pixels.data(), 0, nullptr) == 0) {
    return Fail("png", image->message);
  }
  std::printf("%u %u %s\n", static_cast<unsigned>(image->width),
              static_cast<unsigned>(image->height), Hex(pixels).c_str());
  return 0;
}

int Run(std::span<char*> args) {
  const std::string_view command = args.size() >= 2 ? args[1] : "";
  if (command == "tls" && args.size() == 2) {
    return PrintTls();
  }
  if (command == "openssl-dirs" && args.size() == 2) {
    return PrintOpensslDirs();
  }
  if (command == "sha256" && args.size() == 3) {
    return PrintSha256(args[2]);
  }
  if (command == "fetch" && args.size() == 3) {
    return PrintFetch(args[2]);
  }
  if (command == "png" && args.size() == 3) {
    return PrintPng(args[2]);
  }
  std::fprintf(stderr,
               "usage: kx_windows_smoke tls | openssl-dirs | sha256 TEXT | fetch URL | png URL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Fail("curl", "curl_global_init failed");
  }
  const int status = Run(std::span(argv, static_cast<size_t>(argc)));
  curl_global_cleanup();
  return status;
}
