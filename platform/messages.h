// Message numbers, styles and flags of the window layer. The values are the
// classic desktop ones, so stored data, tests and a later Windows backend
// agree on them.
#pragma once

#include <cstdint>

namespace platform {

// Window messages.
inline constexpr std::uint32_t WM_CREATE = 0x0001;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_MOVE = 0x0003;
inline constexpr std::uint32_t WM_SIZE = 0x0005;
inline constexpr std::uint32_t WM_ACTIVATE = 0x0006;
inline constexpr std::uint32_t WM_SETFOCUS = 0x0007;
inline constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr std::uint32_t WM_PAINT = 0x000F;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
// In the classic protocol this ends the message loop and is not meant for a window procedure,
// unlike WM_DESTROY, which tells one window that it is going away.
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr std::uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr std::uint32_t WM_KEYFIRST = 0x0100;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
// Inclusive end of the keyboard range: a test from WM_KEYFIRST to WM_KEYLAST takes in WM_KEYDOWN,
// WM_KEYUP and WM_CHAR (0x0100 to 0x0102).
inline constexpr std::uint32_t WM_KEYLAST = 0x0109;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_MOUSEFIRST = 0x0200;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
// Classic desktops send this in place of the second WM_LBUTTONDOWN, so a double click arrives as
// down, up, double click, up. Code that acts on presses has to handle both numbers.
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
// Inclusive end of the mouse range, which covers the moves, buttons and wheel above. WM_MOUSEHOVER
// and WM_MOUSELEAVE lie outside it, so a range test has to name them separately.
inline constexpr std::uint32_t WM_MOUSELAST = 0x020E;
inline constexpr std::uint32_t WM_MOUSEHOVER = 0x02A1;
inline constexpr std::uint32_t WM_MOUSELEAVE = 0x02A3;
inline constexpr std::uint32_t WM_FORWARDMSG = 0x037F;
// Numbers from here upwards are for an application's own messages; the system messages above all
// stay below it.
inline constexpr std::uint32_t WM_USER = 0x0400;

// Key-state flags carried in a mouse message's wParam.
inline constexpr std::uint32_t MK_LBUTTON = 0x0001;
inline constexpr std::uint32_t MK_RBUTTON = 0x0002;
inline constexpr std::uint32_t MK_SHIFT = 0x0004;
// Each flag is a separate bit, so they combine: the left button held with Control gives 0x0009.
inline constexpr std::uint32_t MK_CONTROL = 0x0008;

// WM_ACTIVATE low word.
inline constexpr std::uint32_t WA_INACTIVE = 0;
inline constexpr std::uint32_t WA_ACTIVE = 1;

// WM_SIZE wParam.
inline constexpr std::uint32_t SIZE_RESTORED = 0;
inline constexpr std::uint32_t SIZE_MINIMIZED = 1;
inline constexpr std::uint32_t SIZE_MAXIMIZED = 2;

// WM_SYSCOMMAND commands. SC_SIZE + edge sizes from that edge; SC_MOVE + 1
// or + 2 starts the move loop under the pointer.
inline constexpr std::uint32_t SC_SIZE = 0xF000;
// The low four bits of a command carry the edge or the move variant, so mask with 0xFFF0 before
// comparing: SC_MOVE + 2 is 0xF012 and masks back to 0xF010.
inline constexpr std::uint32_t SC_MOVE = 0xF010;
inline constexpr std::uint32_t SC_MINIMIZE = 0xF020;
inline constexpr std::uint32_t SC_MAXIMIZE = 0xF030;
inline constexpr std::uint32_t SC_CLOSE = 0xF060;
inline constexpr std::uint32_t SC_RESTORE = 0xF120;

// Sizing edges.
inline constexpr std::uint32_t WMSZ_LEFT = 1;
inline constexpr std::uint32_t WMSZ_RIGHT = 2;
inline constexpr std::uint32_t WMSZ_TOP = 3;
// A corner is the sum of its two edges: top 3 + left 1 = 4, and bottom 6 + right 2 = 8 further
// down. Added to SC_SIZE, the bottom right corner gives 0xF008.
inline constexpr std::uint32_t WMSZ_TOPLEFT = 4;
inline constexpr std::uint32_t WMSZ_TOPRIGHT = 5;
inline constexpr std::uint32_t WMSZ_BOTTOM = 6;
inline constexpr std::uint32_t WMSZ_BOTTOMLEFT = 7;
inline constexpr std::uint32_t WMSZ_BOTTOMRIGHT = 8;

// Window styles.
inline constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr std::uint32_t WS_POPUP = 0x80000000;
inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr std::uint32_t WS_MAXIMIZE = 0x01000000;
// Two bits, 0x00800000 and 0x00400000, so a window has a caption only when (style & WS_CAPTION) ==
// WS_CAPTION; a plain non-zero test also accepts a style with just one of them.
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;

// Extended window styles.
inline constexpr std::uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr std::uint32_t WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;
inline constexpr std::uint32_t WS_EX_LAYERED = 0x00080000;

// Style slots for GetStyle/SetStyle.
inline constexpr int GWL_STYLE = -16;
// The slots are negative, so they have to stay signed and cannot serve as array indexes.
inline constexpr int GWL_EXSTYLE = -20;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos flags and insert-after values.
inline constexpr std::uint32_t SWP_NOSIZE = 0x0001;
inline constexpr std::uint32_t SWP_NOMOVE = 0x0002;
// The SWP_NO flags switch parts of the call off, so a call without them moves, sizes and restacks
// at once. Only restacking without activation takes SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE,
// which is 0x0013.
inline constexpr std::uint32_t SWP_NOZORDER = 0x0004;
inline constexpr std::uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr std::uint32_t SWP_HIDEWINDOW = 0x0080;

// Unlike the constants around it, these do not carry the Windows values: Top is 1 here, while
// HWND_TOP is 0 there. A Windows backend has to map them one by one rather than cast.
enum class InsertAfter { None, Top, Bottom, TopMost, NoTopMost };

// Mouse tracking flags.
inline constexpr std::uint32_t TME_HOVER = 0x00000001;
inline constexpr std::uint32_t TME_LEAVE = 0x00000002;
// A modifier joined to the kind of tracking to be stopped: with TME_LEAVE it makes 0x80000002.
inline constexpr std::uint32_t TME_CANCEL = 0x80000000;

// Message box flags and results.
inline constexpr std::uint32_t MB_OK = 0x00000000;
inline constexpr std::uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr std::uint32_t MB_YESNO = 0x00000004;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x00000020;
// The icons are values of one field (mask 0xF0), not separate bits: 0x30 contains the question
// icon's 0x20, so compare the masked field instead of testing a bit.
inline constexpr std::uint32_t MB_ICONWARNING = 0x00000030;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x00000040;
// Sits in a field of its own above the buttons and the icon, so one value can hold all three:
// MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x0124.
inline constexpr std::uint32_t MB_DEFBUTTON2 = 0x00000100;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Popup menu flags.
inline constexpr std::uint32_t TPM_RIGHTBUTTON = 0x0002;
// With this flag the classic menu call returns the chosen command's id itself, with 0 for no
// choice, so a menu item should not use 0 as its id.
inline constexpr std::uint32_t TPM_RETURNCMD = 0x0100;

// Tray protocol: the callback message carries the icon id in wParam and the
// mouse message (WM_LBUTTONUP, WM_RBUTTONUP, ...) in lParam.

}  // namespace platform
