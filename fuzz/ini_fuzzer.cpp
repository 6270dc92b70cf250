// Any bytes as an INI file, then one write: afterwards the written key reads
// back as written, every other key reads as it did before, the file keeps its
// byte order mark and every byte outside the one line the write changed, and
// no file is left beside the INI file but its lock.
//
// Input: a selector byte, the section, key and value of the write (each a
// length-prefixed string), then the file's bytes.
#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ini.h"
#include "app/text.h"

namespace {

// One folder per process on a memory file system when there is one, so the
// writes' flushes cost nothing.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/kx-ini-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

void RemoveFolder() {
  DIR* dir = opendir(Folder().c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") unlink((Folder() + "/" + name).c_str());
  }
  closedir(dir);
  rmdir(Folder().c_str());
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1A;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::wstring Trimmed(const std::wstring& name) {
  return app::AnsiToWide(Trim(app::WideToAnsi(name)));
}

std::wstring Fold(std::wstring name) {
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return name;
}

struct Name {
  std::wstring section;
  std::wstring key;
};

bool IsUtf16(std::string_view file) {
  return file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF");
}

// The file's text as UTF-8 without its byte order mark: UTF-16 when the mark
// says so (unpaired surrogates as U+FFFD, a stray last byte dropped), else
// the bytes as they are.
std::string TextOf(std::string_view file) {
  if (file.starts_with("\xEF\xBB\xBF")) return std::string(file.substr(3));
  if (!IsUtf16(file)) return std::string(file);
  const bool bigEndian = file[0] == '\xFE';
  std::vector<char32_t> units;
  for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
    const auto a = static_cast<unsigned char>(file[i]);
    const auto b = static_cast<unsigned char>(file[i + 1]);
    units.push_back(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  std::wstring wide;
  std::string out;
  const auto flush = [&] {
    out += app::WideToAnsi(wide);
    wide.clear();
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u == 0) {
      flush();
      out += '\0';
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      wide += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      wide += L'\uFFFD';
    } else {
      wide += static_cast<wchar_t>(u);
    }
  }
  flush();
  return out;
}

// One key=value line of a file, under the header-th section header (0 for
// the entries before the first).
struct Entry {
  std::size_t header = 0;
  std::wstring section;
  std::wstring key;
  std::string value;
  bool matchable = true;  // false when the section or key name holds a NUL
};

// The file's sections and entries. CR, LF and CR LF each end a line.
struct Layout {
  std::vector<std::optional<std::wstring>> headers;  // nullopt: a name that holds a NUL
  std::vector<Entry> entries;
};

Layout LayoutOf(std::string_view file) {
  const std::string text = TextOf(file);
  std::string_view rest = text;
  Layout layout;
  std::wstring section;
  bool sectionMatchable = true;
  while (!rest.empty()) {
    const auto end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const auto close = line.rfind(']');
      if (close != std::string_view::npos) {
        const std::string_view name = Trim(line.substr(1, close - 1));
        section = app::AnsiToWide(name);
        sectionMatchable = name.find('\0') == std::string_view::npos;
        layout.headers.push_back(sectionMatchable ? std::optional(section) : std::nullopt);
      }
      continue;
    }
    const auto eq = line.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view key = Trim(line.substr(0, eq));
      layout.entries.push_back({layout.headers.size(), section, app::AnsiToWide(key),
                                std::string(Trim(line.substr(eq + 1))),
                                sectionMatchable && key.find('\0') == std::string_view::npos});
    }
  }
  return layout;
}

// Every section and key name the file's lines could stand for, as the
// launcher would ask for them.
std::vector<Name> NamesIn(std::string_view file) {
  std::vector<Name> names;
  for (const Entry& entry : LayoutOf(file).entries) names.push_back({entry.section, entry.key});
  return names;
}

// One pair of enclosing quotation marks dropped, then cut.
std::wstring Unquoted(std::wstring value) {
  if (value.size() > 1 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.size() > app::kIniValueMaxLength) value.resize(app::kIniValueMaxLength);
  return value;
}

// The value of [section] key by the profile rules, read independently of
// the store: the first section of the name, in it the first key of the name.
std::optional<std::wstring> ValueIn(std::string_view file, const std::wstring& section,
                                    const std::wstring& key) {
  const Layout layout = LayoutOf(file);
  const std::wstring wantSection = Fold(Trimmed(section));
  const std::wstring wantKey = Fold(Trimmed(key));
  std::size_t header = 0;
  if (!wantSection.empty()) {
    while (header < layout.headers.size() &&
           !(layout.headers[header] && Fold(*layout.headers[header]) == wantSection)) {
      ++header;
    }
    if (header == layout.headers.size()) return std::nullopt;
    ++header;
  }
  for (const Entry& entry : layout.entries) {
    if (entry.header == header && entry.matchable && Fold(entry.key) == wantKey) {
      return Unquoted(app::AnsiToWide(entry.value));
    }
  }
  return std::nullopt;
}

// A name the launcher could write once the blanks around it are gone:
// nothing the reader takes for a section, a comment or the end of a key;
// only a section may be empty (the entries before the first section).
bool IsPlainName(const std::wstring& padded, bool isKey) {
  const std::wstring name = Trimmed(padded);
  if (name.empty()) return !isKey;
  for (const wchar_t c : name) {
    if (c < 0x20 || c == 0x7F || c == L'=' || c == L']' || c == 0xFFFD) return false;
  }
  // A first line starting with U+FEFF is read as a byte order mark.
  if (name.front() == 0xFEFF) return false;
  return !(isKey && (name.front() == L'[' || name.front() == L';'));
}

