#include "tests/app/support.h"

#include "app/text.h"

namespace apptest {

bool HasShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    if (shape[i] == '#' && !digit) return false;
    if (shape[i] == 'X' && !digit && !(c >= 'A' && c <= 'F')) return false;
    if (shape[i] != '#' && shape[i] != 'X' && shape[i] != c) return false;
  }
  return true;
}

std::wstring W(const std::string& utf8) { return app::AnsiToWide(utf8); }
std::string N(const std::wstring& wide) { return app::WideToAnsi(wide); }

}  // namespace apptest
