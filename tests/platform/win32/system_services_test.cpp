// The Windows system keys and the administrators' private folders, against
// the real registry and file system: run under Wine by ctest, where the
// user is an administrator.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/win32/system_keys_registry.h"
#include "platform/win32/wide.h"

namespace {

// A key of the machine's part of the registry, made for one test and
// removed with everything in it afterwards.
class MachineKey {
 public:
  explicit MachineKey(std::wstring path) : path_(std::move(path)) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key_, nullptr);
  }
  ~MachineKey() {
    if (key_ != nullptr) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
  }
  void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size);
  }
  bool Made() const { return key_ != nullptr; }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

TEST(RegistrySystemKeysTest, ReadsTextValuesOfMachineKeys) {
  const std::wstring path = L"SOFTWARE\\KxLauncherTest\\网吧";
  MachineKey key(path);
  ASSERT_TRUE(key.Made());
  const std::wstring folder = L"C:\\游戏\\Orlo";
  key.Set(L"Path", REG_SZ, folder.c_str(), static_cast<DWORD>((folder.size() + 1) * 2));
  // Stored without its terminating NUL, as a careless writer leaves it.
  const std::wstring bare = L"abc";
  key.Set(L"Bare", REG_SZ, bare.c_str(), static_cast<DWORD>(bare.size() * 2));
  const DWORD number = 1;
  key.Set(L"Number", REG_DWORD, &number, sizeof(number));
  const std::wstring longText(259, L'x');
  key.Set(L"Long", REG_SZ, longText.c_str(), static_cast<DWORD>((longText.size() + 1) * 2));

  const platform::win32::RegistrySystemKeys keys;
  EXPECT_TRUE(keys.KeyExists(path));
  EXPECT_FALSE(keys.KeyExists(path + L"\\Missing"));
  EXPECT_EQ(keys.ReadValue(path, L"Path"), folder);
  EXPECT_EQ(keys.ReadValue(path, L"Bare"), bare);
  EXPECT_EQ(keys.ReadValue(path, L"Long"), longText);
  EXPECT_EQ(keys.ReadValue(path, L"Number"), std::nullopt);
  EXPECT_EQ(keys.ReadValue(path, L"Missing"), std::nullopt);
  EXPECT_EQ(keys.ReadValue(path + L"\\Missing", L"Path"), std::nullopt);
  EXPECT_FALSE(keys.KeyExists(std::wstring(L"SOFTWARE\0KxLauncherTest", 24)));
}

TEST(SystemPrivateFolderTest, FreshFoldersInTheSystemTemporaryFolder) {
  ASSERT_TRUE(IsUserAnAdmin()) << "Wine runs programs as an administrator";
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::filesystem::path temporary = std::filesystem::path(windows) / L"Temp";

  const std::string first = platform::CreateSystemPrivateFolder("kx-test-private-");
  const std::string second = platform::CreateSystemPrivateFolder("kx-test-private-");
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  for (const auto& made : {first, second}) {
    const std::filesystem::path folder(platform::Utf8ToWide(made));
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << made;
    EXPECT_TRUE(std::filesystem::equivalent(folder.parent_path(), temporary)) << made;
    EXPECT_EQ(folder.filename().wstring().rfind(L"kx-test-private-", 0), 0u) << made;
  }
  EXPECT_TRUE(platform::WriteNewFile(first + "\\copy.exe", std::vector<std::uint8_t>{1, 2}, 0700));

  // Folders younger than the age stay; old enough, they go with their
  // contents.
  platform::RemoveSystemPrivateFolders("kx-test-private-", std::chrono::hours(1));
  EXPECT_TRUE(std::filesystem::exists(platform::Utf8ToWide(first)));
  platform::RemoveSystemPrivateFolders("kx-test-private-", std::chrono::seconds(0));
  EXPECT_FALSE(std::filesystem::exists(platform::Utf8ToWide(first)));
  EXPECT_FALSE(std::filesystem::exists(platform::Utf8ToWide(second)));
}

}  // namespace
