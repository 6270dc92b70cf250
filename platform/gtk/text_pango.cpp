/*
 * Measures and draws text with Pango and cairo on pixel buffers the caller owns. A font request
 * becomes a family list and an em size, kept as a Pango description inside the returned font.
 * Measure and Draw both load font and text into one shared layout through Prepare, so their calls
 * must not overlap. Draw places the text by its measured size and lets cairo paint it, or, when a
 * colour key is set, renders a coverage mask and blends that by hand. Drawing at a higher scale
 * changes the shared context, which is set back afterwards so that later measuring stays in
 * logical pixels.
 */
#include "platform/gtk/text_pango.h"

#include "platform/gtk/utf8.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace platform::gtk {
namespace {

// The faces the skin names, and the installed families that render them
// where fontconfig knows no alias: Song is a serif style, YaHei a sans.
constexpr wchar_t kSongFace[] = L"宋体";
constexpr wchar_t kYaHeiFace[] = L"微软雅黑";
constexpr char kSerifCjk[] = "Noto Serif CJK SC";
constexpr char kSansCjk[] = "Noto Sans CJK SC";
// Em size per pixel of cell height of the two named faces, so their glyphs
// keep the size they have in those faces: Song's cell is one em, YaHei's
// ascent and descent add up to 2703 of its 2048 units per em.
constexpr double kSongEmPerCell = 1.0;
constexpr double kYaHeiEmPerCell = 2048.0 / 2703.0;
// The font used when none was chosen.
constexpr int kDefaultHeight = 12;

// Pairs the request as it was made with the description derived from it. The font owns the
// description and frees it, which is why it cannot be copied.
class PangoTextFont : public Font {
 public:
  PangoTextFont(FontRequest request, PangoFontDescription* description)
      : m_request(std::move(request)), m_description(description) {}
  ~PangoTextFont() override { pango_font_description_free(m_description); }
  PangoTextFont(const PangoTextFont&) = delete;
  PangoTextFont& operator=(const PangoTextFont&) = delete;

  const FontRequest& Request() const override { return m_request; }
  const PangoFontDescription* Description() const { return m_description; }

 private:
  FontRequest m_request;
  PangoFontDescription* m_description;
};

class PangoText : public TextRenderer {
 public:
  PangoText()
      : m_context(pango_font_map_create_context(pango_cairo_font_map_get_default())),
        m_layout(pango_layout_new(m_context)) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Metrics are rounded to whole pixels, which suits the integer sizes that Measure returns and
    // Draw positions with.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(m_context, options);
    cairo_font_options_destroy(options);
    // Line breaks in the text do not start a new line; the text stays one paragraph.
    pango_layout_set_single_paragraph_mode(m_layout, TRUE);
    FontRequest fallback;
    fallback.face = kSongFace;
    fallback.height = kDefaultHeight;
    m_default = MakeFont(fallback);
  }
  ~PangoText() override {
    m_default.reset();
    g_object_unref(m_layout);
    g_object_unref(m_context);
  }
  PangoText(const PangoText&) = delete;
  PangoText& operator=(const PangoText&) = delete;

  std::unique_ptr<Font> CreateFont(const FontRequest& request) override {
    return MakeFont(request);
  }

  Size Measure(const Font* font, const std::wstring& text) override {
    Prepare(font, text);
    int width = 0;
    int height = 0;
    // The size is in logical pixels, whatever the scale of the buffer drawn to last, because Draw
    // puts the context back. Empty text still has the height of a line.
    pango_layout_get_pixel_size(m_layout, &width, &height);
    return Size{width, height};
  }

