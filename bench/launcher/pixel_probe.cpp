// Reads one pixel of the X screen, or waits until it takes a colour.
//
// Usage:
//   bench_pixel_probe read X Y
//     prints the pixel as RRGGBB.
//   bench_pixel_probe wait X Y RRGGBB TOLERANCE TIMEOUT_MS
//     prints "ready" once connected, then polls the pixel about every
//     millisecond; when no channel differs from RRGGBB by more than
//     TOLERANCE it prints the CLOCK_MONOTONIC time of that read in
//     nanoseconds (the clock Python's time.monotonic_ns reads) and exits 0.
//     It exits 1 with "timeout RRGGBB" (the last colour seen) otherwise, and
//     with "already RRGGBB" when the pixel matches before the wait starts.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

std::int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

unsigned Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctzl(mask);
  const unsigned long bits = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / bits);
}

// The screen's colour at (x, y) as 0xRRGGBB, or -1 when it cannot be read.
long ReadPixel(Display* display, int x, int y) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  const long rgb = (static_cast<long>(Channel(pixel, image->red_mask)) << 16) |
                   (static_cast<long>(Channel(pixel, image->green_mask)) << 8) |
                   static_cast<long>(Channel(pixel, image->blue_mask));
  XDestroyImage(image);
  return rgb;
}

bool Near(long a, long b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

// A failed read (a point off the screen) is reported by ReadPixel, not by
// Xlib ending the program.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

int Usage(const char* name) {
  std::fprintf(stderr, "usage: %s read X Y | wait X Y RRGGBB TOLERANCE TIMEOUT_MS\n", name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool read = argc == 4 && std::strcmp(argv[1], "read") == 0;
  const bool wait = argc == 7 && std::strcmp(argv[1], "wait") == 0;
  if (!read && !wait) return Usage(argv[0]);
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreError);
  const int x = std::atoi(argv[2]);
  const int y = std::atoi(argv[3]);
  if (read) {
    const long rgb = ReadPixel(display.get(), x, y);
    if (rgb < 0) return 1;
    std::printf("%06lX\n", rgb);
    return 0;
  }
  const long wanted = std::strtol(argv[4], nullptr, 16);
  const int tolerance = std::atoi(argv[5]);
  const std::int64_t deadline = Now() + std::atoll(argv[6]) * 1'000'000;
  long seen = ReadPixel(display.get(), x, y);
  if (seen >= 0 && Near(seen, wanted, tolerance)) {
    std::printf("already %06lX\n", seen);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const timespec pause{0, 1'000'000};
  while (Now() < deadline) {
    seen = ReadPixel(display.get(), x, y);
    const std::int64_t when = Now();
    if (seen >= 0 && Near(seen, wanted, tolerance)) {
      std::printf("%lld\n", static_cast<long long>(when));
      return 0;
    }
    nanosleep(&pause, nullptr);
  }
  std::printf("timeout %06lX\n", seen);
  return 1;
}
