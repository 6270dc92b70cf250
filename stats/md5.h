// MD5 digests (RFC 1321) and the lower-case hexadecimal text of the digest of
// a wide text, as the statistics reports carry them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace stats {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest Md5(std::span<const std::uint8_t> bytes);

// MD5 of the text's narrow form (no terminator), as 32 lower-case
// hexadecimal digits.
std::wstring Md5Hex(const std::wstring& text);

}  // namespace stats
