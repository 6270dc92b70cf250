// The compiled-in resources: every skin picture with its exact size and
// colour format, the icon sizes, the string table and the menus.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/resources.h"

namespace {

// The PNG standard's values for the colour type byte of IHDR: 2 is truecolour without alpha, 6 is
// truecolour with alpha.
constexpr int kColourTypeRgb = 2;
constexpr int kColourTypeRgba = 6;

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
};

// Reads four bytes, highest first, as PNG stores its numbers: 00 00 05 2D gives 5 * 256 + 45 =
// 1325. Each byte is widened to 32 unsigned bits before the shift, so a top byte of 0x80 or more
// does not run into a sign bit. The span is not range-checked, so the caller must make sure that
// at + 3 lies inside it.
std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// Reads the IHDR chunk, which a valid PNG carries first, right after the
// eight-byte signature.
std::optional<Header> ReadHeader(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 33 bytes are the signature (8), the chunk length (4), its type (4), the 13 data bytes and the
  // checksum (4). With that many present, the fixed offsets below stay in range. The empty span of
  // an unknown resource also ends here, before memcmp touches its pointer.
  if (png.size() < 33 || std::memcmp(png.data(), kSignature, sizeof kSignature) != 0) return {};
  // The chunk length is at byte 8, the type at 12 and the data from 16 on: width at 16, height at
  // 20, bit depth at 24, colour type at 25. The checksum is not compared here.
  if (BigEndian32(png, 8) != 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return {};
  return Header{BigEndian32(png, 16), BigEndian32(png, 20), png[24], png[25]};
}

// Decoded pixels as RGBA bytes.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  // Rows follow each other without padding, four bytes a pixel. In a picture 29 pixels wide, (3,
  // 2) starts at byte (2 * 29 + 3) * 4 = 244. The coordinates are not checked, and the pointer is
  // good only while this object lives and rgba is not resized.
  const std::uint8_t* At(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// Uses libpng's simplified reading in two steps: the first reads the header, the second fills the
// buffer. Damaged or empty input gives no value, so callers test the result before they use it.
std::optional<Pixels> Decode(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  // Asking for RGBA gives pictures without alpha an alpha of 255, so the tests can step four bytes
  // a pixel whatever the stored format. It must be set before PNG_IMAGE_SIZE, which works out the
  // buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  Pixels pixels;
  pixels.width = static_cast<int>(image.width);
  pixels.height = static_cast<int>(image.height);
  pixels.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, the layout At() counts on.
  if (!png_image_finish_read(&image, nullptr, pixels.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return pixels;
}

// What a picture's own header must say. The colour type is the stored one, which can't be read
// from Decode()'s result because that is RGBA in each case.
struct Picture {
  int id;
  std::uint32_t width;
  std::uint32_t height;
  int colourType;
};

// Every skin picture of the launcher with its size and format.
constexpr Picture kPictures[] = {
    {170, 1325, 800, kColourTypeRgba}, {183, 29, 30, kColourTypeRgb},
    {184, 27, 27, kColourTypeRgb},     {185, 27, 27, kColourTypeRgb},
    {186, 28, 27, kColourTypeRgb},     {187, 28, 27, kColourTypeRgb},
    {188, 36, 34, kColourTypeRgb},     {189, 36, 34, kColourTypeRgb},
    {190, 66, 22, kColourTypeRgb},     {191, 66, 22, kColourTypeRgb},
    {192, 27, 29, kColourTypeRgb},     {193, 27, 29, kColourTypeRgb},
    {194, 66, 22, kColourTypeRgb},     {195, 66, 22, kColourTypeRgb},
    {196, 134, 48, kColourTypeRgb},    {197, 134, 48, kColourTypeRgb},
    {198, 66, 22, kColourTypeRgb},     {199, 66, 22, kColourTypeRgb},
    {200, 66, 22, kColourTypeRgb},     {201, 66, 22, kColourTypeRgb},
    {202, 38, 18, kColourTypeRgb},     {203, 38, 18, kColourTypeRgb},
    {204, 24, 24, kColourTypeRgba},    {205, 27, 27, kColourTypeRgb},
    {206, 27, 27, kColourTypeRgb},     {207, 28, 27, kColourTypeRgb},
    {208, 28, 27, kColourTypeRgb},     {209, 27, 27, kColourTypeRgb},
    {210, 27, 27, kColourTypeRgb},     {211, 38, 18, kColourTypeRgb},
    {212, 38, 18, kColourTypeRgb},     {213, 38, 18, kColourTypeRgb},
    {214, 38, 18, kColourTypeRgb},     {215, 38, 18, kColourTypeRgb},
    {216, 38, 18, kColourTypeRgb},     {217, 38, 18, kColourTypeRgb},
    {218, 38, 18, kColourTypeRgb},     {219, 1500, 27, kColourTypeRgb},
    {221, 1500, 27, kColourTypeRgb},   {222, 3, 359, kColourTypeRgb},
    {223, 469, 4, kColourTypeRgb},     {224, 27, 27, kColourTypeRgb},
    {225, 27, 27, kColourTypeRgb},     {226, 134, 48, kColourTypeRgb},
    {227, 134, 48, kColourTypeRgb},
};

// An exact match on red, green and blue; alpha is left out. A colour one step away is not the key.
bool IsKey(const std::uint8_t* p) { return p[0] == 255 && p[1] == 128 && p[2] == 255; }

TEST(ResourcesTest, EveryPictureHasItsSizeAndFormat) {
  for (const auto& picture : kPictures) {
    SCOPED_TRACE("picture " + std::to_string(picture.id));
    const auto bytes = res::Find(picture.id, "PNG");
    // A missing resource gives no header, and the ASSERT below then ends the test before the
    // header is used. The trace names the picture in the failure message.
    const auto header = ReadHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, picture.width);
    EXPECT_EQ(header->height, picture.height);
    EXPECT_EQ(header->bitDepth, 8);
    EXPECT_EQ(header->colourType, picture.colourType);
    // A right header says nothing about the pixel data behind it, so the picture is decoded in
    // full as well.
    const auto pixels = Decode(bytes);
    ASSERT_TRUE(pixels) << "does not decode";
  }
}

// The compiled-in bytes are exactly the committed files (the embedding
// escapes every byte that is not plain text).
TEST(ResourcesTest, EmbeddedBytesEqualTheCommittedFiles) {
  const char* source = std::getenv("KX_SOURCE_DIR");
  if (source == nullptr) GTEST_SKIP() << "KX_SOURCE_DIR is not set (run through ctest)";
  const std::filesystem::path res = std::filesystem::path(source) / "res";
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Stream buffer iterators take the raw bytes. Formatted reading would skip those that look
    // like white space.
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
  };
  const auto same = [](std::span<const std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    // The form of std::equal with both ends compares the lengths too, so a cut-off resource does
    // not pass as a matching start of its file.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(res / "png")) {
    // The file name is the resource id: 170.png is looked up as 170. A name that doesn't start
    // with a number makes stoi throw, which fails the test.
    const int id = std::stoi(entry.path().stem().string());
    EXPECT_TRUE(same(res::Find(id, "PNG"), read(entry.path()))) << entry.path();
    ++files;
  }
  // The loop goes from files to resources, so it can't notice a listed picture that has no file.
  // Comparing the count with the table does.
  EXPECT_EQ(files, static_cast<int>(std::size(kPictures)));
  for (const int size : res::IconSizes(151)) {
    // Icon files carry the id and the size, such as 151-16.png for the 16 pixel icon.
    const auto path = res / "icons" / ("151-" + std::to_string(size) + ".png");
    EXPECT_TRUE(same(res::Find(151, "ICON", size), read(path))) << path;
  }
  EXPECT_TRUE(same(res::Find(220, "BITMAP"), read(res / "bmp" / "220.bmp")));
}

TEST(ResourcesTest, OnlyTheListedPicturesExist) {
  // 169, 171, 182 and 228 lie right beside ids in use, which shows a lookup that is off by one.
  // 220 and 151 do exist, but as a bitmap and an icon, so the type has to be part of the lookup.
  for (const int id : {0, 169, 171, 182, 220, 228, 151, -1}) {
    EXPECT_TRUE(res::Find(id, "PNG").empty()) << id;
  }
  EXPECT_TRUE(res::Find(170, "ICON").empty());
  // A type must match as a whole: neither a longer name nor an empty one finds the picture. Case
  // does not matter, and equal data pointers show that both spellings lead to the same bytes, not
  // just to equal ones.
  EXPECT_TRUE(res::Find(170, "PNGX").empty());
  EXPECT_TRUE(res::Find(170, "").empty());
  EXPECT_EQ(res::Find(170, "png").data(), res::Find(170, "PNG").data());
  EXPECT_TRUE(res::Find(170, nullptr).empty());
}

// Bitmap 220 is the one resource of that id: a 24-bit Windows bitmap.
TEST(ResourcesTest, Bitmap220IsA24BitBitmapOfTheBackgroundSize) {
  const auto bmp = res::Find(220, "BITMAP");
  // A file header of 14 bytes and an info header of 40 make 54. The ASSERT keeps the fixed offsets
  // below in range.
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Bitmap files store the lowest byte first, the reverse of PNG, so BigEndian32 can't be used
  // here.
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t{bmp[at]} | (std::uint32_t{bmp[at + 1]} << 8) |
           (std::uint32_t{bmp[at + 2]} << 16) | (std::uint32_t{bmp[at + 3]} << 24);
  };
  // Width is at byte 18, height at 22 and the bits per pixel at 28. 29 by 30 is also the size of
  // picture 183 in the table.
  EXPECT_EQ(le32(18), 29u);
  EXPECT_EQ(le32(22), 30u);
  EXPECT_EQ(bmp[28], 24);
}

TEST(ResourcesTest, LoginBackgroundIsAllColourKey) {
  const auto pixels = Decode(res::Find(183, "PNG"));
  ASSERT_TRUE(pixels);
  for (int y = 0; y < pixels->height; ++y) {
    for (int x = 0; x < pixels->width; ++x) {
      // ASSERT stops at the first wrong pixel; with EXPECT a wrong picture of 29 by 30 could print
      // 870 failures.
      ASSERT_TRUE(IsKey(pixels->At(x, y))) << x << ", " << y;
    }
  }
}

// Key-coloured pixels become holes in the login window, so a picture must
// never hold a colour near the key that is not the key itself: such a pixel
// shows as a pink fringe instead of a hole.
TEST(ResourcesTest, NoPictureHasAPinkFringe) {
  for (const auto& picture : kPictures) {
    const auto pixels = Decode(res::Find(picture.id, "PNG"));
    ASSERT_TRUE(pixels) << picture.id;
    int fringe = 0;
    for (int y = 0; y < pixels->height; ++y) {
      for (int x = 0; x < pixels->width; ++x) {
        const auto* p = pixels->At(x, y);
        // The key itself is wanted, and a fully transparent pixel shows no colour, so neither
        // counts as fringe.
        if (IsKey(p) || p[3] == 0) continue;
        // Compares squared distances, which needs no root. (240, 140, 250) is off by 15, -12 and
        // 5: 225 + 144 + 25 = 394 is below 3600, so it counts as fringe. (200, 128, 200) gives
        // 6050 and passes.
        const int dr = 255 - p[0], dg = 128 - p[1], db = 255 - p[2];
        if (dr * dr + dg * dg + db * db < 60 * 60) ++fringe;
      }
    }
    EXPECT_EQ(fringe, 0) << "picture " << picture.id;
  }
}

TEST(ResourcesTest, BackdropFadesOutAtItsEdgesAndIsOpaqueInside) {
  const auto pixels = Decode(res::Find(170, "PNG"));
  ASSERT_TRUE(pixels);
  const int w = pixels->width, h = pixels->height;
  for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
    EXPECT_EQ(pixels->At(x, y)[3], 0) << x << ", " << y;
  }
  // The whole outer border is fully transparent.
  for (int x = 0; x < w; ++x) {
    ASSERT_EQ(pixels->At(x, 0)[3], 0) << x;
    ASSERT_EQ(pixels->At(x, h - 1)[3], 0) << x;
  }
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(pixels->At(0, y)[3], 0) << y;
    ASSERT_EQ(pixels->At(w - 1, y)[3], 0) << y;
  }
  // Soft edges: some pixels are partly transparent.
  int partial = 0;
  // The middle column crosses the top and bottom edges. One row in four is sampled, and at least
  // four samples must be partly transparent; a hard edge would give none.
  for (int y = 0; y < h; y += 4) {
    const int a = pixels->At(w / 2, y)[3];
    if (a > 0 && a < 255) ++partial;
  }
  EXPECT_GT(partial, 3);
  // Opaque where the login window's page, buttons and label lie, so the
  // window shows them over solid ground.
  const struct {
    // Right and bottom are exclusive, as the loops below use them. The last entry is a 40 by 40
    // square around the middle.
    int left, top, right, bottom;
  } kOpaque[] = {
      {542, 202, 1223, 629},   // The login page.
      {1186, 119, 1248, 153},  // Minimize and close.
      {550, 162, 1181, 186},   // The link buttons' row.
      {722, 402, 1042, 428},   // The status label.
      {w / 2 - 20, h / 2 - 20, w / 2 + 20, h / 2 + 20},
  };
  for (const auto& r : kOpaque) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        ASSERT_EQ(pixels->At(x, y)[3], 255) << x << ", " << y;
      }
    }
  }
}

