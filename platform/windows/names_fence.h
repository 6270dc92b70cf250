// The fence between <windows.h> and the platform interfaces. <windows.h>
// defines, as macros, names that the platform interfaces declare in their
// own namespace: the classic message, style and flag constants, and the
// operations whose names stand for a character-set variant (CreateWindow for
// CreateWindowW). A Windows backend source includes every Windows header
// first, then this file, then the platform headers; from here on those names
// mean the platform's, and the backend calls the Win32 functions by their
// explicit names (CreateWindowExW, MessageBoxW, SendMessageW).
//
// A name the platform headers gain that <windows.h> also defines belongs
// here; the mingw-w64 compile test of the platform headers fails until it is.
#pragma once

#if !defined(_WINDOWS_)
#error "Include <windows.h> before the fence; a later <windows.h> would bring the macros back."
#endif

// Window messages and their parameters.
#undef WM_CREATE
#undef WM_DESTROY
#undef WM_MOVE
#undef WM_SIZE
#undef WM_ACTIVATE
#undef WM_SETFOCUS
#undef WM_KILLFOCUS
#undef WM_PAINT
#undef WM_CLOSE
#undef WM_QUIT
#undef WM_ERASEBKGND
#undef WM_SHOWWINDOW
#undef WM_KEYFIRST
#undef WM_KEYDOWN
#undef WM_KEYUP
#undef WM_CHAR
#undef WM_KEYLAST
#undef WM_COMMAND
#undef WM_SYSCOMMAND
#undef WM_TIMER
#undef WM_MOUSEFIRST
#undef WM_MOUSEMOVE
#undef WM_LBUTTONDOWN
#undef WM_LBUTTONUP
#undef WM_LBUTTONDBLCLK
#undef WM_RBUTTONDOWN
#undef WM_RBUTTONUP
#undef WM_RBUTTONDBLCLK
#undef WM_MOUSEWHEEL
#undef WM_MOUSELAST
#undef WM_MOUSEHOVER
#undef WM_MOUSELEAVE
#undef WM_USER
#undef MK_LBUTTON
#undef MK_RBUTTON
#undef MK_SHIFT
#undef MK_CONTROL
#undef WA_INACTIVE
#undef WA_ACTIVE
#undef SIZE_RESTORED
#undef SIZE_MINIMIZED
#undef SIZE_MAXIMIZED
#undef SC_SIZE
#undef SC_MOVE
#undef SC_MINIMIZE
#undef SC_MAXIMIZE
#undef SC_CLOSE
#undef SC_RESTORE
#undef WMSZ_LEFT
#undef WMSZ_RIGHT
#undef WMSZ_TOP
#undef WMSZ_TOPLEFT
#undef WMSZ_TOPRIGHT
#undef WMSZ_BOTTOM
#undef WMSZ_BOTTOMLEFT
#undef WMSZ_BOTTOMRIGHT

// Window styles, style slots, show commands, placement and mouse tracking.
#undef WS_OVERLAPPED
#undef WS_POPUP
#undef WS_CHILD
#undef WS_MINIMIZE
#undef WS_VISIBLE
#undef WS_CLIPCHILDREN
#undef WS_MAXIMIZE
#undef WS_CAPTION
#undef WS_SYSMENU
#undef WS_THICKFRAME
#undef WS_MINIMIZEBOX
#undef WS_MAXIMIZEBOX
#undef WS_EX_DLGMODALFRAME
#undef WS_EX_TOPMOST
#undef WS_EX_TOOLWINDOW
#undef WS_EX_WINDOWEDGE
#undef WS_EX_APPWINDOW
#undef WS_EX_LAYERED
#undef GWL_STYLE
#undef GWL_EXSTYLE
#undef SW_HIDE
#undef SW_SHOWNORMAL
#undef SW_SHOWMINIMIZED
#undef SW_MAXIMIZE
#undef SW_SHOWNOACTIVATE
#undef SW_SHOW
#undef SW_MINIMIZE
#undef SW_SHOWNA
#undef SW_RESTORE
#undef SWP_NOSIZE
#undef SWP_NOMOVE
#undef SWP_NOZORDER
#undef SWP_NOREDRAW
#undef SWP_NOACTIVATE
#undef SWP_SHOWWINDOW
#undef SWP_HIDEWINDOW
#undef TME_HOVER
#undef TME_LEAVE
#undef TME_CANCEL

// Message boxes, their results and popup menus.
#undef MB_OK
#undef MB_OKCANCEL
#undef MB_YESNO
#undef MB_ICONQUESTION
#undef MB_ICONWARNING
#undef MB_ICONINFORMATION
#undef MB_DEFBUTTON2
#undef IDOK
#undef IDCANCEL
#undef IDYES
#undef IDNO
#undef TPM_RIGHTBUTTON
#undef TPM_RETURNCMD

// Text drawing flags and font weights.
#undef DT_LEFT
#undef DT_CENTER
#undef DT_RIGHT
#undef DT_VCENTER
#undef DT_BOTTOM
#undef DT_SINGLELINE
#undef DT_NOCLIP
#undef DT_CALCRECT
#undef FW_DONTCARE
#undef FW_NORMAL
#undef FW_BOLD

// Operations named like a character-set switch.
#undef CreateFont
#undef CreateWindow
#undef DefWindowProc
#undef GetWindowText
#undef MessageBox
#undef OpenDesktop
#undef PostMessage
#undef RegisterClass
#undef SendMessage
#undef SetWindowText
