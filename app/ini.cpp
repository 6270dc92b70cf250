#include "app/ini.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <memory>
#include <optional>
#include <string_view>

#include "app/paths.h"
#include "app/text.h"

namespace app {

namespace {

// Only this much of a line is looked at; longer lines are still copied whole
// by a write.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

wchar_t Fold(wchar_t c) {
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
  return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

std::wstring FoldName(std::wstring_view name) {
  std::wstring out(name);
  for (auto& c : out) c = Fold(c);
  return out;
}

// Compares a name as it stands in the file with an already folded name.
bool NameMatches(std::string_view raw, const std::wstring& folded) {
  bool ascii = true;
  for (const char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    if (raw.size() != folded.size()) return false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (Fold(static_cast<wchar_t>(raw[i])) != folded[i]) return false;
    }
    return true;
  }
  return FoldName(AnsiToWide(raw)) == folded;
}

// One line of a file: the first kMaxLineBytes of its content (without the
// "\n"), where it starts and where its line break starts and ends.
struct Line {
  std::string text;
  std::uint64_t begin = 0;
  std::uint64_t contentEnd = 0;  // before a final "\r\n" or "\n"
  std::uint64_t end = 0;         // after the line break
  bool hasNewline = false;
  bool crlf = false;
};

// Reads a file line by line in fixed-size chunks, so memory stays bounded
// whatever the file's size or line lengths.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buffer_(new char[kReadChunk]) {}

  bool Next(Line& line) {
    line.text.clear();
    line.begin = offset_;
    line.hasNewline = false;
    line.crlf = false;
    bool any = false;
    char last = 0;
    while (true) {
      if (pos_ == len_ && !Fill()) break;
      const char* start = buffer_.get() + pos_;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const std::size_t n = nl ? static_cast<std::size_t>(nl - start) : len_ - pos_;
      if (n > 0) {
        const std::size_t room = kMaxLineBytes - line.text.size();
        line.text.append(start, n < room ? n : room);
        last = start[n - 1];
      }
      pos_ += n;
      offset_ += n;
      any = true;
      if (nl) {
        ++pos_;
        ++offset_;
        line.hasNewline = true;
        break;
      }
    }
    line.end = offset_;
    line.contentEnd = line.hasNewline ? line.end - 1 : line.end;
    if (line.hasNewline && last == '\r' && line.contentEnd > line.begin) {
      line.crlf = true;
      --line.contentEnd;
    }
    return any && (line.end > line.begin);
  }

  bool failed() const { return failed_; }
  std::uint64_t offset() const { return offset_; }

