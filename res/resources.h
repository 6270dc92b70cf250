// Resources compiled into the executable, looked up by numeric id: PNG skin
// pictures, the application icon, strings and menus.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace res {

// Bytes of a resource of the given type ("PNG", "ICON", "BITMAP"), empty if
// absent. For "ICON" the bytes are a PNG picture of the requested size (the
// nearest size available; a tie or size 0 takes the larger picture).
std::span<const std::uint8_t> Find(int id, const char* type, int size = 0);

// The pixel sizes in which an icon exists, smallest first; empty if absent.
std::vector<int> IconSizes(int id);

// String resource by id; empty if absent.
std::wstring LoadString(int id);

// Menu resource by id: its top-level entries (each submenu holds its items).
std::vector<platform::MenuItem> LoadMenu(int id);

}  // namespace res
