#include "skin/blend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace skin::blend {
namespace {

// The rounded formula, channel by channel, written independently of the
// lane arithmetic: c_s + c_d * (255 - a_s) / 255 rounded to nearest.
std::uint32_t Expected(std::uint32_t dst, std::uint32_t src) {
  const std::uint32_t inv = 255 - (src >> 24);
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t d = (dst >> shift) & 0xFF;
    out |= (((src >> shift) & 0xFF) + (d * inv * 2 + 255) / 510) << shift;
  }
  return out;
}

struct Random {
  std::uint32_t seed;
  std::uint32_t Next() { return (seed = seed * 1103515245u + 12345u) >> 8; }
  std::uint32_t Byte() { return Next() & 0xFF; }
};

// A premultiplied pixel of alpha `a`: no channel above its alpha.
std::uint32_t Premultiplied(std::uint32_t a, Random& r) {
  const auto channel = [&] { return a == 0 ? 0u : r.Byte() * a / 255; };
  return (a << 24) | (channel() << 16) | (channel() << 8) | channel();
}

struct Pattern {
  const char* name;
  // The alpha of source pixel i; 256 draws one at random.
  std::function<std::uint32_t(int i)> alpha;
};

const Pattern kPatterns[] = {
    {"opaque", [](int) { return 255u; }},
    {"clear", [](int) { return 0u; }},
    {"random", [](int) { return 256u; }},
    {"nearly opaque and nearly clear", [](int i) { return i % 2 ? 254u : 1u; }},
    // Runs that end inside a block of four or eight, so a block that is
    // almost opaque or almost empty must not take the fast path.
    {"one odd pixel in each eight", [](int i) { return i % 8 == 5 ? 128u : 255u; }},
    {"one pixel in each eight", [](int i) { return i % 8 == 6 ? 40u : 0u; }},
    {"runs of opaque, clear and soft",
     [](int i) { return i % 24 < 9 ? 255u : (i % 24 < 17 ? 0u : 256u); }},
};

TEST(OverRow, EveryFormMatchesTheRoundedFormula) {
  const int widths[] = {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 33, 67};
  constexpr int kGuard = 9;
  constexpr std::uint32_t kGuardPixel = 0x5A5A5A5Au;
  for (const RowForm form : AvailableRowForms()) {
    for (const Pattern& pattern : kPatterns) {
      for (const int width : widths) {
        // Each offset moves source and destination to another alignment.
        for (int offset = 0; offset < 4; ++offset) {
          SCOPED_TRACE(std::string(pattern.name) + ", form " +
                       std::to_string(static_cast<int>(form)) + ", width " + std::to_string(width) +
                       ", offset " + std::to_string(offset));
          Random r{static_cast<std::uint32_t>(width * 131 + offset)};
          // Opaque pixels beside the source row show any write past its end.
          std::vector<std::uint32_t> source(static_cast<std::size_t>(width + kGuard), 0xFFA5A5A5u);
          std::vector<std::uint32_t> dest(source.size() + kGuard, kGuardPixel);
          for (int i = 0; i < width; ++i) {
            const std::uint32_t a = pattern.alpha(i);
            source[static_cast<std::size_t>(offset + i)] = Premultiplied(a > 255 ? r.Byte() : a, r);
            dest[static_cast<std::size_t>(kGuard - offset + i)] = r.Next() | (r.Byte() << 24);
          }
          const std::vector<std::uint32_t> before = dest;
          std::uint32_t* const d = dest.data() + kGuard - offset;
          const std::uint32_t* const s = source.data() + offset;
          OverRow(form, d, s, width, 0);
          for (int i = 0; i < width; ++i) {
            ASSERT_EQ(d[i], Expected(before[static_cast<std::size_t>(kGuard - offset + i)], s[i]))
                << "pixel " << i;
          }
          // Nothing outside the row is written.
          for (std::size_t i = 0; i < dest.size(); ++i) {
            const bool inRow = i >= static_cast<std::size_t>(kGuard - offset) &&
                               i < static_cast<std::size_t>(kGuard - offset + width);
            if (inRow) continue;
            ASSERT_EQ(dest[i], kGuardPixel) << "index " << i;
          }
        }
      }
    }
  }
}

TEST(OverRow, PictureWithoutAlphaChannelIsCopiedOpaque) {
  // Its alpha bytes are ignored, whatever they hold.
  constexpr int kW = 21;
  for (const RowForm form : AvailableRowForms()) {
    SCOPED_TRACE(static_cast<int>(form));
    Random r{7};
    std::vector<std::uint32_t> source(kW);
    std::vector<std::uint32_t> dest(kW);
    for (int i = 0; i < kW; ++i) {
      source[static_cast<std::size_t>(i)] = r.Next() | ((i % 3 == 0 ? 0u : r.Byte()) << 24);
      dest[static_cast<std::size_t>(i)] = r.Next() | 0xFF000000u;
    }
    OverRow(form, dest.data(), source.data(), kW, 0xFF000000u);
    for (int i = 0; i < kW; ++i) {
      EXPECT_EQ(dest[static_cast<std::size_t>(i)],
                source[static_cast<std::size_t>(i)] | 0xFF000000u)
          << i;
    }
  }
}

}  // namespace
}  // namespace skin::blend
