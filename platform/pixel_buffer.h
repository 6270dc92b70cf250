// A window's back buffer: zero-filled pixels taken with calloc, so a large
// buffer (fresh pages from the system) costs memory only where it is painted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform {

class PixelBuffer {
 public:
  PixelBuffer() = default;
  // Empty when the memory cannot be had.
  explicit PixelBuffer(std::size_t count)
      : pixels_(static_cast<std::uint32_t*>(std::calloc(count, sizeof(std::uint32_t)))),
        size_(pixels_ ? count : 0) {}

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::uint32_t* data() { return pixels_.get(); }
  const std::uint32_t* data() const { return pixels_.get(); }

 private:
  struct Free {
    void operator()(std::uint32_t* pixels) const { std::free(pixels); }
  };
  std::unique_ptr<std::uint32_t, Free> pixels_;
  std::size_t size_ = 0;
};

}  // namespace platform