// What reading back a written value gives: line breaks dropped, blanks
// around it removed, one pair of enclosing quotation marks dropped, cut.
std::wstring ExpectedValue(const std::wstring& value) {
  std::string text = app::WideToAnsi(value);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return Unquoted(app::AnsiToWide(Trim(text)));
}

// Text from the fuzzer's bytes as the launcher's callers would hold it.
std::wstring WideFrom(const std::string& bytes) { return app::AnsiToWide(bytes); }

constexpr const wchar_t* kMissing = L"\x1F-missing-\x1F";

std::string_view BomOf(std::string_view file) {
  if (file.starts_with("\xEF\xBB\xBF")) return file.substr(0, 3);
  return IsUtf16(file) ? file.substr(0, 2) : std::string_view();
}

// Whether `after` is `before` with at most one line's content replaced or
// lines inserted: the bytes the write removed hold no line break.
bool ChangesOneLine(std::string_view before, std::string_view after) {
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::size_t end = before.size() - suffix;
  if (!IsUtf16(before)) {
    return before.substr(prefix, end - prefix).find_first_of("\r\n") == std::string_view::npos;
  }
  // Which byte of a code unit is its high one.
  const std::size_t high = before[0] == '\xFE' ? 0 : 1;
  for (std::size_t i = prefix - prefix % 2; i + 2 <= end; i += 2) {
    const char low = before[i + 1 - high];
    if (before[i + high] == 0 && (low == '\r' || low == '\n')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Folder();
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::uint8_t selector = input.ConsumeIntegral<std::uint8_t>();
  std::wstring section = WideFrom(input.ConsumeRandomLengthString(64));
  std::wstring key = WideFrom(input.ConsumeRandomLengthString(64));
  const std::wstring value = WideFrom(input.ConsumeRandomLengthString(400));
  const std::string file = input.ConsumeRemainingBytesAsString();

  const std::string path = Folder() + "/profile.ini";
  const std::wstring widePath = app::AnsiToWide(path);
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (std::fwrite(file.data(), 1, file.size(), out) != file.size()) std::abort();
    std::fclose(out);
  }

  std::vector<Name> names = NamesIn(file);
  // Half the time the write goes to a name the file already has.
  if ((selector & 1) != 0 && !names.empty()) {
    const Name& existing = names[(selector >> 1) % names.size()];
    if (IsPlainName(existing.section, false) && IsPlainName(existing.key, true)) {
      section = existing.section;
      key = existing.key;
    }
  }
  if (!IsPlainName(section, false) || !IsPlainName(key, true)) return -1;
  names.push_back({section, key});

  std::vector<std::wstring> before;
  before.reserve(names.size());
  for (const Name& name : names) {
    before.push_back(app::ReadIniString(name.section, name.key, kMissing, widePath));
    app::ReadIniInt(name.section, name.key, 7, widePath);
  }

  if (!app::WriteIniString(section, key, value, widePath)) {
    std::fprintf(stderr, "the write of a readable file failed\n");
    std::abort();
  }

  const std::wstring wantValue = ExpectedValue(value);
  const std::wstring readBack = app::ReadIniString(section, key, kMissing, widePath);
  if (readBack != wantValue) {
    std::fprintf(stderr, "the written key reads back as \"%s\", not \"%s\"\n",
                 app::WideToAnsi(readBack).c_str(), app::WideToAnsi(wantValue).c_str());
    std::abort();
  }
  const std::wstring foldedSection = Fold(Trimmed(section));
  const std::wstring foldedKey = Fold(Trimmed(key));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Name& name = names[i];
    if (Fold(Trimmed(name.section)) == foldedSection && Fold(Trimmed(name.key)) == foldedKey) {
      continue;
    }
    const std::wstring after = app::ReadIniString(name.section, name.key, kMissing, widePath);
    if (after != before[i]) {
      std::fprintf(stderr, "[%s] %s changed from \"%s\" to \"%s\"\n",
                   app::WideToAnsi(name.section).c_str(), app::WideToAnsi(name.key).c_str(),
                   app::WideToAnsi(before[i]).c_str(), app::WideToAnsi(after).c_str());
      std::abort();
    }
  }

  std::string written;
  {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) std::abort();
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) written.append(buffer, n);
    std::fclose(in);
  }
  if (!written.starts_with(BomOf(file)) || BomOf(written) != BomOf(file)) {
    std::fprintf(stderr, "the byte order mark changed\n");
    std::abort();
  }
  if (IsUtf16(file) && written.size() % 2 != file.size() % 2) {
    std::fprintf(stderr, "a UTF-16 file grew by an odd number of bytes\n");
    std::abort();
  }
  // An independent reading of the file, in its own encoding, finds the
  // written value.
  if (ValueIn(written, section, key) != wantValue) {
    std::fprintf(stderr, "the written entry is not where the profile rules look for it\n");
    std::abort();
  }
  if (!ChangesOneLine(file, written)) {
    std::fprintf(stderr, "the write changed more than one line\n");
    std::abort();
  }

  // Only the file and its lock may remain.
  DIR* dir = opendir(Folder().c_str());
  if (dir == nullptr) std::abort();
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name != "profile.ini" && name != "profile.ini.lock") {
      std::fprintf(stderr, "a write left %s behind\n", entry->d_name);
      std::abort();
    }
  }
  closedir(dir);
  return 0;
}
