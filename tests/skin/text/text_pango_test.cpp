/*
 * Checks which installed font families Pango really picks for the face names used by skins, and
 * gives the shared renderer tests a Pango renderer and a Latin face to run with.
 */
#include "platform/gtk/text_pango.h"

#include "tests/platform/text/renderer_under_test.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>

// Fontconfig keeps its font cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace platform::gtk {
namespace {

// Loads a font as Pango would and asks the loaded font for its family, since Pango may substitute
// another for the one requested. Returns an empty string if no font loads.
std::string ResolvedFamily(const std::wstring& face) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, FamilyListFor(face).c_str());
  // Absolute sizes are in Pango units, 1024 to the device unit, so this is 16 pixels.
  pango_font_description_set_absolute_size(description, 16 * PANGO_SCALE);
  PangoFont* font = pango_font_map_load_font(map, context, description);
  std::string family;
  if (font != nullptr) {
    PangoFontDescription* found = pango_font_describe(font);
    // The name belongs to `found`, so it is copied before that is freed.
    family = pango_font_description_get_family(found);
    pango_font_description_free(found);
    g_object_unref(font);
  }
  // The description and context are owned here; the default font map is borrowed and must not be
  // released.
  pango_font_description_free(description);
  g_object_unref(context);
  return family;
}

TEST(PangoText, SkinFacesResolveToInstalledCjkFonts) {
  EXPECT_EQ(ResolvedFamily(L"宋体"), "Noto Serif CJK SC");
  EXPECT_EQ(ResolvedFamily(L"微软雅黑"), "Noto Sans CJK SC");
  // Pango separates families with commas, so one inside a face name is dropped rather than
  // splitting the name in two.
  EXPECT_EQ(FamilyListFor(L"a,b"), "ab,Noto Sans CJK SC");
}

}  // namespace
}  // namespace platform::gtk

namespace platform {

std::unique_ptr<TextRenderer> RendererUnderTest() { return gtk::CreatePangoText(); }
const wchar_t kLatinFace[] = L"DejaVu Sans";

}  // namespace platform
