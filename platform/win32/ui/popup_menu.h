// The native popup menu of a list of menu items.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/windows/names_fence.h"

#include "platform/window_system.h"

namespace platform::win32 {

// A popup menu holding `items` (submenus included), destroyed with the
// object. Menu texts keep their "&" access-key marks, which Win32 reads the
// same way.
class PopupMenu {
 public:
  explicit PopupMenu(const std::vector<MenuItem>& items);
  ~PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  HMENU Handle() const { return menu_; }

 private:
  HMENU menu_ = nullptr;
};

}  // namespace platform::win32
