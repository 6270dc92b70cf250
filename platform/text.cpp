#include "platform/text.h"

#include <cstdlib>

namespace platform {
namespace {
TextRenderer* g_text = nullptr;
}  // namespace

TextRenderer& Text() {
  // Drawing text before a renderer is installed is a programming error.
  if (g_text == nullptr) std::abort();
  return *g_text;
}

void SetText(TextRenderer* renderer) { g_text = renderer; }

}  // namespace platform
