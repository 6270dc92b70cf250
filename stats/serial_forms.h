// The text forms of a disk serial number. Every form drops spaces wherever
// they stand; the result is cut to 63 characters.
#pragma once

#include <string>
#include <string_view>

#include "platform/machine_info.h"

namespace stats {

inline constexpr std::size_t kMaxSerialLength = 63;

// Identify block: the serial field is words 10 to 19 (bytes 20 to 39, each
// word low byte first in the block); each word gives its high byte, then
// its low byte. A block too short for the field gives empty text.
std::wstring IdentifySerialText(std::string_view identifyBlock);

// Hexadecimal form: groups of four characters "abcd" give the byte "cd",
// then the byte "ab" (either letter case; any other character counts as the
// digit 0). Zero bytes are dropped as well as spaces; a trailing group of
// fewer than four characters is ignored.
std::wstring HexSerialText(std::string_view text);

// Media form: every fourth byte from the first, up to a zero byte.
std::wstring MediaSerialText(std::string_view data);

// Plain text as the system reports it, up to a zero byte.
std::wstring PlainSerialText(std::string_view text);

// The text form of a serial according to its layout.
std::wstring SerialText(const platform::DiskSerialData& serial);

}  // namespace stats
