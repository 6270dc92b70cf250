/*
 * Times how a window's visible shape is worked out from its pixels and how fast messages pass from
 * one thread to another. The shape benchmarks draw a synthetic surface once, outside the timed
 * loop, then either build a whole region from it by colour key or by alpha, or update a mask that
 * already holds the shape. The message benchmark runs a headless window system, with a new worker
 * thread in each iteration.
 */
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "platform/gtk/shape_mask.h"
#include "platform/headless/headless_window_system.h"

namespace {

using platform::PixelView;

// A login-sized surface: key colour around a rounded panel, with a few
// key-coloured holes, as the login window's pictures have.
std::vector<std::uint32_t> LoginSurface(int width, int height) {
  // The fill is opaque (255, 128, 255), the same key that the benchmarks pass as Rgb.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFFFF80FFu);
  for (int y = 40; y < height - 40; ++y) {
    // Cuts the corners at 45 degrees: at height 800 the inset is 20 at y = 40, 1 at y = 59, 0 in
    // the middle and 19 at y = 759.
    const int inset = y < 60 ? 60 - y : (y > height - 60 ? y - (height - 60) : 0);
    for (int x = 40 + inset; x < width - 40 - inset; ++x) {
      pixels[static_cast<std::size_t>(y) * width + x] = 0xFF302418u + (x & 7);
    }
  }
  for (int hole = 0; hole < 6; ++hole) {
    for (int y = 100; y < 130; ++y) {
      // The last hole covers x 950 to 1009. Nothing is clipped, so a surface must be at least 1010
      // wide and 130 high.
      for (int x = 200 + hole * 150; x < 260 + hole * 150; ++x) {
        pixels[static_cast<std::size_t>(y) * width + x] = 0xFFFF80FFu;
      }
    }
  }
  return pixels;
}

void BM_ColourKeyShape1325x800(benchmark::State& state) {
  auto pixels = LoginSurface(1325, 800);
  const PixelView view{pixels.data(), 1325, 800, 1325};
  for (auto _ : state) {
    // The caller owns the region, so each iteration frees its own and the timing includes that.
    cairo_region_t* region = platform::gtk::VisibleRegion(view, platform::Rgb(255, 128, 255));
    benchmark::DoNotOptimize(cairo_region_num_rectangles(region));
    cairo_region_destroy(region);
  }
  state.SetItemsProcessed(state.iterations() * 1325 * 800);
}
BENCHMARK(BM_ColourKeyShape1325x800)->Unit(benchmark::kMicrosecond);

// A button's hover repaint: only its rows are rescanned and, the shape
// being unchanged, no region is built.
void BM_ColourKeyShapeAfterButtonRepaint(benchmark::State& state) {
  auto pixels = LoginSurface(1325, 800);
  const PixelView view{pixels.data(), 1325, 800, 1325};
  platform::gtk::ShapeMask mask;
  // Done before timing, so that the loop measures updates of a known shape and not the first
  // build.
  mask.Update(view, platform::Rgb(255, 128, 255), {0, 0, 1325, 800});
  for (auto _ : state) {
    benchmark::DoNotOptimize(mask.Update(view, platform::Rgb(255, 128, 255), {1082, 5, 1120, 23}));
  }
}
BENCHMARK(BM_ColourKeyShapeAfterButtonRepaint)->Unit(benchmark::kMicrosecond);

void BM_AlphaShape1325x800(benchmark::State& state) {
  std::vector<std::uint32_t> pixels(1325 * 800, 0);
  for (int y = 20; y < 780; ++y) {
    // Leaves a fully transparent margin of 20 pixels around an opaque block of 1285 x 760; without
    // a key, alpha decides the shape.
    for (int x = 20; x < 1305; ++x) pixels[y * 1325 + x] = 0xFF000000u | (x & 0xFF);
  }
  const PixelView view{pixels.data(), 1325, 800, 1325};
  for (auto _ : state) {
    cairo_region_t* region = platform::gtk::VisibleRegion(view, std::nullopt);
    benchmark::DoNotOptimize(cairo_region_num_rectangles(region));
    cairo_region_destroy(region);
  }
}
BENCHMARK(BM_AlphaShape1325x800)->Unit(benchmark::kMicrosecond);

// Messages posted by a worker and dispatched by the loop on this thread.
void BM_PostFromWorkerAndDispatch(benchmark::State& state) {
  auto ws = platform::headless::CreateHeadlessWindowSystem();
  platform::WindowClass cls;
  cls.name = L"Bench";
  cls.proc = [](platform::WindowHandle, std::uint32_t, platform::WParam,
                platform::LParam) -> platform::LResult { return 0; };
  ws->RegisterClass(cls);
  platform::CreateParams params;
  params.className = L"Bench";
  params.rect = {0, 0, 10, 10};
  const platform::WindowHandle w = ws->CreateWindow(params);
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::thread worker([&] {
      for (int i = 0; i < count; ++i) ws->PostMessage(w, platform::WM_USER, i, 0);
      // The quit message is posted last and ends the loop below, after the posted messages ahead
      // of it. Starting and joining the thread are part of the measured time.
      ws->PostQuitMessage(0);
    });
    benchmark::DoNotOptimize(ws->RunMessageLoop({}));
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PostFromWorkerAndDispatch)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
