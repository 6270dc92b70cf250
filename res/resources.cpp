#include "res/resources.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "res/embedded.h"

namespace res {
namespace {

std::span<const detail::Blob> Blobs() { return {detail::kBlobs, detail::kBlobCount}; }

// Type names compare without regard to ASCII case, as resource type names
// always have.
bool IsType(const detail::Blob& blob, const char* type) {
  const auto upper = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  const char* a = blob.type;
  for (; *a != '\0' && *type != '\0'; ++a, ++type) {
    if (upper(*a) != upper(*type)) return false;
  }
  return *a == *type;
}

// The launcher's string table.
struct StringEntry {
  int id;
  const wchar_t* text;
};
constexpr StringEntry kStrings[] = {
    {103, L"OrloTarnvale"},  // Title of every form window.
    {109, L"ZentoFerrel"},   // Window class of every form window.
};

platform::MenuItem Command(std::uint32_t id, const wchar_t* text) {
  platform::MenuItem item;
  item.id = id;
  item.text = text;
  return item;
}

platform::MenuItem Submenu(const wchar_t* text, std::vector<platform::MenuItem> items) {
  platform::MenuItem submenu;
  submenu.text = text;
  submenu.children = std::move(items);
  return submenu;
}

}  // namespace

std::span<const std::uint8_t> Find(int id, const char* type, int size) {
  if (type == nullptr) return {};
  const detail::Blob* best = nullptr;
  for (const auto& blob : Blobs()) {
    if (blob.id != id || !IsType(blob, type)) continue;
    if (best == nullptr) {
      best = &blob;
      continue;
    }
    // Only icons come in several sizes: keep the one nearest the request,
    // the larger on a tie, the largest for size 0 (scaling down looks better
    // than scaling up).
    const auto distance = [size](const detail::Blob& b) {
      return size <= 0 ? INT_MAX - b.size : std::abs(b.size - size);
    };
    const int d = distance(blob);
    const int bestDistance = distance(*best);
    if (d < bestDistance || (d == bestDistance && blob.size > best->size)) best = &blob;
  }
  if (best == nullptr) return {};
  return {best->data, best->length};
}

std::vector<int> IconSizes(int id) {
  std::vector<int> sizes;
  for (const auto& blob : Blobs()) {
    if (blob.id == id && IsType(blob, "ICON")) sizes.push_back(blob.size);
  }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

std::wstring LoadString(int id) {
  for (const auto& entry : kStrings) {
    if (entry.id == id) return entry.text;
  }
  return {};
}

std::vector<platform::MenuItem> LoadMenu(int id) {
  switch (id) {
    case 149:  // Settings menu of the game window.
      return {Submenu(L"设置", {Command(32774, L"刷新"), Command(32778, L"清理缓存"),
                                Command(32776, L"开机启动")})};
    case 156:  // Tray menu of the game window; the submenu's title is never shown.
      return {Submenu(L"Tarnvale", {Command(32781, L"打开"), Command(32782, L"退出")})};
    default:
      return {};
  }
}

}  // namespace res
