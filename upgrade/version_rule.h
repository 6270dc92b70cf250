// The upgrade rule: whether the version a version file announces should be
// offered to this client.
#pragma once

#include <cstdint>
#include <string>

namespace upgrade {

// The number a version text stands for: its text with every "." removed,
// read as a number up to its first other character; 0 when unreadable.
std::int32_t VersionNumber(const std::wstring& version);

// True when `range` (comma-separated items, each a whole number or two whole
// numbers joined by "-") admits this client's version; an empty range admits
// every version. Items are read as numbers up to their first other
// character, so "3.0.0.0" reads as 3, an item of three numbers is skipped,
// and "-3000" reads as the pair 0 and 3000.
bool IsVersionInRange(const std::wstring& range);

// True when the announced version `current` (dots removed) is above this
// client's version, above the version last started `last` (dots removed; 0
// when missing or unreadable), and `range` admits this client, tested in
// that order. A `current` that reads as 0 is never offered.
bool ShouldOfferUpgrade(const std::wstring& current, const std::wstring& last,
                        const std::wstring& range);

// The consent message for `version`.
std::wstring UpgradePromptText(const std::wstring& version);

}  // namespace upgrade