// The backdrop shows the pictures' soft edges only if the login page's area
// in it is a plain dark well: the status label's yellow text is drawn there.
TEST(ResourcesTest, BackdropLeavesADarkWellForThePage) {
  const auto pixels = Decode(res::Find(170, "PNG"));
  ASSERT_TRUE(pixels);
  // Samples a grid of seven pixel steps over the same rectangle that the test above lists as the
  // login page, so the two must change together.
  for (int y = 202; y < 629; y += 7) {
    for (int x = 542; x < 1223; x += 7) {
      const auto* p = pixels->At(x, y);
      // The three channels must add up to less than 144, an average below 48: (50, 40, 45) gives
      // 135 and passes.
      ASSERT_LT(p[0] + p[1] + p[2], 3 * 48) << x << ", " << y;
    }
  }
}

// Button pictures have no alpha, so each is drawn over the very pixels of
// the picture it lies on in its window; its corners must match them or the
// button shows as a box.
TEST(ResourcesTest, ButtonCornersMatchTheGroundTheyLieOn) {
  const struct {
    int button;
    int ground;
    int x, y;  // The button's top-left corner over the ground picture.
  } kCases[] = {
      {192, 170, 1186, 119}, {188, 170, 1212, 119}, {194, 170, 550, 163}, {198, 170, 687, 164},
      {200, 170, 992, 163},  {190, 170, 1115, 162}, {184, 219, 0, 1},     {186, 219, 0, 1},
      {205, 219, 0, 1},      {207, 219, 0, 1},      {209, 219, 0, 1},     {202, 219, 0, 5},
      {211, 219, 0, 5},      {213, 219, 0, 5},      {215, 219, 0, 5},     {217, 219, 0, 5},
      {224, 221, 0, 0},
  };
  for (const auto& c : kCases) {
    // The table names the normal picture; the hover picture has the next id and lies at the same
    // place, so one entry covers both.
    for (const int id : {c.button, c.button + 1}) {
      const auto button = Decode(res::Find(id, "PNG"));
      const auto ground = Decode(res::Find(c.ground, "PNG"));
      ASSERT_TRUE(button && ground) << id;
      // The top corners; title bar buttons hang below their bar, so the
      // bottom corners are not compared.
      for (const int x : {0, button->width - 1}) {
        const auto* b = button->At(x, 0);
        // Picture 192 lies at x 1186 and is 27 wide, so its right corner (x = 26) is compared with
        // ground column 1212.
        const auto* g = ground->At(c.x + x, c.y);
        int d = 0;
        for (int i = 0; i < 3; ++i) d += std::abs(b[i] - g[i]);
        // The differences of the three channels are added up: 8 in each just passes, 9 in each
        // makes 27 and fails.
        EXPECT_LE(d, 24) << "picture " << id << " corner " << x;
      }
    }
  }
}

