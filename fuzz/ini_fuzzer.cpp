// Any bytes as an INI file, then one write: afterwards the written key reads
// back as written, every other key reads as it did before, and no file is
// left beside the INI file but its lock.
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

std::wstring Fold(std::wstring name) {
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return name;
}

struct Name {
  std::wstring section;
  std::wstring key;
};

// Every section and key name the file's lines could stand for, as the
// launcher would ask for them.
std::vector<Name> NamesIn(std::string_view file) {
  std::vector<Name> names;
  std::wstring section;
  bool first = true;
  while (!file.empty()) {
    const auto nl = file.find('\n');
    std::string_view line = file.substr(0, nl);
    file.remove_prefix(nl == std::string_view::npos ? file.size() : nl + 1);
    if (first && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    first = false;
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const auto close = line.rfind(']');
      if (close != std::string_view::npos) section = app::AnsiToWide(line.substr(1, close - 1));
      continue;
    }
    const auto eq = line.find('=');
    if (eq != std::string_view::npos) {
      names.push_back({section, app::AnsiToWide(Trim(line.substr(0, eq)))});
    }
  }
  return names;
}

// A name the launcher could write: no blanks around it, nothing the reader
// takes for a section, a comment or the end of a key; only a section may
// be empty (the entries before the first section).
bool IsPlainName(const std::wstring& name, bool isKey) {
  if (name.empty()) return !isKey;
  for (const wchar_t c : name) {
    if (c < 0x20 || c == 0x7F || c == L'=' || c == L']' || c == 0xFFFD) return false;
  }
  if (name.front() == L' ' || name.back() == L' ') return false;
  // A first line starting with U+FEFF is read as a byte order mark.
  if (name.front() == 0xFEFF) return false;
  return !(isKey && (name.front() == L'[' || name.front() == L';'));
}

// What reading back a written value gives: line breaks dropped, blanks
// around it removed, one pair of enclosing quotation marks dropped, cut.
std::wstring ExpectedValue(const std::wstring& value) {
  std::string text = app::WideToAnsi(value);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  std::wstring out = app::AnsiToWide(Trim(text));
  if (out.size() > 1 && (out.front() == L'"' || out.front() == L'\'') &&
      out.back() == out.front()) {
    out = out.substr(1, out.size() - 2);
  }
  if (out.size() > app::kIniValueMaxLength) out.resize(app::kIniValueMaxLength);
  return out;
}

// Text from the fuzzer's bytes as the launcher's callers would hold it.
std::wstring WideFrom(const std::string& bytes) { return app::AnsiToWide(bytes); }

constexpr const wchar_t* kMissing = L"\x1F-missing-\x1F";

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
  const std::wstring foldedSection = Fold(section);
  const std::wstring foldedKey = Fold(key);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Name& name = names[i];
    if (Fold(name.section) == foldedSection && Fold(name.key) == foldedKey) continue;
    const std::wstring after = app::ReadIniString(name.section, name.key, kMissing, widePath);
    if (after != before[i]) {
      std::fprintf(stderr, "[%s] %s changed from \"%s\" to \"%s\"\n",
                   app::WideToAnsi(name.section).c_str(), app::WideToAnsi(name.key).c_str(),
                   app::WideToAnsi(before[i]).c_str(), app::WideToAnsi(after).c_str());
      std::abort();
    }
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
