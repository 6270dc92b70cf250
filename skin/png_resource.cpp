#include "res/resources.h"
#include "skin/image.h"

namespace skin {

bool LoadPngResource(CImage& image, int id) {
  image.Destroy();
  const auto bytes = res::Find(id, "PNG");
  if (bytes.empty()) {
    // A plain bitmap is drawn with the colour key, never blended.
    const auto bitmap = res::Find(id, "BITMAP");
    if (!bitmap.empty()) image.LoadBmp(bitmap);
    return false;
  }
  // A picture that fails to decode stays empty, but it still came from a
  // PNG resource, so the caller keeps blending it.
  if (image.LoadPng(bytes)) PremultiplyAlpha(image, platform::Rect{});
  return true;
}

}  // namespace skin
