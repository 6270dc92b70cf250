// Random bytes from the operating system's generator, fit for identifiers
// that must not repeat or be guessed.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Fills `bytes` whole; false when the generator could not deliver them all.
bool FillRandom(std::span<std::uint8_t> bytes);

}  // namespace platform
