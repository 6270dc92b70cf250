/*
 * Tests bytes against explicit ASCII ranges, so the locale has no influence and UTF-8 letters
 * beyond ASCII are not plain.
 */
#include "platform/command_words.h"

#include <algorithm>

namespace platform {

bool IsPlainArgument(std::string_view arg) {
  // all_of is true for an empty range, hence the separate test for emptiness.
  return !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '_' || c == '.' || c == '-' || c == '=';
  });
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

}  // namespace platform
