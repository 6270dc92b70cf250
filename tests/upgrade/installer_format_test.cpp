// The signed installer layout and its check, on small installers signed
// here with the demo publisher key by the signing library the publisher's
// tool uses.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/files.h"
#include "tests/upgrade/installer_check.h"
#include "tools/sign-installer/installer_signing.h"
#include "upgrade/installer_format.h"
#include "upgrade/signed_installer.h"

namespace {

using upgrade::InstallerCheck;

// 25 bytes long, so in a signed installer the version text starts at index 25.
const std::string kPayload = "#!/bin/sh\necho installed\n";

const std::string& DemoKey() {
  // Read from disk on first use and kept, so the many signings share one read.
  static const std::string key =
      kxtest::ReadFile(std::string(KX_DEMO_KEYS_DIR) + "/demo-publisher-private.pem");
  return key;
}

// Gives an empty string for a version the signing library refuses, such as "3.0.x"; cases that
// need a bad version under a good signature use Assembled instead.
std::string Signed(const std::string& version, const std::string& payload = kPayload) {
  return signing::SignInstaller(payload, version, DemoKey());
}

// The two counts are written as given and need not match any real sizes, which lets cases lie
// about the layout.
std::string Trailer(std::uint64_t payloadSize, std::uint32_t versionSize) {
  unsigned char trailer[upgrade::kTrailerSize];
  upgrade::WriteInstallerTrailer(payloadSize, versionSize, trailer);
  return std::string(reinterpret_cast<const char*>(trailer), sizeof trailer);
}

// Installer, version text and trailer as given, signed as they stand.
std::string Assembled(const std::string& version, const std::string& trailer) {
  // The signature covers everything before it, trailer included, so the check gets past the
  // signature only to meet the fault the case planted.
  const std::string message = kPayload + version + trailer;
  return message + signing::SignBytes(message, DemoKey());
}

// `signedBytes` with its version text replaced by `version`, the trailer
// made to match and the signature kept.
std::string Relabelled(const std::string& signedBytes, const std::string& version) {
  // The signature is the fixed-size tail of the file. Since the counts here are right, only the
  // signature can give the new label away.
  return kPayload + version + Trailer(kPayload.size(), version.size()) +
         signedBytes.substr(signedBytes.size() - upgrade::kSignatureSize);
}

// The older layout: installer, signature of the installer alone, magic, then the installer's size.
// No version is signed, so the check has to recognise and refuse it as OldFormat.
std::string OldFormat() {
  std::string out = kPayload + signing::SignBytes(kPayload, DemoKey());
  out += upgrade::kOldInstallerMagic;
  // Eight bytes, lowest first: a size of 25 becomes 0x19 followed by seven zeros.
  for (int i = 0; i < 8; ++i) out += static_cast<char>(kPayload.size() >> (8 * i));
  return out;
}

struct CheckCase {
  const char* name;
  std::function<std::string()> bytes;
  std::int32_t offered;
  InstallerCheck expected;
};

// GoogleTest finds this by argument lookup and prints the case's name; otherwise it would dump the
// struct's raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class InstallerCheckTable : public ::testing::TestWithParam<CheckCase> {};

// Each row must give its exact result, not just a refusal, so a file turned away for the wrong
// reason fails too.
TEST_P(InstallerCheckTable, RefusesAllButThePublishersInstallerForTheOfferedVersion) {
  const CheckCase& c = GetParam();
  upgrade::CheckedInstaller found;
  EXPECT_EQ(kxtest::Check(c.bytes(), c.offered, &found), c.expected);
  // A refused file must leave nothing behind that a caller could go on to run or display.
  if (c.expected != InstallerCheck::Ok) {
    EXPECT_TRUE(found.payload.empty());
    EXPECT_TRUE(found.version.empty());
  }
}

// Most refusals keep the rest of the file valid, so that one fault decides the result. For
// example, installer_count_overflows claims 2^64-1 installer bytes and 4 version bytes: added in
// 64 bits these wrap round to 3, so a plain sum would look small enough to fit. The final lambda
// turns each name into part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerCheckTable,
    ::testing::Values(
        CheckCase{"good", [] { return Signed("3.0.0.1"); }, 3001, InstallerCheck::Ok},
        CheckCase{"good_without_dots", [] { return Signed("3001"); }, 3001, InstallerCheck::Ok},
        CheckCase{"another_offer", [] { return Signed("3.0.0.1"); }, 3002,
                  InstallerCheck::VersionMismatch},
        // An old genuine installer served again under a newer offer.
        CheckCase{"replay", [] { return Signed("3.0.0.1"); }, 99999,
                  InstallerCheck::VersionMismatch},
        CheckCase{"replay_relabelled", [] { return Relabelled(Signed("3.0.0.1"), "99999"); }, 99999,
                  InstallerCheck::BadSignature},
        CheckCase{"version_byte_changed",
                  [] {
                    std::string bytes = Signed("3.0.0.1");
                    bytes[kPayload.size() + 6] = '2';
                    return bytes;
                  },
                  3002, InstallerCheck::BadSignature},
        CheckCase{"installer_byte_changed",
                  [] {
                    std::string bytes = Signed("3.0.0.1");
                    // Flips the case of one letter, "b" to "B" in "/bin", without changing any
                    // length.
                    bytes[3] ^= 0x20;
                    return bytes;
                  },
                  3001, InstallerCheck::BadSignature},
        CheckCase{"other_key",
                  [] {
                    // A well-formed signature over the right version, but by a key made for this
                    // case alone.
                    return signing::SignInstaller(kPayload, "3.0.0.1",
                                                  signing::GeneratePrivateKeyPem());
                  },
                  3001, InstallerCheck::BadSignature},
        CheckCase{"old_format", [] { return OldFormat(); }, 3001, InstallerCheck::OldFormat},
        CheckCase{"first_half",
                  [] {
                    const std::string bytes = Signed("3.0.0.1");
                    return bytes.substr(0, bytes.size() / 2);
                  },
                  3001, InstallerCheck::NoTrailer},
        CheckCase{"last_bytes_cut",
                  [] {
                    const std::string bytes = Signed("3.0.0.1");
                    // Only the end of the signature is lost and the trailer's bytes are still in
                    // the file, yet the expected answer is NoTrailer and not BadSignature.
                    return bytes.substr(0, bytes.size() - 7);
                  },
                  3001, InstallerCheck::NoTrailer},
        CheckCase{"unsigned", [] { return kPayload; }, 3001, InstallerCheck::NoTrailer},
        CheckCase{"empty", [] { return std::string(); }, 3001, InstallerCheck::NoTrailer},
        // The byte counts must describe the file exactly.
        CheckCase{"byte_slipped_in_front", [] { return "x" + Signed("3.0.0.1"); }, 3001,
                  InstallerCheck::BadLength},
        CheckCase{"installer_count_overflows",
                  [] { return Assembled("3001", Trailer(~std::uint64_t{0}, 4)); }, 3001,
                  InstallerCheck::BadLength},
        CheckCase{"version_count_beyond_file",
                  [] { return Assembled("3001", Trailer(0, 0xFFFFFFFFu)); }, 3001,
                  InstallerCheck::BadLength},
        // Signed, but what is signed as the version is none.
        CheckCase{"signed_version_not_a_number",
                  [] { return Assembled("3.0.x", Trailer(kPayload.size(), 5)); }, 3000,
                  InstallerCheck::BadVersion},
        CheckCase{"signed_version_empty", [] { return Assembled("", Trailer(kPayload.size(), 0)); },
                  0, InstallerCheck::BadVersion},
        // Signed for the offer, but that is no newer than this client.
        CheckCase{"not_newer", [] { return Signed("3.0.0.0"); }, 3000, InstallerCheck::NotNewer}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallerCheck, FindsTheInstallerAndItsSignedVersionText) {
  upgrade::CheckedInstaller found;
  const std::string bytes = Signed("3.0.0.1");
  ASSERT_EQ(kxtest::Check(bytes, 3001, &found), InstallerCheck::Ok);
  EXPECT_EQ(std::string(found.payload.begin(), found.payload.end()), kPayload);
  // The payload is a view into the input and not a copy, so `bytes` must outlive any use of
  // `found`.
  EXPECT_EQ(found.payload.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  EXPECT_EQ(found.version, "3.0.0.1");
  // An installer of no bytes is still an installer with a version.
  const std::string empty = Signed("3.0.0.2", "");
  // `found` still holds the first result here, so this also shows that a second check replaces it.
  ASSERT_EQ(kxtest::Check(empty, 3002, &found), InstallerCheck::Ok);
  EXPECT_TRUE(found.payload.empty());
  EXPECT_EQ(found.version, "3.0.0.2");
}

TEST(InstallerCheck, AKeyThatIsNotAnEd25519PublicKeyRejectsEverything) {
  upgrade::CheckedInstaller found;
  // Text that is no key, an overlong text, and a real public key cut to 40 characters. The
  // installer and offer are good throughout, so only the key can cause the refusal.
  for (const std::string& key : {std::string("not a key"), std::string(20000, 'k'),
                                 signing::PublicKeyPemOf(DemoKey()).substr(0, 40)}) {
    EXPECT_EQ(upgrade::CheckSignedInstaller(kxtest::Bytes(Signed("3.0.0.1")), key, 3001, found),
              InstallerCheck::BadKey);
  }
  // The same call with the whole key passes, which shows that the refusals above come from the
  // key. The signed bytes are temporaries, so the payload in `found` must not be read after this
  // statement.
  EXPECT_EQ(upgrade::CheckSignedInstaller(kxtest::Bytes(Signed("3.0.0.1")),
                                          signing::PublicKeyPemOf(DemoKey()), 3001, found),
            InstallerCheck::Ok);
}

TEST(SignedVersionText, IsDigitsAndDotsReadingAsAPositive32BitNumber) {
  const struct {
    const char* text;
    std::optional<std::int32_t> number;
  } cases[] = {
      {"3.0.0.1", 3001},
      {"99999", 99999},
      {"0.3.0.0.1", 3001},
      {"2147483647", INT32_MAX},
      {"2147483648", {}},
      {"99999999999999999999", {}},
      {"", {}},
      {"...", {}},
      {"0", {}},
      {"0.0", {}},
      {"3.0.x", {}},
      {"+3001", {}},
      {" 3001", {}},
      {"-3001", {}},
      {"30\n01", {}},
      {"1.1.1.1.1.1.1.1.1.1", 1111111111},
      // At most 32 characters.
      {"00000000000000000000000003.0.0.1", 3001},
      {"000000000000000000000000003.0.0.1", {}},
  };
  for (const auto& c : cases) {
    // The text is quoted in the failure message so that empty strings and leading blanks can be
    // seen.
    EXPECT_EQ(upgrade::SignedVersionNumber(c.text), c.number) << '"' << c.text << '"';
  }
  // The signing library refuses what the check would refuse.
  EXPECT_TRUE(signing::SignInstaller(kPayload, "3.0.x", DemoKey()).empty());
  // An empty result is how SignInstaller reports a refusal.
  EXPECT_TRUE(signing::SignInstaller(kPayload, "", DemoKey()).empty());
}

}  // namespace
