/*
 * Tests how raw disk serial data becomes text and how the results are chosen and joined into
 * identity texts. Each DiskSerialData carries the number of the method that read it, a layout and
 * the bytes; SerialText decodes by layout, and CollectDiskSerials keeps the entries of the first
 * method that gave a usable one. The last test covers the fixed text forms of processor registers
 * and adapter addresses.
 */
#include "stats/serial_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "stats/machine_identity.h"

namespace {

using platform::DiskSerialData;
using platform::SerialForm;

// An identify block whose serial field (words 10 to 19) reads `serial`,
// padded with spaces to 20 characters, each word stored low byte first.
std::string IdentifyBlock(std::string serial) {
  // Pads a short serial and cuts a longer one, so the loop below has exactly 20 characters to
  // read.
  serial.resize(20, ' ');
  // The filler is neither zero nor a space, so reading outside the serial field would show up in
  // the text.
  std::string block(512, '\x11');
  for (std::size_t i = 0; i < 20; i += 2) {
    // Word 10 starts at byte 20. Each pair is swapped: "AB" is stored as B, A.
    block[20 + i] = serial[i + 1];
    block[20 + i + 1] = serial[i];
  }
  return block;
}

// In the hexadecimal layout four digits make a word whose second byte comes first: "3157" is 0x31
// '1' and 0x57 'W', read as "W1". In "4z41" the z counts as 0, so 0x40 and 0x41 give "A@". The
// identify block of 39 bytes ends one byte short of the serial field, which ends at byte 40. The
// media cases give their length because one of them holds a zero byte.
TEST(SerialForms, DecodeEachLayout) {
  const struct {
    const char* name;
    SerialForm form;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"identify drops every space", SerialForm::Identify, IdentifyBlock(" WD WX21A "), L"WDWX21A"},
      {"identify reads each word high byte first", SerialForm::Identify,
       IdentifyBlock("ABCDEFGHIJKLMNOPQRST"), L"ABCDEFGHIJKLMNOPQRST"},
      {"identify block too short", SerialForm::Identify, std::string(39, 'A'), L""},
      {"hex group 3157 gives W then 1", SerialForm::Hexadecimal, "3157", L"W1"},
      {"hex digits of either case", SerialForm::Hexadecimal,
       "3157"
       "4a4B",
       L"W1KJ"},
      {"hex drops zero bytes and spaces", SerialForm::Hexadecimal,
       "2000"
       "4100"
       "2042",
       L"AB"},
      {"hex non-digits count as 0", SerialForm::Hexadecimal, "4z41", L"A@"},
      {"hex trailing partial group ignored", SerialForm::Hexadecimal,
       "3157"
       "41",
       L"W1"},
      {"media takes every fourth byte", SerialForm::Media,
       std::string("Axxx"
                   "Bxxx"
                   " xxx"
                   "C",
                   13),
       L"ABC"},
      {"media stops at a zero byte", SerialForm::Media, std::string("Axxx\0xxxBxxx", 12), L"A"},
      {"plain text loses its spaces", SerialForm::Text, "  S4EW NX0R  ", L"S4EWNX0R"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stats::SerialText(DiskSerialData{0, c.form, c.bytes}), c.text) << c.name;
  }
}

// The limit cuts the text without an error; 63 of the 100 characters remain.
TEST(SerialForms, CutTo63Characters) {
  EXPECT_EQ(stats::PlainSerialText(std::string(100, 'Z')), std::wstring(63, L'Z'));
}

TEST(CollectDiskSerials, UsesTheFirstMethodThatFoundAny) {
  using D = DiskSerialData;
  // Method 0 found one entry: method 1 is not looked at.
  auto serials = stats::CollectDiskSerials(
      {D{0, SerialForm::Identify, IdentifyBlock("ID1")}, D{1, SerialForm::Text, "TEXT1"}});
  ASSERT_EQ(serials.size(), 1u);
  EXPECT_EQ(serials[0], L"ID1");

  // An entry whose first character is not an ASCII letter or digit doesn't
  // count, so the next method is used.
  serials = stats::CollectDiskSerials({D{0, SerialForm::Hexadecimal, "2d2d"},
                                       D{1, SerialForm::Text, "-X"}, D{1, SerialForm::Text, "T2"}});
  // "2d2d" decodes to "--", so method 0 has nothing that counts. Within method 1 "-X" is dropped
  // by the same test and "T2" stays.
  ASSERT_EQ(serials.size(), 1u);
  EXPECT_EQ(serials[0], L"T2");

  // An identify answer counts even when its serial is blank.
  serials = stats::CollectDiskSerials(
      {D{0, SerialForm::Identify, IdentifyBlock("")}, D{1, SerialForm::Text, "T"}});
  // The blank serial is kept as an empty entry and still stops the search before method 1.
  ASSERT_EQ(serials.size(), 1u);
  EXPECT_EQ(serials[0], L"");

  // Forty usable entries of one method are more than the limit, so the list ends at
  // kMaxDiskSerials.
  std::vector<D> many(40, D{0, SerialForm::Text, "S"});
  EXPECT_EQ(stats::CollectDiskSerials(many).size(), stats::kMaxDiskSerials);
  EXPECT_TRUE(stats::CollectDiskSerials({}).empty());
}

// Registers are written as 8 upper-case hex digits with leading zeros. An adapter address uses its
// first 6 bytes: the 8-byte one loses 0x6F and 0x70, and the 2-byte one is filled up with zeros to
// 12 digits.
TEST(MachineIdentityForms, ProcessorAndAdapterTexts) {
  EXPECT_EQ(stats::FormatCpuIdText({0x000906EA, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF}),
            L"000906EA-00100800-7FFAFBFF-BFEBFBFF");
  EXPECT_EQ(stats::FormatAdapterText({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70}),
            L"001A2B3C4D5E");
  EXPECT_EQ(stats::FormatAdapterText({0xAB, 0xCD}), L"ABCD00000000");
}

}  // namespace
