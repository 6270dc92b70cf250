#include <windows.h>

#include "platform/windows/names_fence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "platform/win32/text_gdi.h"

namespace platform::win32 {
namespace {

// The faces the skin names, their English names, and the installed
// families that stand in for them where neither is installed: Song is a
// serif style, YaHei a sans.
constexpr wchar_t kSongFace[] = L"宋体";
constexpr wchar_t kYaHeiFace[] = L"微软雅黑";
constexpr std::array<const wchar_t*, 3> kSongFaces = {L"宋体", L"SimSun", L"NSimSun"};
constexpr std::array<const wchar_t*, 2> kYaHeiFaces = {L"微软雅黑", L"Microsoft YaHei"};
constexpr wchar_t kSerifCjk[] = L"Noto Serif CJK SC";
constexpr wchar_t kSansCjk[] = L"Noto Sans CJK SC";
// Em size per pixel of cell height of the two named faces, so a stand-in
// keeps the glyph size they have: Song's cell is one em, YaHei's ascent and
// descent add up to 2703 of its 2048 units per em.
constexpr double kSongEmPerCell = 1.0;
constexpr double kYaHeiEmPerCell = 2048.0 / 2703.0;
constexpr int kDefaultHeight = 12;
constexpr UINT kDrawFlags = DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP;

class GdiFont : public Font {
 public:
  GdiFont(FontRequest request, const LOGFONTW& description, HFONT font)
      : request_(std::move(request)), description_(description), font_(font) {}
  ~GdiFont() override { DeleteObject(font_); }
  GdiFont(const GdiFont&) = delete;
  GdiFont& operator=(const GdiFont&) = delete;

  const FontRequest& Request() const override { return request_; }
  const LOGFONTW& Description() const { return description_; }
  HFONT Handle() const { return font_; }

 private:
  FontRequest request_;
  LOGFONTW description_;
  HFONT font_;
};

// A font selected into a device context for as long as this object lives.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  ~Selected() { SelectObject(dc_, previous_); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

Rect Intersect(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  return r.IsEmpty() ? Rect{} : r;
}

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

class GdiText : public TextRenderer {
 public:
  GdiText() : dc_(CreateCompatibleDC(nullptr)) {
    FontRequest fallback;
    fallback.face = kSongFace;
    fallback.height = kDefaultHeight;
    default_ = MakeFont(fallback);
  }
  ~GdiText() override {
    default_.reset();
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  GdiText(const GdiText&) = delete;
  GdiText& operator=(const GdiText&) = delete;

  std::unique_ptr<Font> CreateFont(const FontRequest& request) override {
    return MakeFont(request);
  }

  Size Measure(const Font* font, const std::wstring& text) override {
    const GdiFont* chosen = Resolve(font);
    if (dc_ == nullptr || chosen == nullptr) return {};
    const Selected selected(dc_, chosen->Handle());
    return MeasureSelected(text);
  }

  void Draw(const PixelView& target, const Rect& clip, const std::wstring& text, const Rect& rect,
            const TextDrawing& drawing) override {
    if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return;
    const GdiFont* font = Resolve(drawing.font);
    if (dc_ == nullptr || font == nullptr) return;
    const int scale = std::max(target.scale, 1);
    Rect visible = Intersect(clip, Rect{0, 0, target.width / scale, target.height / scale});
    if ((drawing.format & DT_NOCLIP) == 0) visible = Intersect(visible, rect);
    if (visible.IsEmpty() || text.empty()) return;
    const Size size = Measure(font, text);
    int x = rect.left;
    if (drawing.format & DT_CENTER) {
      x = rect.left + (rect.Width() - size.cx) / 2;
    } else if (drawing.format & DT_RIGHT) {
      x = rect.right - size.cx;
    }
    int y = rect.top;
    if (drawing.format & DT_VCENTER) {
      y = rect.top + (rect.Height() - size.cy) / 2;
    } else if (drawing.format & DT_BOTTOM) {
      y = rect.bottom - size.cy;
    }
    const Rect device{visible.left * scale, visible.top * scale, visible.right * scale,
                      visible.bottom * scale};
    if (drawing.opaqueBackground) {
      FillBox(target,
              Intersect(device,
                        Rect{x * scale, y * scale, (x + size.cx) * scale, (y + size.cy) * scale}),
              drawing.background);
    }
    const auto coverage = Coverage(*font, scale, text, x * scale - device.left,
                                   y * scale - device.top, device.Width(), device.Height());
    if (coverage.empty()) return;
    Blend(target, device, coverage, drawing);
  }

 private:
  Size MeasureSelected(const std::wstring& text) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc_, &metrics);
    if (text.empty()) return Size{0, metrics.tmHeight};
    RECT box{0, 0, 0, 0};
    DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &box, kDrawFlags | DT_CALCRECT);
    return Size{box.right - box.left, std::max<LONG>(box.bottom - box.top, metrics.tmHeight)};
  }

