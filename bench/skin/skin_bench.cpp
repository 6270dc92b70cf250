// Our copy modes against cairo doing the same copies (nearest-pixel filter),
// on the launcher's two largest paints: the 1325 x 800 login surface
// (nine-grid background, six colour-keyed buttons, a label) and the 1500 x 27
// title bar stretched to 1920 x 27.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gtk/text_pango.h"
#include "skin/blend.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/image.h"
#include "skin/image_control.h"
#include "skin/label.h"
#include "skin/nine_grid.h"

namespace {

using platform::Rect;
using skin::CImage;

constexpr int kLoginW = 1325;
constexpr int kLoginH = 800;
// The colour key with full alpha. ToCairo compares its low 24 bits alone.
constexpr std::uint32_t kKey = 0xFFFF80FFu;

// A picture with a frame, a gradient and a colour-keyed corner, like a skin
// picture.
CImage MakePicture(int w, int h) {
  CImage image;
  image.Create(w, h, 24, false);
  const platform::PixelView v = image.Pixels();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The frame is 3 pixels wide and the 2 x 2 key corner lies inside it. The gradient keeps
      // blue at 0x30, so it can never produce the key by chance.
      const bool frame = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
      const std::uint32_t c = frame
                                  ? 0xFFC8A040u
                                  : 0xFF000000u | (static_cast<std::uint32_t>(x * 255 / w) << 16) |
                                        (static_cast<std::uint32_t>(y * 255 / h) << 8) | 0x30;
      v.Row(y)[x] = (x < 2 && y < 2) ? kKey : c;
    }
  }
  return image;
}

// The same picture for cairo: key pixels become fully transparent, which is
// how cairo expresses a colour-keyed copy.
cairo_surface_t* ToCairo(const CImage& image, bool keyToAlpha) {
  // The caller owns the returned surface and must destroy it.
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.GetWidth(), image.GetHeight());
  // Cairo requires a flush before its pixels are written directly, and mark_dirty afterwards so
  // that it notices the change.
  cairo_surface_flush(s);
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  // Cairo gives the stride in bytes; the loop steps in 32-bit pixels, and rows may be longer than
  // the picture is wide.
  const int stride = cairo_image_surface_get_stride(s) / 4;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const std::uint32_t p = image.Pixels().Row(y)[x];
      // ARGB32 holds premultiplied colour, so a transparent pixel must be 0 in all four channels.
      // Other pixels are copied unchanged, which means a picture with soft alpha has to be
      // premultiplied already.
      data[y * stride + x] = (keyToAlpha && (p & 0xFFFFFF) == (kKey & 0xFFFFFF)) ? 0u : p;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Stretches the part s of the source over d by moving and scaling the coordinate system instead of
// the picture. The save and restore pair keeps the clip, matrix and operator from leaking into the
// next copy.
void CairoCopy(cairo_t* cr, cairo_surface_t* src, const Rect& d, const Rect& s,
               cairo_operator_t op) {
  // An empty source would make the scale below divide by zero.
  if (d.IsEmpty() || s.IsEmpty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, d.left, d.top, d.Width(), d.Height());
  // Paint fills the whole clip, so this is what confines the copy to d. It is set before the
  // transform, while coordinates are still those of the target.
  cairo_clip(cr);
  cairo_translate(cr, d.left, d.top);
  cairo_scale(cr, static_cast<double>(d.Width()) / s.Width(),
              static_cast<double>(d.Height()) / s.Height());
  // Set after the scale, so the offset counts in source pixels and brings s to the corner of d.
  cairo_set_source_surface(cr, src, -s.left, -s.top);
  // The filter belongs to the pattern that the line above has just created, so setting it earlier
  // would have no effect on this copy.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, op);
  cairo_paint(cr);
  cairo_restore(cr);
}

