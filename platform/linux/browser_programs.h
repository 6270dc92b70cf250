// The programs that open an address outside the launcher on a Linux
// desktop, looked up on PATH.
#pragma once

namespace platform {

// The system's web browser, as the alternatives system names it.
inline constexpr char kSystemBrowser[] = "x-www-browser";
// The desktop's default handler for addresses and files.
inline constexpr char kDefaultHandler[] = "xdg-open";

}  // namespace platform