  // The text drawn white on black into a bitmap of `width` by `height`
  // device pixels, its origin at (x, y); one coverage byte per pixel.
  std::vector<std::uint8_t> Coverage(const GdiFont& font, int scale, const std::wstring& text,
                                     int x, int y, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // Top row first.
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
      if (bitmap != nullptr) DeleteObject(bitmap);
      return {};
    }
    std::memset(bits, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // On a high-density buffer the glyphs are rasterised at its own
    // resolution, so they are sharp rather than enlarged.
    HFONT scaled = nullptr;
    if (scale != 1) {
      LOGFONTW description = font.Description();
      description.lfHeight *= scale;
      scaled = CreateFontIndirectW(&description);
    }
    {
      const Selected selectedBitmap(dc_, bitmap);
      const Selected selectedFont(dc_, scaled != nullptr ? scaled : font.Handle());
      SetBkMode(dc_, TRANSPARENT);
      SetTextColor(dc_, RGB(255, 255, 255));
      RECT box{x, y, x + std::max(width, 1) * 4, y + height * 4};
      DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &box, kDrawFlags | DT_NOCLIP);
      GdiFlush();
    }
    if (scaled != nullptr) DeleteObject(scaled);
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
      const std::uint32_t p = pixels[i];
      coverage[i] =
          static_cast<std::uint8_t>(std::max({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu}));
    }
    DeleteObject(bitmap);
    return coverage;
  }

  static void FillBox(const PixelView& target, const Rect& box, ColorRef color) {
    const std::uint32_t pixel =
        0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
    for (int row = box.top; row < box.bottom; ++row) {
      std::fill(target.Row(row) + box.left, target.Row(row) + box.right, pixel);
    }
  }

  // Over a key pixel a glyph pixel is all text or none, so text on a
  // colour-keyed surface leaves no fringe; elsewhere the premultiplied blend
  // of an opaque colour.
  static void Blend(const PixelView& target, const Rect& device,
                    const std::vector<std::uint8_t>& coverage, const TextDrawing& drawing) {
    const std::uint32_t r = drawing.color & 0xFF;
    const std::uint32_t g = (drawing.color >> 8) & 0xFF;
    const std::uint32_t b = (drawing.color >> 16) & 0xFF;
    const std::uint32_t textPixel = 0xFF000000u | (r << 16) | (g << 8) | b;
    std::optional<std::uint32_t> keyPixel;
    if (drawing.colorKey) {
      const ColorRef key = *drawing.colorKey;
      keyPixel = ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu);
    }
    for (int row = 0; row < device.Height(); ++row) {
      const std::uint8_t* cover =
          coverage.data() + static_cast<std::ptrdiff_t>(row) * device.Width();
      std::uint32_t* out = target.Row(device.top + row) + device.left;
      for (int col = 0; col < device.Width(); ++col) {
        const std::uint32_t a = cover[col];
        if (a == 0) continue;
        std::uint32_t& pixel = out[col];
        if (keyPixel && (pixel & 0x00FFFFFFu) == *keyPixel) {
          if (a >= 128) pixel = textPixel;
          continue;
        }
        const std::uint32_t keep = 255 - a;
        const auto mix = [&](int shift, std::uint32_t ink) {
          const std::uint32_t dest = (pixel >> shift) & 0xFF;
          return ((ink * a + dest * keep + 127) / 255) << shift;
        };
        pixel = mix(24, 255) | mix(16, r) | mix(8, g) | mix(0, b);
      }
    }
  }

  const GdiFont* Resolve(const Font* font) const {
    const auto* gdi = dynamic_cast<const GdiFont*>(font);
    return gdi != nullptr ? gdi : static_cast<const GdiFont*>(default_.get());
  }

  bool IsInstalled(const std::wstring& face) {
    const auto known = installed_.find(face);
    if (known != installed_.end()) return known->second;
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    const std::size_t length = std::min(face.size(), std::size(query.lfFaceName) - 1);
    std::copy_n(face.begin(), length, query.lfFaceName);
    bool found = false;
    if (dc_ != nullptr && length == face.size()) {
      EnumFontFamiliesExW(dc_, &query, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
    }
    installed_.emplace(face, found);
    return found;
  }

  // The face to ask GDI for and the em size per pixel of cell height when a
  // stand-in must keep a named face's glyph size (0: the face's own cell).
  std::pair<std::wstring, double> ChooseFace(const std::wstring& face) {
    const bool song = face == kSongFace;
    const bool yahei = face == kYaHeiFace;
    if (song || yahei) {
      const auto names = song ? std::vector<const wchar_t*>(kSongFaces.begin(), kSongFaces.end())
                              : std::vector<const wchar_t*>(kYaHeiFaces.begin(), kYaHeiFaces.end());
      for (const wchar_t* name : names) {
        if (IsInstalled(name)) return {name, 0.0};
      }
      const wchar_t* standIn = song ? kSerifCjk : kSansCjk;
      if (IsInstalled(standIn)) return {standIn, song ? kSongEmPerCell : kYaHeiEmPerCell};
      return {face, 0.0};
    }
    if (!face.empty() && IsInstalled(face)) return {face, 0.0};
    if (IsInstalled(kSansCjk)) return {kSansCjk, 0.0};
    return {face, 0.0};
  }

  std::unique_ptr<Font> MakeFont(const FontRequest& request) {
    const int height = std::clamp(request.height, 1, 1000);
    const auto [face, emPerCell] = ChooseFace(request.face);
    LOGFONTW description{};
    // A positive height is the cell (ascent + descent); a negative one the em.
    description.lfHeight =
        emPerCell > 0 ? -std::max(1, static_cast<int>(std::lround(height * emPerCell))) : height;
    description.lfWeight = request.weight > 0 ? std::clamp(request.weight, 100, 1000) : FW_NORMAL;
    description.lfUnderline = request.underline ? TRUE : FALSE;
    // The face is asked for by name whatever its character sets.
    description.lfCharSet = DEFAULT_CHARSET;
    // Grey levels, never the coloured edges of sub-pixel smoothing, so the
    // coverage is the same in every channel.
    description.lfQuality = ANTIALIASED_QUALITY;
    description.lfPitchAndFamily = FF_SWISS;
    if (face.size() >= std::size(description.lfFaceName) || face.find(L'\0') != face.npos) {
      return nullptr;
    }
    std::copy(face.begin(), face.end(), description.lfFaceName);
    HFONT font = CreateFontIndirectW(&description);
    if (font == nullptr) return nullptr;
    return std::make_unique<GdiFont>(request, description, font);
  }

  HDC dc_;
  std::unique_ptr<Font> default_;
  std::map<std::wstring, bool> installed_;
};

}  // namespace

std::unique_ptr<TextRenderer> CreateGdiText() { return std::make_unique<GdiText>(); }

std::wstring ChosenFace(const Font& font) {
  const auto* gdi = dynamic_cast<const GdiFont*>(&font);
  if (gdi == nullptr) return {};
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return {};
  std::array<wchar_t, LF_FACESIZE> face{};
  {
    const Selected selected(dc, gdi->Handle());
    GetTextFaceW(dc, static_cast<int>(face.size()), face.data());
  }
  DeleteDC(dc);
  return face.data();
}

}  // namespace platform::win32
