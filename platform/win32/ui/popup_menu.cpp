/*
 * Builds a native menu tree from a list of items by recursion, and destroys the whole tree through
 * its root handle.
 */
#include "platform/win32/ui/popup_menu.h"

namespace platform::win32 {
namespace {

void Fill(HMENU menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    // An item with no id, text or children stands for a separator line.
    if (item.id == 0 && item.text.empty() && item.children.empty()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING;
    if (item.checked) flags |= MF_CHECKED;
    if (!item.enabled) flags |= MF_GRAYED;
    UINT_PTR id = item.id;
    if (!item.children.empty()) {
      HMENU submenu = CreatePopupMenu();
      // Without a submenu handle the item is left out, and its children with it.
      if (submenu == nullptr) continue;
      Fill(submenu, item.children);
      flags |= MF_POPUP;
      // The parent menu owns the submenu from here and destroys it with itself.
      id = reinterpret_cast<UINT_PTR>(submenu);
    }
    AppendMenuW(menu, flags, id, item.text.c_str());
  }
}

}  // namespace

PopupMenu::PopupMenu(const std::vector<MenuItem>& items) : menu_(CreatePopupMenu()) {
  if (menu_ != nullptr) Fill(menu_, items);
}

PopupMenu::~PopupMenu() {
  if (menu_ != nullptr) DestroyMenu(menu_);
}

}  // namespace platform::win32
