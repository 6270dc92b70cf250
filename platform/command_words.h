// The words of a command line that a backend stores for a later start (the
// autostart entry), and what no such line can hold.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether `arg` may stand unquoted in a stored command line on every
// system: not empty, and only ASCII letters, digits and "/_.-=".
bool IsPlainArgument(std::string_view arg);

// Whether `text` holds a line break, which would end a one-line command.
bool HasLineBreak(std::string_view text);

}  // namespace platform