TEST(ResourcesTest, CopiesOfTheLargeButtonMatchTheirOriginals) {
  for (const auto& [copy, original] : {std::pair{226, 196}, {227, 197}}) {
    // Compares the stored files, not their pixels, so saving one of a pair again with other
    // compression fails even if it looks the same. The ASSERT matters because two missing
    // resources would be equal too.
    const auto a = res::Find(copy, "PNG");
    const auto b = res::Find(original, "PNG");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << copy;
  }
}

// Each hover picture differs clearly from its normal picture.
TEST(ResourcesTest, HoverPicturesDifferFromNormal) {
  // 226 is left out: the test above ties it and 227 to 196 and 197, which are compared here.
  for (const int normal :
       {184, 186, 188, 190, 192, 194, 196, 198, 200, 202, 205, 207, 209, 211, 213, 215, 217, 224}) {
    const auto a = Decode(res::Find(normal, "PNG"));
    const auto b = Decode(res::Find(normal + 1, "PNG"));
    ASSERT_TRUE(a && b) << normal;
    // Equal sizes are needed before the loop indexes both buffers with the same i.
    ASSERT_EQ(a->rgba.size(), b->rgba.size()) << normal;
    int changed = 0;
    for (std::size_t i = 0; i < a->rgba.size(); i += 4) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(a->rgba[i + c] - b->rgba[i + c]);
      if (d > 60) ++changed;
    }
    // A pixel counts as changed when its channel differences add up to more than 60, and more than
    // a tenth of the pixels must change. Picture 196 has 134 * 48 = 6432 pixels, so at least 644
    // of them.
    EXPECT_GT(changed, static_cast<int>(a->rgba.size() / 4 / 10)) << normal;
  }
}

