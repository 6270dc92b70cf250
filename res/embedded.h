// The table of resource files compiled into the executable (generated at
// build time by embed_resources).
#pragma once

#include <cstddef>

namespace res::detail {

struct Blob {
  int id;
  const char* type;  // "PNG", "ICON", "BITMAP".
  int size;          // Pixel size of an icon picture; 0 otherwise.
  const unsigned char* data;
  std::size_t length;
};

extern const Blob kBlobs[];
extern const std::size_t kBlobCount;

}  // namespace res::detail
