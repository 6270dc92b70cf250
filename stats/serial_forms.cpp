/*
 * Turns the raw bytes of a disk serial into text. SerialText chooses a decoder by the layout
 * recorded with the bytes; the decoder picks and reorders them and passes them one at a time to a
 * SerialBuilder. The builder applies the shared rules, so a new layout needs just its own byte
 * order and stop condition.
 */
#include "stats/serial_forms.h"

#include "app/text.h"

namespace stats {
namespace {

class SerialBuilder {
 public:
  void Add(char c) {
    if (c != ' ') bytes_.push_back(c);
  }
  std::wstring Finish() const {
    std::wstring text = app::AnsiToWide(bytes_);
    // The cut comes after spaces are dropped and the bytes widened, so neither uses up the limit.
    if (text.size() > kMaxSerialLength) text.resize(kMaxSerialLength);
    return text;
  }

 private:
  std::string bytes_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::wstring IdentifySerialText(std::string_view identifyBlock) {
  constexpr std::size_t kFirst = 20;
  constexpr std::size_t kEnd = 40;
  // With at least 40 bytes, the largest index read below, i + 1 = 39, is in range.
  if (identifyBlock.size() < kEnd) return {};
  SerialBuilder out;
  // Block bytes "BADC" come out as "ABCD".
  for (std::size_t i = kFirst; i < kEnd; i += 2) {
    const char high = identifyBlock[i + 1];
    const char low = identifyBlock[i];
    // A zero byte ends the text, as it would end a C string.
    if (high == '\0') break;
    out.Add(high);
    if (low == '\0') break;
    out.Add(low);
  }
  return out.Finish();
}

std::wstring HexSerialText(std::string_view text) {
  SerialBuilder out;
  // "3332" gives pair {0x32, 0x33}, the text "23".
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
    const char pair[2] = {
        static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])),
        static_cast<char>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])),
    };
    for (const char c : pair) {
      if (c != '\0') out.Add(c);
    }
  }
  return out.Finish();
}

std::wstring MediaSerialText(std::string_view data) {
  SerialBuilder out;
  // Just the sampled bytes are tested for zero: "A\0\0\0B" gives "AB", because the zeros between
  // are skipped.
  for (std::size_t i = 0; i < data.size() && data[i] != '\0'; i += 4) out.Add(data[i]);
  return out.Finish();
}

std::wstring PlainSerialText(std::string_view text) {
  SerialBuilder out;
  for (const char c : text) {
    if (c == '\0') break;
    out.Add(c);
  }
  return out.Finish();
}

std::wstring SerialText(const platform::DiskSerialData& serial) {
  switch (serial.form) {
    case platform::SerialForm::Identify:
      return IdentifySerialText(serial.bytes);
    case platform::SerialForm::Hexadecimal:
      return HexSerialText(serial.bytes);
    case platform::SerialForm::Media:
      return MediaSerialText(serial.bytes);
    case platform::SerialForm::Text:
      return PlainSerialText(serial.bytes);
  }
  return {};
}

}  // namespace stats