  void Draw(const PixelView& target, const Rect& clip, const std::wstring& text, const Rect& rect,
            const TextDrawing& drawing) override {
    if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return;
    const int scale = std::max(target.scale, 1);
    // The buffer's size is in device pixels while clip and rect are logical: a buffer 400 wide at
    // scale 2 covers 200 logical pixels.
    Rect visible = Intersect(clip, Rect{0, 0, target.width / scale, target.height / scale});
    if ((drawing.format & DT_NOCLIP) == 0) visible = Intersect(visible, rect);
    if (visible.IsEmpty() || text.empty()) return;
    Prepare(drawing.font, text);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(m_layout, &width, &height);
    int x = rect.left;
    if (drawing.format & DT_CENTER) {
      // Text wider than the rectangle sticks out equally on both sides: a width of 140 in a
      // rectangle of 100 starts 20 to the left of it. DT_NOCLIP decides whether those ends show.
      x = rect.left + (rect.Width() - width) / 2;
    } else if (drawing.format & DT_RIGHT) {
      x = rect.right - width;
    }
    int y = rect.top;
    if (drawing.format & DT_VCENTER) {
      y = rect.top + (rect.Height() - height) / 2;
    } else if (drawing.format & DT_BOTTOM) {
      y = rect.bottom - height;
    }
    // The surface wraps the caller's memory, so drawing lands there directly. The target's stride
    // counts pixels, cairo's counts bytes.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(target.pixels), CAIRO_FORMAT_ARGB32, target.width,
        target.height, target.stride * 4);
    cairo_t* cr = cairo_create(surface);
    // Pango lays the text out at the target's own resolution, so text on a
    // high-density buffer is drawn sharp, not enlarged.
    if (scale != 1) cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, visible.left, visible.top, visible.Width(), visible.Height());
    cairo_clip(cr);
    if (drawing.opaqueBackground) {
      // The background covers only the measured box of the text, not the whole rectangle, and is
      // cut to the visible part by the clip set above.
      SetColor(cr, drawing.background);
      cairo_rectangle(cr, x, y, width, height);
      cairo_fill(cr);
    }
    if (drawing.colorKey) {
      // The background fill has to reach the buffer before DrawOverKey reads and writes the same
      // pixels without cairo, so the surface is finished first.
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
      DrawOverKey(target, visible, x, y, drawing);
      return;
    }
    SetColor(cr, drawing.color);
    cairo_move_to(cr, x, y);
    // Copies the scale of the cairo context into the Pango context; the layout must then be told,
    // or it would keep glyph positions computed for the old resolution.
    pango_cairo_update_context(cr, m_context);
    pango_layout_context_changed(m_layout);
    pango_cairo_show_layout(cr, m_layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (scale != 1) ResetResolution();
  }

 private:
  // Renders the prepared layout's coverage into a mask and blends it in by
  // hand: over a key pixel a glyph pixel is all text or none, elsewhere the
  // usual premultiplied blend.
  void DrawOverKey(const PixelView& target, const Rect& logicalVisible, int x, int y,
                   const TextDrawing& drawing) {
    // The mask and the loops below work in device pixels, while the position and the clip arrive
    // in logical ones.
    const int scale = std::max(target.scale, 1);
    const Rect visible{logicalVisible.left * scale, logicalVisible.top * scale,
                       logicalVisible.right * scale, logicalVisible.bottom * scale};
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, visible.Width(), visible.Height());
    cairo_t* cr = cairo_create(mask);
    if (scale != 1) cairo_scale(cr, scale, scale);
    // The mask's origin is the corner of the visible part, so text starting at 4 with the visible
    // part at 10 begins at -6 and loses its first 6 pixels.
    cairo_move_to(cr, x - logicalVisible.left, y - logicalVisible.top);
    pango_cairo_update_context(cr, m_context);
    pango_layout_context_changed(m_layout);
    pango_cairo_show_layout(cr, m_layout);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    if (scale != 1) ResetResolution();
    const unsigned char* coverage = cairo_image_surface_get_data(mask);
    const int maskStride = cairo_image_surface_get_stride(mask);
    const ColorRef key = *drawing.colorKey;
    const std::uint32_t keyPixel = ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu);
    const std::uint32_t r = drawing.color & 0xFF;
    const std::uint32_t g = (drawing.color >> 8) & 0xFF;
    const std::uint32_t b = (drawing.color >> 16) & 0xFF;
    const std::uint32_t textPixel = 0xFF000000u | (r << 16) | (g << 8) | b;
    for (int row = 0; row < visible.Height(); ++row) {
      const unsigned char* cover = coverage + static_cast<std::ptrdiff_t>(row) * maskStride;
      std::uint32_t* out = target.Row(visible.top + row) + visible.left;
      for (int col = 0; col < visible.Width(); ++col) {
        const std::uint32_t a = cover[col];
        if (a == 0) continue;
        std::uint32_t& pixel = out[col];
        // Alpha is left out of the comparison, so a key pixel is recognised whatever its top byte
        // holds.
        if ((pixel & 0x00FFFFFFu) == keyPixel) {
          // A blend with the key would give a colour that no longer matches it and would show as a
          // fringe. From half coverage up the pixel becomes solid text, below that it stays key.
          if (a >= 128) pixel = textPixel;
          continue;
        }
        const std::uint32_t keep = 255 - a;
        const auto mix = [&](int shift, std::uint32_t ink) {
          const std::uint32_t dest = (pixel >> shift) & 0xFF;
          // Adding 127 rounds to nearest: ink 200 over 100 at coverage 128 gives (25600 + 12700 +
          // 127) / 255 = 150.
          return ((ink * a + dest * keep + 127) / 255) << shift;
        };
        // Alpha is mixed as an ink of 255, so an opaque pixel stays opaque and a clear one takes
        // the coverage as its alpha.
        pixel = mix(24, 255) | mix(16, r) | mix(8, g) | mix(0, b);
      }
    }
    cairo_surface_destroy(mask);
  }

  // Back to logical pixels after drawing at a higher scale, so measuring
  // and later drawing at scale 1 lay text out as before.
  void ResetResolution() {
    pango_context_set_matrix(m_context, nullptr);
    pango_layout_context_changed(m_layout);
  }

  static Rect Intersect(const Rect& a, const Rect& b) {
    const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return r.IsEmpty() ? Rect{} : r;
  }

  static void SetColor(cairo_t* cr, ColorRef color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         ((color >> 16) & 0xFF) / 255.0);
  }

  std::unique_ptr<Font> MakeFont(const FontRequest& request) {
    // Zero and negative heights become 1. The font still reports the request unchanged.
    const int height = std::clamp(request.height, 1, 1000);
    const std::string families = FamilyListFor(request.face);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, families.c_str());
    pango_font_description_set_weight(
        description, request.weight > 0
                         ? static_cast<PangoWeight>(std::clamp(request.weight, 100, 1000))
                         : PANGO_WEIGHT_NORMAL);
    // The height is the cell (ascent + descent) of the named face; Pango
    // sizes fonts by the em.
    double emPerCell = 0;
    if (request.face == kSongFace) {
      emPerCell = kSongEmPerCell;
    } else if (request.face == kYaHeiFace) {
      emPerCell = kYaHeiEmPerCell;
    } else {
      emPerCell = EmPerCell(families);
    }
    // A YaHei height of 16 gives 16 * 2048 / 2703, about 12.1 pixels per em. The size stays
    // fractional, as Pango takes it in 1/1024 of a pixel.
    const double size = height * emPerCell;
    pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
    return std::make_unique<PangoTextFont>(request, description);
  }

  // The em size per pixel of ascent + descent of the font a family list
  // resolves to, measured once.
  double EmPerCell(const std::string& families) {
    // The family list is the key, so faces that lead to the same list share one measurement.
    const auto found = m_emPerCell.find(families);
    if (found != m_emPerCell.end()) return found->second;
    constexpr int kProbe = 1000;
    PangoFontDescription* probe = pango_font_description_from_string(families.c_str());
    // Parsing may take trailing words of a name as style or size; setting the family again makes
    // the whole list the family.
    pango_font_description_set_family(probe, families.c_str());
    pango_font_description_set_absolute_size(probe, kProbe * PANGO_SCALE);
    PangoFontMetrics* metrics = pango_context_get_metrics(m_context, probe, nullptr);
    const double cell = static_cast<double>(pango_font_metrics_get_ascent(metrics) +
                                            pango_font_metrics_get_descent(metrics)) /
                        PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    pango_font_description_free(probe);
    // A cell of 1250 for the probe of 1000 gives 0.8, so a height of 20 asks for an em of 16.
    // Without usable metrics the cell counts as one em.
    const double ratio = cell > 0 ? kProbe / cell : 1.0;
    m_emPerCell.emplace(families, ratio);
    return ratio;
  }

  // Sets font, attributes and text anew on each call, so nothing of the previous text remains in
  // the shared layout.
  void Prepare(const Font* font, const std::wstring& text) {
    const auto* pangoFont = dynamic_cast<const PangoTextFont*>(font);
    // A null font, or one of another class, falls back to the default font made in the
    // constructor.
    if (pangoFont == nullptr) pangoFont = static_cast<const PangoTextFont*>(m_default.get());
    pango_layout_set_font_description(m_layout, pangoFont->Description());
    PangoAttrList* attributes = pango_attr_list_new();
    if (pangoFont->Request().underline) {
      pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    // The list is set even when it is empty, as that clears an underline left by the previous
    // font. The layout holds its own reference.
    pango_layout_set_attributes(m_layout, attributes);
    pango_attr_list_unref(attributes);
    const std::string utf8 = ToUtf8(text);
    pango_layout_set_text(m_layout, utf8.c_str(), static_cast<int>(utf8.size()));
  }

  // The declaration order matters: the constructor's initialisers create the layout from the
  // context.
  PangoContext* m_context;
  PangoLayout* m_layout;
  std::unique_ptr<Font> m_default;
  std::map<std::string, double> m_emPerCell;
};

}  // namespace

// Puts the named face first and a CJK family behind it for glyphs the face lacks: "Arial" gives
// "Arial,Noto Sans CJK SC". A name that is empty, or holds only commas, leaves just the CJK
// family.
std::string FamilyListFor(const std::wstring& face) {
  const std::string name = ToUtf8(face);
  std::string list;
  // A comma would start another family; a face name never holds one.
  for (const char c : name) {
    if (c != ',') list += c;
  }
  const char* cjk = face == kSongFace ? kSerifCjk : kSansCjk;
  if (face == kYaHeiFace) cjk = kSansCjk;
  if (list.empty()) return cjk;
  return list + "," + cjk;
}

std::unique_ptr<TextRenderer> CreatePangoText() { return std::make_unique<PangoText>(); }

}  // namespace platform::gtk
