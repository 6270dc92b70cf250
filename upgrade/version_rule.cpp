/*
 * Reduces dotted version texts to plain integers and compares them with this client's version to
 * decide on an offer. The comparisons come first, and the range is parsed only when they pass.
 */
#include "upgrade/version_rule.h"

#include "app/settings.h"
#include "app/text.h"

namespace upgrade {

// "1.2.3" becomes "123" and reads as 123.
std::int32_t VersionNumber(const std::wstring& version) {
  return app::ToInt(app::EraseAll(version, L"."));
}

bool IsVersionInRange(const std::wstring& range) {
  if (range.empty()) return true;
  for (const std::wstring& item : app::SplitString(L',', range)) {
    if (item.find(L'-') == std::wstring::npos) {
      if (app::ToInt(item) == app::ClientVersion) return true;
      continue;
    }
    // Both ends are inclusive: "100-200" admits 100 and 200.
    const auto bounds = app::SplitString(L'-', item);
    if (bounds.size() == 2 && app::ToInt(bounds[0]) <= app::ClientVersion &&
        app::ToInt(bounds[1]) >= app::ClientVersion) {
      return true;
    }
  }
  return false;
}

bool ShouldOfferUpgrade(const std::wstring& current, const std::wstring& last,
                        const std::wstring& range) {
  const std::int32_t offered = VersionNumber(current);
  if (offered == 0) return false;
  const std::int32_t lastStarted = VersionNumber(last);
  if (offered <= app::ClientVersion) return false;
  // Equality counts too: once 123 has been recorded as started, 123 is not offered again, but 124
  // still can be.
  if (lastStarted >= offered) return false;
  return IsVersionInRange(range);
}

std::wstring UpgradePromptText(const std::wstring& version) {
  return L"检测到最新版本[" + version + L"]，确认更新！";
}

}  // namespace upgrade
