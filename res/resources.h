// Resources compiled into the executable, looked up by numeric id: PNG skin
// pictures, the application icon, strings and menus.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace res {

// Bytes of a resource of the given type ("PNG", "ICON"), empty if absent.
// For "ICON" the bytes are a PNG picture of the requested size (the nearest
// size available).
std::span<const std::uint8_t> Find(int id, const char* type, int size = 0);

// String resource by id; empty if absent.
std::wstring LoadString(int id);

// Menu resource by id: its top-level entries (each submenu holds its items).
std::vector<platform::MenuItem> LoadMenu(int id);

}  // namespace res