// The pictures, label and text renderer that both sides of a comparison share, so that they paint
// the same content. It also owns the renderer whose raw pointer it hands to platform::SetText.
struct Scene {
  Scene() : text(platform::gtk::CreatePangoText()) {
    platform::SetText(text.get());
    background = MakePicture(29, 30);
    const std::array<std::pair<int, int>, 3> sizes{{{36, 34}, {66, 22}, {27, 29}}};
    for (int i = 0; i < 6; ++i) {
      // The three sizes repeat, so buttons 0 and 3 are both 36 x 34. Buttons start 120 pixels
      // apart and the widest is 66, so they do not overlap.
      const auto [w, h] = sizes[static_cast<std::size_t>(i % 3)];
      buttonPictures.push_back(MakePicture(w, h));
      buttonRects.push_back(Rect{200 + i * 120, 700, 200 + i * 120 + w, 700 + h});
    }
    label.SetFontFace(L"微软雅黑", false);
    label.SetFontSize(17, 0, false);
    label.m_crText = platform::Rgb(230, 200, 120);
    label.m_rcBounds = Rect{560, 640, 900, 670};
    label.SetText(L"正在连接服务器，请稍候…", false);
    titleBar = MakePicture(1500, 27);
  }
  std::unique_ptr<platform::TextRenderer> text;
  CImage background;
  std::vector<CImage> buttonPictures;
  std::vector<Rect> buttonRects;
  skin::CKXLabel label;
  CImage titleBar;
};

// Built on the first call and kept until the program ends. The benchmarks call it ahead of their
// timed loops, so building it is not measured.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_LoginPaint_Ours(benchmark::State& state) {
  Scene& scene = TheScene();
  skin::CKXImage background;
  background.m_image = scene.background;
  background.m_bBlend = false;
  // These margins and bounds must equal the ones BM_LoginPaint_Cairo gives to NineGridPieces, or
  // the two would paint different backgrounds.
  background.m_rcMargins = Rect{5, 5, 5, 5};
  background.m_rcBounds = Rect{0, 0, kLoginW, kLoginH};
  std::vector<std::unique_ptr<skin::CKXButton>> buttons;
  for (std::size_t i = 0; i < scene.buttonPictures.size(); ++i) {
    auto button = std::make_unique<skin::CKXButton>();
    button->m_imgNormal = scene.buttonPictures[i];
    button->m_imgCurrent = button->m_imgNormal;
    button->m_rcBounds = scene.buttonRects[i];
    buttons.push_back(std::move(button));
  }
  std::vector<std::uint32_t> pixels(kLoginW * kLoginH);
  const platform::PixelView view{pixels.data(), kLoginW, kLoginH, kLoginW};
  for (auto _ : state) {
    // The canvas is made anew in each iteration, as the cairo version makes a new context, so both
    // pay for their setup.
    skin::Canvas dc(view);
    background.Paint(dc);
    for (auto& button : buttons) button->Paint(dc);
    scene.label.Paint(dc);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoginW * kLoginH);
}

// Paints the login scene with cairo: the nine background pieces replace what is below them, then
// the buttons go over it with their key pixels transparent. The surfaces are converted before
// timing starts.
void BM_LoginPaint_Cairo(benchmark::State& state) {
  Scene& scene = TheScene();
  cairo_surface_t* background = ToCairo(scene.background, false);
  std::vector<cairo_surface_t*> buttons;
  for (const CImage& picture : scene.buttonPictures) buttons.push_back(ToCairo(picture, true));
  std::vector<std::uint32_t> pixels(kLoginW * kLoginH);
  const platform::PixelView view{pixels.data(), kLoginW, kLoginH, kLoginW};
  cairo_surface_t* target =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                          CAIRO_FORMAT_ARGB32, kLoginW, kLoginH, kLoginW * 4);
  // The 29 x 30 must match the background picture made in Scene. The pieces are worked out once
  // here, so cairo's time does not include that calculation.
  const auto pieces = skin::NineGridPieces(29, 30, Rect{5, 5, 5, 5}, Rect{0, 0, kLoginW, kLoginH});
  for (auto _ : state) {
    cairo_t* cr = cairo_create(target);
    for (const auto& piece : pieces) {
      CairoCopy(cr, background, piece.dest, piece.src, CAIRO_OPERATOR_SOURCE);
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const Rect whole{0, 0, scene.buttonPictures[i].GetWidth(),
                       scene.buttonPictures[i].GetHeight()};
      CairoCopy(cr, buttons[i], scene.buttonRects[i], whole, CAIRO_OPERATOR_OVER);
    }
    cairo_destroy(cr);
    // The label is written straight into the same memory, so cairo must have finished its drawing
    // first.
    cairo_surface_flush(target);
    // The label is drawn by the same text renderer in both runs.
    skin::Canvas dc(view);
    scene.label.Paint(dc);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoginW * kLoginH);
  // The target borrows the memory of pixels and does not free it; it is destroyed while that
  // vector still exists.
  cairo_surface_destroy(target);
  for (auto* b : buttons) cairo_surface_destroy(b);
  cairo_surface_destroy(background);
}

