#include "app/ini.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <memory>
#include <optional>
#include <string_view>

#include "app/paths.h"
#include "app/text.h"
#include "platform/file_io.h"

namespace app {

namespace {

// Only this much of a line is looked at; longer lines are still copied whole
// by a write.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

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

// Compares a name as it stands in the file with an already folded name. A
// name holding a NUL matches none, as a caller's name cannot hold one.
bool NameMatches(std::string_view raw, const std::wstring& folded) {
  if (raw.find('\0') != std::string_view::npos) return false;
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

// How a file stores its text: 8-bit (UTF-8, with or without a byte order
// mark) or UTF-16 in either byte order, announced by its byte order mark.
struct Encoding {
  std::size_t unit = 1;  // bytes per code unit
  bool bigEndian = false;
  std::uint64_t bom = 0;  // bytes of the byte order mark
};

// One line of a file: the first kMaxLineBytes of its content as UTF-8 (for
// an 8-bit file its bytes as they are), where it starts, where its line
// break starts and ends, and the break itself. CR, LF and CR LF each end a
// line.
struct Line {
  std::string text;
  std::uint64_t begin = 0;
  std::uint64_t contentEnd = 0;
  std::uint64_t end = 0;
  std::string_view eol;  // empty for a last line without a break
};

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Reads a file line by line in fixed-size chunks, so memory stays bounded
// whatever the file's size or line lengths. The byte order mark belongs to
// no line.
class LineReader {
 public:
  explicit LineReader(platform::InputFile& file) : file_(file), buffer_(new char[kReadChunk]) {
    Ensure(3);
    const std::string_view head(buffer_.get(), len_);
    if (head.starts_with("\xFF\xFE")) {
      encoding_ = {2, false, 2};
    } else if (head.starts_with("\xFE\xFF")) {
      encoding_ = {2, true, 2};
    } else if (head.starts_with("\xEF\xBB\xBF")) {
      encoding_ = {1, false, 3};
    }
    Skip(static_cast<std::size_t>(encoding_.bom));
  }

  const Encoding& encoding() const { return encoding_; }

  bool Next(Line& line) {
    line.text.clear();
    line.begin = offset_;
    line.eol = {};
    const std::size_t unit = encoding_.unit;
    char32_t high = 0;  // a high surrogate waiting for its low half
    bool atBreak = false;
    while (!atBreak && Ensure(unit)) {
      if (unit == 1) {
        const char* start = buffer_.get() + pos_;
        const std::size_t available = len_ - pos_;
        std::size_t n = 0;
        while (n < available && start[n] != '\r' && start[n] != '\n') ++n;
        line.text.append(start, std::min(n, kMaxLineBytes - line.text.size()));
        Skip(n);
        atBreak = n < available;
        continue;
      }
      const char32_t c = Unit();
      atBreak = c == '\r' || c == '\n';
      if (atBreak) break;
      Skip(2);
      if (high != 0 && IsLowSurrogate(c)) {
        Append(line.text, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
        high = 0;
        continue;
      }
      if (high != 0) Append(line.text, kReplacement);
      high = IsHighSurrogate(c) ? c : 0;
      if (high == 0) Append(line.text, IsLowSurrogate(c) ? kReplacement : c);
    }
    if (high != 0) Append(line.text, kReplacement);
    line.contentEnd = offset_;
    if (atBreak) {
      const bool cr = Unit() == '\r';
      Skip(unit);
      if (cr && Ensure(unit) && Unit() == '\n') {
        Skip(unit);
        line.eol = "\r\n";
      } else {
        line.eol = cr ? "\r" : "\n";
      }
    }
    line.end = offset_;
    return line.end > line.begin;
  }

  bool failed() const { return failed_; }
  // Where the text read so far ends. At the end of the file this is its
  // size, less a stray last byte of a UTF-16 file, which belongs to no line.
  std::uint64_t offset() const { return offset_; }

 private:
  // Makes at least `n` bytes available; false when the file ends or fails
  // first.
  bool Ensure(std::size_t n) {
    while (len_ - pos_ < n) {
      if (failed_ || ended_) return false;
      const std::size_t left = len_ - pos_;
      std::memmove(buffer_.get(), buffer_.get() + pos_, left);
      pos_ = 0;
      len_ = left;
      const std::optional<std::size_t> got = file_.Read({buffer_.get() + len_, kReadChunk - len_});
      if (!got) failed_ = true;
      if (got == 0u) ended_ = true;
      if (!got || *got == 0) return false;
      len_ += *got;
    }
    return true;
  }

  // The code unit at the reading position; Ensure(unit) must have held.
  char32_t Unit() const {
    const auto first = static_cast<unsigned char>(buffer_[pos_]);
    if (encoding_.unit == 1) return first;
    const auto second = static_cast<unsigned char>(buffer_[pos_ + 1]);
    return static_cast<char32_t>(encoding_.bigEndian ? (first << 8) | second
                                                     : (second << 8) | first);
  }

  void Skip(std::size_t n) {
    pos_ += n;
    offset_ += n;
  }

  // Adds a character of a UTF-16 line, whole or not at all once the line
  // is long enough.
  static void Append(std::string& text, char32_t c) {
    if (text.size() + 4 > kMaxLineBytes) return;
    AppendUtf8(text, c);
  }

  platform::InputFile& file_;
  std::unique_ptr<char[]> buffer_;
  Encoding encoding_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::uint64_t offset_ = 0;
  bool failed_ = false;
  bool ended_ = false;
};

// Text of an edit, in the file's encoding. The text is UTF-8, NULs included.
std::string Encode(std::string_view text, const Encoding& encoding) {
  if (encoding.unit == 1) return std::string(text);
  std::string out;
  const auto put = [&](char32_t u) {
    const auto high = static_cast<char>(u >> 8);
    const auto low = static_cast<char>(u & 0xFF);
    out += encoding.bigEndian ? high : low;
    out += encoding.bigEndian ? low : high;
  };
  while (true) {
    const auto nul = text.find('\0');
    for (const wchar_t wc : AnsiToWide(text.substr(0, nul))) {
      const auto c = static_cast<char32_t>(wc);
      if (c < 0x10000) {
        put(c);
      } else {
        put(0xD800 + ((c - 0x10000) >> 10));
        put(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
    if (nul == std::string_view::npos) return out;
    put(0);
    text.remove_prefix(nul + 1);
  }
}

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
    return {Parsed::kSection, Trim(line.substr(1, close - 1)), {}};
  }
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  return {Parsed::kEntry, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

std::wstring CutValue(std::wstring value) {
  if (value.size() > kIniValueMaxLength) value.resize(kIniValueMaxLength);
  return value;
}

std::wstring ResolveFile(std::wstring file) { return file.empty() ? GetSettingsIniPath() : file; }

// A section or key name as the caller gave it, without line breaks and
// without the blanks around it.
std::string CallerName(const std::wstring& name) {
  std::string text = WideToAnsi(name);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return std::string(Trim(text));
}

// The raw text of the value of [section] key, if the file has it.
std::optional<std::string> FindValue(const std::string& section, const std::string& key,
                                     const std::wstring& file) {
  platform::InputFile input;
  if (input.Open(WideToAnsi(file)) != platform::InputFile::OpenResult::Opened) return std::nullopt;
  const std::wstring wantSection = FoldName(AnsiToWide(section));
  const std::wstring wantKey = FoldName(AnsiToWide(key));
  LineReader reader(input);
  Line line;
  // Entries before the first section header belong to the unnamed section.
  bool inSection = wantSection.empty();
  bool seenSection = inSection;
  while (reader.Next(line)) {
    const Parsed parsed = Parse(line.text);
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
// the new text, which is UTF-8 until it is encoded like the file.
struct Edit {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string text;
  Encoding encoding;
};

// Scans the whole file (so a read error anywhere is noticed) and decides the
// edit. nullopt when the file could not be read completely. New lines take
// the line break of the line they follow, else the file's first one, else LF.
std::optional<Edit> PlanEdit(platform::InputFile& input, const std::string& section,
                             const std::string& key, const std::string& value) {
  const std::wstring wantSection = FoldName(AnsiToWide(section));
  const std::wstring wantKey = FoldName(AnsiToWide(key));
  LineReader reader(input);
  const Encoding encoding = reader.encoding();
  Line line;
  bool inSection = wantSection.empty();
  bool seenSection = inSection;
  bool done = false;
  std::optional<Edit> edit;
  // The line after which a new key goes: the section's last entry, or its
  // header when it has none.
  std::optional<Line> anchor;
  std::string_view firstEol;
  std::string_view lastEol;
  bool anyLine = false;
  while (reader.Next(line)) {
    anyLine = true;
    lastEol = line.eol;
    if (firstEol.empty()) firstEol = line.eol;
    if (done) continue;
    const Parsed parsed = Parse(line.text);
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
        edit = Edit{line.begin, line.contentEnd, std::string(parsed.name) + "=" + value, encoding};
        done = true;
      } else {
        anchor = line;
      }
    }
  }
  if (reader.failed()) return std::nullopt;
  if (edit) return edit;

  const std::string_view fileEol = firstEol.empty() ? "\n" : firstEol;
  const std::string entry = key + "=" + value;
  if (seenSection && anchor) {
    if (!anchor->eol.empty()) {
      return Edit{anchor->end, anchor->end, entry + std::string(anchor->eol), encoding};
    }
    const std::string eol(fileEol);
    return Edit{anchor->end, anchor->end, eol + entry + eol, encoding};
  }
  if (seenSection) {
    // Entries of the unnamed section go in front of everything else but the
    // byte order mark.
    return Edit{encoding.bom, encoding.bom, entry + std::string(fileEol), encoding};
  }
  const std::uint64_t end = reader.offset();
  const std::string eol(lastEol.empty() ? fileEol : lastEol);
  std::string text = (anyLine && lastEol.empty()) ? eol : "";
  text += "[" + section + "]" + eol + entry + eol;
  return Edit{end, end, text, encoding};
}

// Copies bytes [from, to) of `in` to `out`; false on a short read.
bool CopyRange(platform::InputFile& in, platform::ReplacementFile& out, std::uint64_t from,
               std::uint64_t to) {
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  while (from < to) {
    const std::size_t want =
        static_cast<std::size_t>(to - from < kReadChunk ? to - from : kReadChunk);
    const std::optional<std::size_t> n = in.ReadAt(from, {buffer.get(), want});
    if (!n || *n == 0) return false;
    if (!out.Write({buffer.get(), *n})) return false;
    from += *n;
  }
  return true;
}

}  // namespace

std::wstring ReadIniString(std::wstring section, std::wstring key, std::wstring defaultValue,
                           std::wstring file) {
  const std::optional<std::string> raw =
      FindValue(CallerName(section), CallerName(key), ResolveFile(std::move(file)));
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
  const std::string sectionText = CallerName(section);
  const std::string keyText = CallerName(key);
  std::string valueText = WideToAnsi(value);
  std::erase_if(valueText, [](char c) { return c == '\r' || c == '\n'; });

  const platform::FileLock lock(path + ".lock");
  if (!lock.Locked()) return false;

  std::optional<platform::InputFile> source(std::in_place);
  const platform::InputFile::OpenResult opened = source->Open(path);
  if (opened == platform::InputFile::OpenResult::Failed) return false;
  std::optional<Edit> edit;
  unsigned mode = 0600;
  if (source->IsOpen()) {
    mode = source->Mode();
    edit = PlanEdit(*source, sectionText, keyText, valueText);
    if (!edit) return false;
  } else {
    edit = Edit{0, 0, "[" + sectionText + "]\n" + keyText + "=" + valueText + "\n", {}};
  }

  // Only the holder of the lock ever has a replacement under way, so under
  // the lock every one left behind is stale.
  platform::RemoveStaleReplacements(path);
  platform::ReplacementFile out;
  if (!out.Create(path, mode)) return false;
  if (source->IsOpen() && !CopyRange(*source, out, 0, edit->begin)) return false;
  if (!out.Write(Encode(edit->text, edit->encoding))) return false;
  if (source->IsOpen() && !CopyRange(*source, out, edit->end, source->Size())) return false;
  // The old file is closed before the new one takes its place: where a file
  // open for reading cannot be replaced (Windows before 10, Wine), the
  // store's own reader would otherwise refuse every change to it.
  source.reset();
  return out.Commit();
}

}  // namespace app
