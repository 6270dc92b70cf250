// The launcher's own window messages. The values are fixed: installers,
// tests and older builds post them by number.
#pragma once

#include <cstdint>

#include "platform/messages.h"

inline constexpr std::uint32_t WM_OPEN_GAME = platform::WM_USER + 200;          // 1224
inline constexpr std::uint32_t WM_CLOSE_LOGIN = platform::WM_USER + 201;        // 1225
inline constexpr std::uint32_t WM_TRAY_NOTIFY = platform::WM_USER + 204;        // 1228
inline constexpr std::uint32_t WM_ASK_EXIT = platform::WM_USER + 206;           // 1230
inline constexpr std::uint32_t WM_OPEN_SOCIAL_LOGIN = platform::WM_USER + 207;  // 1231
inline constexpr std::uint32_t WM_CACHE_CLEARED = platform::WM_USER + 210;      // 1234

// Posted by the installer download's progress to the login window: wParam is
// the percentage, 0xFFFF when the download is over.
inline constexpr std::uint32_t WM_INSTALLER_PROGRESS = platform::WM_USER + 211;  // 1235
