/*
 * Turns each HTTP request into one JSON line and appends it to a file. Append builds the whole
 * line in a local string, passing text through JsonString, which asks Utf8SequenceLength which
 * bytes can be copied unchanged. Only then does it take the mutex that guards the file handle, so
 * formatting runs outside the lock and lines from concurrent requests do not mix. Open has to
 * succeed first; without an open file, Append drops the line silently.
 */
#include "tools/demo-portal/request_log.h"

#include <chrono>
#include <map>

namespace portal {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the byte there does
// not start one.
std::size_t Utf8SequenceLength(const std::string& s, std::size_t i) {
  // The caller must keep `i` below s.size().
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF)
    len = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    len = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    len = 4;
  else
    return 0;
  // A sequence cut off by the end of the string is rejected before its missing bytes are read.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b == 0xE0 && b1 < 0xA0) return 0;   // overlong
  if (b == 0xED && b1 >= 0xA0) return 0;  // surrogate
  if (b == 0xF0 && b1 < 0x90) return 0;   // overlong
  if (b == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
  return len;
}

}  // namespace

std::string JsonString(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t len = Utf8SequenceLength(bytes, i);
    if (len > 1) {
      out.append(bytes, i, len);
      i += len;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (len == 1 && c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    ++i;
  }
  out += '"';
  return out;
}

RequestLog::~RequestLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RequestLog::Open(const std::string& path) {
  std::lock_guard guard(mutex_);
  // Reopening closes the former file first, so if fopen then fails, logging stops instead of
  // continuing in the old file.
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "ae");
  return file_ != nullptr;
}

void RequestLog::Append(const std::string& host, int port, const httplib::Request& req) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  const auto q = req.target.find('?');
  const std::string query = q == std::string::npos ? std::string() : req.target.substr(q + 1);

  std::string line = "{\"time_ms\":" + std::to_string(ms) + ",\"host\":" + JsonString(host) +
                     ",\"port\":" + std::to_string(port) + ",\"method\":" + JsonString(req.method) +
                     ",\"target\":" + JsonString(req.target) + ",\"path\":" + JsonString(req.path) +
                     ",\"query\":" + JsonString(query) + ",\"params\":{";
  // Repeated names keep their last value; the raw query above has them all.
  std::map<std::string, std::string> params;
  for (const auto& [name, value] : req.params) params[name] = value;
  bool first = true;
  for (const auto& [name, value] : params) {
    line += (first ? "" : ",") + JsonString(name) + ":" + JsonString(value);
    first = false;
  }
  line += "},\"headers\":{";
  // Header names are case-insensitive: log them in lower case, repeated
  // headers joined with ", " as HTTP allows.
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : req.headers) {
    std::string key = name;
    // The unsigned cast matters because tolower is undefined for negative values other than EOF.
    for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto [it, inserted] = headers.emplace(key, value);
    if (!inserted) it->second += ", " + value;
  }
  first = true;
  // The map yields names in sorted order, whatever order they arrived in.
  for (const auto& [name, value] : headers) {
    line += (first ? "" : ",") + JsonString(name) + ":" + JsonString(value);
    first = false;
  }
  line += "},\"body\":" + JsonString(req.body) + "}\n";

  std::lock_guard guard(mutex_);
  if (file_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  // Flushing under the lock hands the complete line to the system before Append returns.
  std::fflush(file_);
}

}  // namespace portal