TEST(ResourcesTest, IconComesInTheUsualSizes) {
  const std::vector<int> sizes{16, 24, 32, 48, 64, 128, 256};
  // Vector equality also fixes the order, smallest first.
  EXPECT_EQ(res::IconSizes(151), sizes);
  for (const int size : sizes) {
    const auto header = ReadHeader(res::Find(151, "ICON", size));
    ASSERT_TRUE(header) << size;
    EXPECT_EQ(header->width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(header->height, static_cast<std::uint32_t>(size));
    EXPECT_EQ(header->colourType, kColourTypeRgba);
  }
  EXPECT_TRUE(res::IconSizes(170).empty());
  // The nearest size is sought within one icon id; an unknown id does not fall back to another
  // icon.
  EXPECT_TRUE(res::Find(152, "ICON", 32).empty());
}

// The nearest size wins and a tie goes to the larger: 20 is 4 away from both 16 and 24 and gives
// 24, while 17 gives 16. Zero and negative requests get the largest icon, and so does a request
// beyond it.
TEST(ResourcesTest, IconRequestTakesTheNearestSize) {
  const struct {
    int requested;
    std::uint32_t expected;
  } kCases[] = {{0, 256}, {-5, 256}, {1, 16},    {17, 16},   {20, 24},
                {28, 32}, {40, 48},  {100, 128}, {200, 256}, {4096, 256}};
  for (const auto& c : kCases) {
    const auto header = ReadHeader(res::Find(151, "ICON", c.requested));
    ASSERT_TRUE(header) << c.requested;
    EXPECT_EQ(header->width, c.expected) << c.requested;
  }
}

TEST(ResourcesTest, Strings) {
  EXPECT_EQ(res::LoadString(103), L"OrloTarnvale");
  EXPECT_EQ(res::LoadString(109), L"ZentoFerrel");
  // An unknown id gives an empty string, also when it lies between ids in use, as 104 does.
  EXPECT_EQ(res::LoadString(0), L"");
  EXPECT_EQ(res::LoadString(104), L"");
}

struct ExpectedItem {
  std::uint32_t id;
  const wchar_t* text;
};

// Checks a menu of one top entry with a flat list of items below it. The size ASSERTs come before
// the indexing they protect. A failed one leaves this helper only, not the calling test, so a
// caller should do nothing after it that relies on success.
void ExpectSubmenu(const std::vector<platform::MenuItem>& menu, const wchar_t* title,
                   std::span<const ExpectedItem> items) {
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].text, title);
  const auto& children = menu[0].children;
  ASSERT_EQ(children.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(children[i].id, items[i].id) << i;
    EXPECT_EQ(children[i].text, items[i].text) << i;
    // A freshly loaded menu carries no state: nothing is checked and nothing is greyed out.
    EXPECT_FALSE(children[i].checked) << i;
    EXPECT_TRUE(children[i].enabled) << i;
    EXPECT_TRUE(children[i].children.empty()) << i;
  }
}

TEST(ResourcesTest, SettingsMenu) {
  constexpr ExpectedItem kItems[] = {{32774, L"刷新"}, {32778, L"清理缓存"}, {32776, L"开机启动"}};
  ExpectSubmenu(res::LoadMenu(149), L"设置", kItems);
}

TEST(ResourcesTest, TrayMenu) {
  constexpr ExpectedItem kItems[] = {{32781, L"打开"}, {32782, L"退出"}};
  ExpectSubmenu(res::LoadMenu(156), L"Tarnvale", kItems);
}

// An unknown id gives an empty list, even 150, right after the settings menu's 149.
TEST(ResourcesTest, UnknownMenuIsEmpty) {
  EXPECT_TRUE(res::LoadMenu(0).empty());
  EXPECT_TRUE(res::LoadMenu(150).empty());
}

}  // namespace