 private:
  bool Fill() {
    if (failed_) return false;
    while (true) {
      const ssize_t n = read(fd_, buffer_.get(), kReadChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed_ = true;
      if (n <= 0) return false;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::uint64_t offset_ = 0;
  bool failed_ = false;
};

// What a line means to the profile rules.
struct Parsed {
  enum Kind { kOther, kSection, kEntry } kind = kOther;
  std::string_view name;
  std::string_view value;
};

Parsed Parse(std::string_view text) {
  const std::string_view line = Trim(text);
  if (line.empty() || line.front() == ';') return {};
  if (line.front() == '[') {
    const auto close = line.rfind(']');
    if (close == std::string_view::npos) return {};
    return {Parsed::kSection, line.substr(1, close - 1), {}};
  }
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  return {Parsed::kEntry, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// A line's text, without the UTF-8 byte order mark that may open a file.
std::string_view Content(const Line& line) {
  std::string_view text = line.text;
  if (line.begin == 0 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

std::wstring CutValue(std::wstring value) {
  if (value.size() > kIniValueMaxLength) value.resize(kIniValueMaxLength);
  return value;
}

std::wstring ResolveFile(std::wstring file) { return file.empty() ? GetSettingsIniPath() : file; }

// Opens a file for reading without blocking on FIFOs or devices; only a
// regular file counts.
Fd OpenRegular(const std::string& path, int& error) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    error = errno;
    return Fd();
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = EINVAL;
    return Fd();
  }
  error = 0;
  return fd;
}

// The raw text of the value of [section] key, if the file has it.
std::optional<std::string> FindValue(const std::wstring& section, const std::wstring& key,
                                     const std::wstring& file) {
  int error = 0;
  const Fd fd = OpenRegular(WideToAnsi(file), error);
  if (!fd.valid()) return std::nullopt;
  const std::wstring wantSection = FoldName(section);
  const std::wstring wantKey = FoldName(key);
  LineReader reader(fd.get());
  Line line;
  // Entries before the first section header belong to the unnamed section.
  bool inSection = wantSection.empty();
  bool seenSection = inSection;
  while (reader.Next(line)) {
    const Parsed parsed = Parse(Content(line));
    if (parsed.kind == Parsed::kSection) {
      // Only the first section of the name is searched.
      if (seenSection) return std::nullopt;
      inSection = NameMatches(parsed.name, wantSection);
      seenSection = inSection;
    } else if (parsed.kind == Parsed::kEntry && inSection && NameMatches(parsed.name, wantKey)) {
      return std::string(parsed.value);
    }
  }
  return std::nullopt;
}

// Where a write changes the file: the byte range [begin, end) is replaced by
// the new text.
struct Edit {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string text;
};

// Scans the whole file (so a read error anywhere is noticed) and decides the
// edit. nullopt when the file could not be read completely.
std::optional<Edit> PlanEdit(int fd, const std::string& section, const std::string& key,
                             const std::string& value) {
  const std::wstring wantSection = FoldName(AnsiToWide(section));
  const std::wstring wantKey = FoldName(AnsiToWide(key));
  LineReader reader(fd);
  Line line;
  bool inSection = wantSection.empty();
  bool seenSection = inSection;
  bool done = false;
  std::optional<Edit> edit;
  // The line after which a new key goes: the section's last entry, or its
  // header when it has none.
  std::optional<Line> anchor;
  bool endsWithNewline = true;
  bool anyLine = false;
  while (reader.Next(line)) {
    anyLine = true;
    endsWithNewline = line.hasNewline;
    if (done) continue;
    const Parsed parsed = Parse(Content(line));
    if (parsed.kind == Parsed::kSection) {
      if (seenSection) {
        done = true;
        continue;
      }
      inSection = NameMatches(parsed.name, wantSection);
      seenSection = inSection;
      if (inSection) anchor = line;
    } else if (parsed.kind == Parsed::kEntry && inSection) {
      if (NameMatches(parsed.name, wantKey)) {
        edit = Edit{line.begin, line.contentEnd, std::string(parsed.name) + "=" + value};
        done = true;
      } else {
        anchor = line;
      }
    }
  }
  if (reader.failed()) return std::nullopt;
  if (edit) return edit;

  const std::string entry = key + "=" + value;
  if (seenSection && anchor) {
    const std::string eol = anchor->crlf ? "\r\n" : "\n";
    if (anchor->hasNewline) return Edit{anchor->end, anchor->end, entry + eol};
    return Edit{anchor->end, anchor->end, eol + entry + eol};
  }
  if (seenSection) {
    // Entries of the unnamed section go in front of everything else.
    return Edit{0, 0, entry + "\n"};
  }
  const std::uint64_t size = reader.offset();
  std::string text = (anyLine && !endsWithNewline) ? "\n" : "";
  text += "[" + section + "]\n" + entry + "\n";
  return Edit{size, size, text};
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies bytes [from, to) of `in` to `out`; false on a short read.
bool CopyRange(int in, int out, std::uint64_t from, std::uint64_t to) {
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  while (from < to) {
    const std::size_t want =
        static_cast<std::size_t>(to - from < kReadChunk ? to - from : kReadChunk);
    const ssize_t n = pread(in, buffer.get(), want, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!WriteAll(out, buffer.get(), static_cast<std::size_t>(n))) return false;
    from += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The new file of a write is "<file>.tmp-" plus six random characters.
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempRandom = 6;

// Removes new files that a writer killed mid-write left behind. Only the
// holder of the lock ever has one, so under the lock every such file is
// stale.
void RemoveStaleTempFiles(const std::string& path) {
  const std::string folder = DirectoryOf(path);
  const std::string prefix = path.substr(path.rfind('/') + 1) + std::string(kTempInfix);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + kTempRandom && name.starts_with(prefix)) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

// Holds an exclusive lock on the file beside the INI file for as long as it
// lives.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600)) {
    if (!fd_.valid()) return;
    while (flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return;
    }
    locked_ = true;
  }
  bool locked() const { return locked_; }

 private:
  Fd fd_;
  bool locked_ = false;
};

std::string StripLineBreaks(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

}  // namespace

std::wstring ReadIniString(std::wstring section, std::wstring key, std::wstring defaultValue,
                           std::wstring file) {
  const std::optional<std::string> raw = FindValue(section, key, ResolveFile(std::move(file)));
  if (!raw) {
    // The profile functions drop a default's trailing blanks.
    while (!defaultValue.empty() && (defaultValue.back() == L' ' || defaultValue.back() == L'\t')) {
      defaultValue.pop_back();
    }
    return CutValue(std::move(defaultValue));
  }
  std::wstring value = AnsiToWide(*raw);
  if (value.size() > 1 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return CutValue(std::move(value));
}

std::int32_t ReadIniInt(std::wstring section, std::wstring key, std::int32_t defaultValue,
                        std::wstring file) {
  const std::wstring text = ReadIniString(std::move(section), std::move(key), L"", std::move(file));
  if (text.empty()) return defaultValue;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  // Wraps around like the profile functions' unsigned reading.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - L'0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

bool WriteIniString(std::wstring section, std::wstring key, std::wstring value, std::wstring file) {
  const std::string path = WideToAnsi(ResolveFile(std::move(file)));
  if (path.empty()) return false;
  const std::string sectionText = StripLineBreaks(WideToAnsi(section));
  const std::string keyText = StripLineBreaks(WideToAnsi(key));
  const std::string valueText = StripLineBreaks(WideToAnsi(value));

  const FileLock lock(path + ".lock");
  if (!lock.locked()) return false;

  int error = 0;
  const Fd source = OpenRegular(path, error);
  if (!source.valid() && error != ENOENT) return false;
  std::optional<Edit> edit;
  mode_t mode = 0600;
  std::uint64_t size = 0;
  if (source.valid()) {
    struct stat st {};
    if (fstat(source.get(), &st) != 0) return false;
    mode = st.st_mode & 07777;
    size = static_cast<std::uint64_t>(st.st_size);
    edit = PlanEdit(source.get(), sectionText, keyText, valueText);
    if (!edit) return false;
  } else {
    edit = Edit{0, 0, "[" + sectionText + "]\n" + keyText + "=" + valueText + "\n"};
  }

  RemoveStaleTempFiles(path);
  std::string temp = path + std::string(kTempInfix) + "XXXXXX";
  const Fd out(mkostemp(temp.data(), O_CLOEXEC));
  if (!out.valid()) return false;
  bool ok = fchmod(out.get(), mode) == 0;
  if (source.valid()) ok = ok && CopyRange(source.get(), out.get(), 0, edit->begin);
  ok = ok && WriteAll(out.get(), edit->text.data(), edit->text.size());
  if (source.valid()) ok = ok && CopyRange(source.get(), out.get(), edit->end, size);
  ok = ok && fsync(out.get()) == 0;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const Fd dir(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) fsync(dir.get());
  return true;
}

}  // namespace app
