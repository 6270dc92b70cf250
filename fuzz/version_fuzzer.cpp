// Any text as a version file's fields: the upgrade rule never crashes, and
// agrees with a plain reading of the range and the version numbers. Any
// bytes as a downloaded installer: the check never crashes and passes only
// what the key signed, for exactly the offered version.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/text.h"
#include "tools/sign-installer/installer_signing.h"
#include "upgrade/installer_format.h"
#include "upgrade/signed_installer.h"
#include "upgrade/version_rule.h"

namespace {

// Splits at each delimiter; a final empty piece is dropped ("a," is "a").
std::vector<std::wstring> Pieces(const std::wstring& text, wchar_t delimiter) {
  std::vector<std::wstring> pieces(1);
  for (const wchar_t c : text) {
    if (c == delimiter) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// The range rule read directly: comma-separated items; an item without "-"
// is one number, an item of two pieces around "-" two bounds, any other item
// admits nothing.
bool RangeAdmits(const std::wstring& range, std::int32_t version) {
  if (range.empty()) return true;
  for (const std::wstring& item : Pieces(range, L',')) {
    if (item.find(L'-') == std::wstring::npos) {
      if (app::ToInt(item) == version) return true;
      continue;
    }
    const auto bounds = Pieces(item, L'-');
    if (bounds.size() == 2 && app::ToInt(bounds[0]) <= version &&
        app::ToInt(bounds[1]) >= version) {
      return true;
    }
  }
  return false;
}

std::wstring Text(FuzzedDataProvider& input, std::size_t max) {
  // The characters version fields are made of stay as they are; other
  // bytes mostly become one of them, so the rule's branches are reached,
  // and now and then anything.
  static constexpr std::wstring_view kAlphabet = L"0123456789.,- +\t";
  std::wstring text;
  for (const char c : input.ConsumeRandomLengthString(max)) {
    const auto byte = static_cast<unsigned char>(c);
    if (kAlphabet.find(static_cast<wchar_t>(byte)) != std::wstring_view::npos || byte >= 0xC0) {
      text += static_cast<wchar_t>(byte);
    } else {
      text += kAlphabet[byte % kAlphabet.size()];
    }
  }
  return text;
}

// A key of this run's own, so that signing is possible here.
const std::string& PrivateKey() {
  static const std::string key = signing::GeneratePrivateKeyPem();
  return key;
}

const std::string& PublicKey() {
  static const std::string key = signing::PublicKeyPemOf(PrivateKey());
  return key;
}

upgrade::InstallerCheck Check(const std::string& bytes, std::int32_t offered,
                              upgrade::CheckedInstaller& found) {
  return upgrade::CheckSignedInstaller(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, PublicKey(), offered,
      found);
}

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The installer check on the rest of the input.
void CheckInstallers(FuzzedDataProvider& input, const std::wstring& current) {
  const std::string version = app::WideToAnsi(Text(input, 40));
  const auto number = upgrade::SignedVersionNumber(version);
  const bool offerItsVersion = input.ConsumeBool();
  const std::int32_t offered =
      offerItsVersion && number ? *number : upgrade::VersionNumber(current);
  const std::string payload = input.ConsumeRandomLengthString(256);
  const std::size_t flip = input.ConsumeIntegral<std::size_t>();
  const std::string raw = input.ConsumeRemainingBytesAsString();

  upgrade::CheckedInstaller found;
  if (Check(raw, offered, found) == upgrade::InstallerCheck::Ok) Fail("unsigned bytes passed");

  const std::string signedBytes = signing::SignInstaller(payload, version, PrivateKey());
  if (signedBytes.empty() != !number) Fail("signing disagrees with the version text rule");
  if (signedBytes.empty()) return;
  const bool expected = *number == offered && *number > app::ClientVersion;
  const bool passed = Check(signedBytes, offered, found) == upgrade::InstallerCheck::Ok;
  if (passed != expected) Fail("a signed installer was judged wrongly");
  if (passed && (std::string(found.payload.begin(), found.payload.end()) != payload ||
                 found.version != version)) {
    Fail("the check found other bytes than were signed");
  }
  std::string changed = signedBytes;
  changed[flip % changed.size()] ^= static_cast<char>(1 + flip / changed.size() % 255);
  if (Check(changed, offered, found) == upgrade::InstallerCheck::Ok) Fail("a changed byte passed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::wstring current = Text(input, 32);
  const std::wstring last = Text(input, 32);
  const std::wstring range = Text(input, 128);

  const bool inRange = upgrade::IsVersionInRange(range);
  if (inRange != RangeAdmits(range, app::ClientVersion)) {
    std::fprintf(stderr, "IsVersionInRange(\"%s\") gave %d\n", app::WideToAnsi(range).c_str(),
                 inRange);
    std::abort();
  }

  const std::int32_t offered = app::ToInt(app::EraseAll(current, L"."));
  const std::int32_t started = app::ToInt(app::EraseAll(last, L"."));
  const bool expected =
      offered != 0 && offered > app::ClientVersion && started < offered && inRange;
  if (upgrade::ShouldOfferUpgrade(current, last, range) != expected) {
    std::fprintf(stderr, "ShouldOfferUpgrade(\"%s\", \"%s\", \"%s\") is wrong\n",
                 app::WideToAnsi(current).c_str(), app::WideToAnsi(last).c_str(),
                 app::WideToAnsi(range).c_str());
    std::abort();
  }

  const std::wstring prompt = upgrade::UpgradePromptText(current);
  if (prompt.find(L"[" + current + L"]") == std::wstring::npos) {
    std::fprintf(stderr, "the prompt does not name the version\n");
    std::abort();
  }

  CheckInstallers(input, current);
  return 0;
}
