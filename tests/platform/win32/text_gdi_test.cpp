// The GDI text renderer against the real GDI of the system (Wine's under
// ctest): the fonts it chooses for the skin's faces. The cases every
// renderer shares are in tests/platform/text, run here against this one.
#include "platform/win32/text_gdi.h"

#include "tests/platform/text/renderer_under_test.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform::win32 {
namespace {

TEST(GdiText, SkinFacesResolveToTheirOwnFontsOrInstalledCjkOnes) {
  auto text = CreateGdiText();
  struct Case {
    const wchar_t* face;
    std::set<std::wstring> chosen;
  };
  const Case cases[] = {
      {L"宋体", {L"宋体", L"SimSun", L"NSimSun", L"Noto Serif CJK SC"}},
      {L"微软雅黑", {L"微软雅黑", L"Microsoft YaHei", L"Noto Sans CJK SC"}},
  };
  for (const auto& c : cases) {
    const auto font = text->CreateFont(FontRequest{c.face, 16, 0, false});
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(c.chosen.count(ChosenFace(*font))) << ChosenFace(*font).size();
  }
  // A face that is not installed gets an installed one, even when its name
  // is too long for the system to hold.
  for (const std::wstring& face : {std::wstring(L"No Such Face"), std::wstring(40, L'x')}) {
    const auto font = text->CreateFont(FontRequest{face, 16, 0, false});
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(ChosenFace(*font).empty());
    EXPECT_NE(ChosenFace(*font), face);
  }
}

}  // namespace
}  // namespace platform::win32

namespace platform {

std::unique_ptr<TextRenderer> RendererUnderTest() { return win32::CreateGdiText(); }
const wchar_t kLatinFace[] = L"Tahoma";

}  // namespace platform