// Stretches the title bar to 1.28 times its width at an unchanged height, through the copy that
// honours the colour key. BM_TitleStretch_Cairo is its counterpart.
void BM_TitleStretch_Ours(benchmark::State& state) {
  const CImage& bar = TheScene().titleBar;
  std::vector<std::uint32_t> pixels(1920 * 27);
  const platform::PixelView view{pixels.data(), 1920, 27, 1920};
  for (auto _ : state) {
    skin::Canvas dc(view);
    bar.TransparentBlt(dc, Rect{0, 0, 1920, 27}, Rect{0, 0, 1500, 27});
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 27);
}

void BM_TitleStretch_Cairo(benchmark::State& state) {
  // The key becomes transparent here, which is why the copy below uses OVER; SOURCE would write
  // the transparent pixels into the target.
  cairo_surface_t* bar = ToCairo(TheScene().titleBar, true);
  std::vector<std::uint32_t> pixels(1920 * 27);
  cairo_surface_t* target = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, 1920, 27, 1920 * 4);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(target);
    CairoCopy(cr, bar, Rect{0, 0, 1920, 27}, Rect{0, 0, 1500, 27}, CAIRO_OPERATOR_OVER);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 27);
  cairo_surface_destroy(target);
  cairo_surface_destroy(bar);
}

// The same stretch as BM_TitleStretch_Ours but with the plain copy, so the difference between the
// two shows what the colour key costs.
void BM_TitleStretchOpaque_Ours(benchmark::State& state) {
  const CImage& bar = TheScene().titleBar;
  std::vector<std::uint32_t> pixels(1920 * 27);
  const platform::PixelView view{pixels.data(), 1920, 27, 1920};
  for (auto _ : state) {
    skin::Canvas dc(view);
    bar.StretchBlt(dc, Rect{0, 0, 1920, 27}, Rect{0, 0, 1500, 27});
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 27);
}

void BM_TitleStretchOpaque_Cairo(benchmark::State& state) {
  // The key corner stays an ordinary opaque colour and SOURCE overwrites the target, so no
  // blending takes place.
  cairo_surface_t* bar = ToCairo(TheScene().titleBar, false);
  std::vector<std::uint32_t> pixels(1920 * 27);
  cairo_surface_t* target = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, 1920, 27, 1920 * 4);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(target);
    CairoCopy(cr, bar, Rect{0, 0, 1920, 27}, Rect{0, 0, 1500, 27}, CAIRO_OPERATOR_SOURCE);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 27);
  cairo_surface_destroy(target);
  cairo_surface_destroy(bar);
}

// The backdrop: picture 170's size with soft per-pixel alpha, blended whole.
CImage SoftPicture() {
  CImage image;
  image.Create(kLoginW, kLoginH, 32, true);
  const platform::PixelView v = image.Pixels();
  for (int y = 0; y < kLoginH; ++y) {
    for (int x = 0; x < kLoginW; ++x) {
      // The distance to the nearest border, 0 on the outermost pixels.
      const int edge = std::min(std::min(x, kLoginW - 1 - x), std::min(y, kLoginH - 1 - y));
      // Alpha rises over the outer 40 pixels: 0 at the border, 127 at distance 20, 255 from 40
      // inwards.
      const std::uint32_t a = edge >= 40 ? 255u : static_cast<std::uint32_t>(edge * 255 / 40);
      // The colours are fractions of alpha, so no channel exceeds it and the pixel is valid
      // premultiplied colour: alpha 255 gives 191, 127 and 63.
      v.Row(y)[x] = (a << 24) | ((a * 3 / 4) << 16) | ((a / 2) << 8) | (a / 4);
    }
  }
  return image;
}

void BM_BackdropBlend_Ours(benchmark::State& state) {
  const CImage picture = SoftPicture();
  const std::vector<std::uint32_t> ground(kLoginW * kLoginH, 0xFF203040u);
  std::vector<std::uint32_t> pixels(kLoginW * kLoginH);
  const platform::PixelView view{pixels.data(), kLoginW, kLoginH, kLoginW};
  for (auto _ : state) {
    // Restores the ground, since blending onto the previous result would change the input from one
    // iteration to the next. This copy is part of the time in all the backdrop benchmarks, so they
    // stay comparable.
    std::memcpy(pixels.data(), ground.data(), ground.size() * sizeof ground[0]);
    skin::Canvas dc(view);
    picture.AlphaBlend(dc, 0, 0, kLoginW, kLoginH, 0, 0, kLoginW, kLoginH, 255);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoginW * kLoginH);
}

void BM_BackdropBlend_Cairo(benchmark::State& state) {
  // ToCairo copies the pixels, so the temporary picture may go away after this line. They are
  // premultiplied already, as cairo expects.
  cairo_surface_t* picture = ToCairo(SoftPicture(), false);
  const std::vector<std::uint32_t> ground(kLoginW * kLoginH, 0xFF203040u);
  std::vector<std::uint32_t> pixels(kLoginW * kLoginH);
  cairo_surface_t* target =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                          CAIRO_FORMAT_ARGB32, kLoginW, kLoginH, kLoginW * 4);
  for (auto _ : state) {
    std::memcpy(pixels.data(), ground.data(), ground.size() * sizeof ground[0]);
    // The ground was written behind cairo's back, so it has to be told before it draws.
    cairo_surface_mark_dirty(target);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_surface(cr, picture, 0, 0);
    // A new context uses the OVER operator and has no clip, so this blends the picture over the
    // whole target at its own size.
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoginW * kLoginH);
  cairo_surface_destroy(target);
  cairo_surface_destroy(picture);
}

// The same blend in each row form the processor runs, row by row as the
// copy does it: the four-pixel form is what the blend used before the
// eight-pixel one.
void BM_BackdropBlendRows(benchmark::State& state, skin::blend::RowForm form) {
  const auto forms = skin::blend::AvailableRowForms();
  // Running a form the processor lacks could end the program with an illegal instruction, so it is
  // reported as skipped and the function returns before the timed loop.
  if (std::find(forms.begin(), forms.end(), form) == forms.end()) {
    state.SkipWithError("this processor does not run this form");
    return;
  }
  const CImage picture = SoftPicture();
  // A view of the picture's own pixels, so picture has to outlive the loop.
  const platform::PixelView source = picture.Pixels();
  const std::vector<std::uint32_t> ground(kLoginW * kLoginH, 0xFF203040u);
  std::vector<std::uint32_t> pixels(kLoginW * kLoginH);
  for (auto _ : state) {
    std::memcpy(pixels.data(), ground.data(), ground.size() * sizeof ground[0]);
    for (int y = 0; y < kLoginH; ++y) {
      skin::blend::OverRow(form, pixels.data() + static_cast<std::size_t>(y) * kLoginW,
                           source.Row(y), kLoginW, 0);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoginW * kLoginH);
}

BENCHMARK(BM_LoginPaint_Ours);
BENCHMARK(BM_LoginPaint_Cairo);
BENCHMARK(BM_TitleStretch_Ours);
BENCHMARK(BM_TitleStretch_Cairo);
BENCHMARK(BM_TitleStretchOpaque_Ours);
BENCHMARK(BM_TitleStretchOpaque_Cairo);
BENCHMARK(BM_BackdropBlend_Ours);
BENCHMARK(BM_BackdropBlend_Cairo);
// Each capture passes one row form and adds its label to the benchmark's name. The labels count
// 32-bit pixels in a register: four in 128 bits for Sse2, eight in 256 bits for Avx2.
BENCHMARK_CAPTURE(BM_BackdropBlendRows, Portable, skin::blend::RowForm::Portable);
BENCHMARK_CAPTURE(BM_BackdropBlendRows, FourPixels, skin::blend::RowForm::Sse2);
BENCHMARK_CAPTURE(BM_BackdropBlendRows, EightPixels, skin::blend::RowForm::Avx2);

}  // namespace

BENCHMARK_MAIN();
