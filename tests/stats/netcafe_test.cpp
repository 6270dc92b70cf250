/*
 * Tests the search for traces of internet cafe software, together with the Linux readers of
 * processes and system keys it relies on. Keys are folders in one temporary tree and processes are
 * numbered folders in another; Detect hands both to stats::DetectNetcafe, which goes through key
 * and process traces in a fixed order. The counter in ProcTreeInfo tells how far a search went: it
 * stays 0 if a key ends the search first and is 1 once a process trace was tested. Keys and
 * processes have to be in place before Detect is called.
 */
#include "stats/netcafe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/linux/proc_processes.h"
#include "platform/linux/system_keys_xdg.h"
#include "platform/utf8.h"
#include "tests/support/temp_dir.h"

namespace {

// Process lists come from a /proc fixture; every list taken is counted.
class ProcTreeInfo : public platform::MachineInfo {
 public:
  explicit ProcTreeInfo(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}
  std::optional<platform::CpuIdRegisters> ReadCpuIdLeaf1() override { return std::nullopt; }
  std::vector<platform::DiskSerialData> ReadDiskSerials() override { return {}; }
  std::optional<std::vector<platform::NetworkAdapter>> ListAdapters() override {
    return std::nullopt;
  }
  // The real /proc reader runs on the fixture folder, so these tests cover the detection and the
  // reader together.
  std::optional<std::vector<std::wstring>> RunningProcessNames() override {
    ++lists;
    return platform::linux_fs::ListProcessNames(procRoot_);
  }
  int lists = 0;

 private:
  std::filesystem::path procRoot_;
};

class Netcafe : public testing::Test {
 protected:
  // Keys are matched as folders, so making the folder is enough; a value would be a file inside
  // it.
  void Key(const std::string& path) { keysTree.Folder("keys/" + path); }
  // A process whose executable is `exe` (a path) and whose command line
  // starts with `argument`.
  void Process(int pid, const std::string& exe, const std::string& argument = {}) {
    const std::string folder = "proc/" + std::to_string(pid);
    procTree.Folder(folder);
    // The link's target is never created: the name comes from the link's text, not from a program
    // on disk.
    if (!exe.empty()) procTree.Link(folder + "/exe", exe);
    // Arguments in /proc end with a zero byte each, so "a.exe" is stored as "a.exe", zero,
    // "--flag", zero. Without an argument the file is there but empty.
    procTree.File(folder + "/cmdline", argument.empty() ? "" : argument + '\0' + "--flag" + '\0');
    // The short name is the same for each process and matches no trace, so a hit has to come from
    // the executable or the first argument.
    procTree.File(folder + "/comm", "short\n");
  }
  bool Detect(const std::wstring& domain = L"netbar.example") {
    const platform::linux_fs::XdgSystemKeys keys(keysTree.Path() / "keys");
    return stats::DetectNetcafe(keys, info, domain);
  }

  kxtest::TempDir keysTree{"stats"};
  kxtest::TempDir procTree{"stats"};
  // Has to be declared after procTree, whose path it takes: members are initialized in the order
  // of their declaration.
  ProcTreeInfo info{procTree.Path() / "proc"};
};

// The process is a valid trace too, so the count of 0 proves that the key was tested first and
// stopped the search.
TEST_F(Netcafe, AKeyFoundEndsTheSearchBeforeAnyProcessList) {
  Key("SOFTWARE/iCafe8");
  Process(100, "/opt/cafe/QQmenu.exe");
  EXPECT_TRUE(Detect());
  EXPECT_EQ(info.lists, 0);
}

// One name differs from the trace in letter case alone, the other has the trace as its beginning;
// neither may count.
TEST_F(Netcafe, ProcessNamesMatchExactlyWithLetterCase) {
  Process(100, "/opt/cafe/qqmenu.exe");
  Process(101, "/usr/bin/QQmenu.exe.bak");
  EXPECT_FALSE(Detect());
  // All eleven process traces are tested against one list.
  EXPECT_EQ(info.lists, 1);
}

TEST_F(Netcafe, ARunningClientIsFoundByItsTrace) {
  Process(100, "/opt/cafe/QQmenu.exe");
  EXPECT_TRUE(Detect());
  EXPECT_EQ(info.lists, 1);
}

// Tests the process traces one by one. The trees are made anew in each round, so a process from an
// earlier round can't be the one that is found.
TEST(NetcafeProcesses, EachProcessTraceIsFoundInTheOneList) {
  for (const stats::NetcafeTrace& trace : stats::NetcafeTraces(L"netbar.example")) {
    if (trace.kind != stats::NetcafeTrace::Kind::Process) continue;
    kxtest::TempDir keysTree{"stats"};
    kxtest::TempDir procTree{"stats"};
    keysTree.Folder("keys");
    // Other programs around it, so the name has to be looked up, not just
    // be the only one.
    procTree.Link("proc/7/exe", "/usr/bin/zsh");
    procTree.Link("proc/8/exe", "/usr/bin/Xorg");
    // The trace holds a bare file name, so it is put behind a folder to show that the path is cut
    // off before the comparison.
    const std::string exe = "/opt/cafe/" + platform::WideToUtf8(trace.name);
    procTree.Link("proc/9/exe", exe);
    const platform::linux_fs::XdgSystemKeys keys(keysTree.Path() / "keys");
    ProcTreeInfo info{procTree.Path() / "proc"};
    EXPECT_TRUE(stats::DetectNetcafe(keys, info, L"netbar.example")) << exe;
    EXPECT_EQ(info.lists, 1) << exe;
  }
}

// The executable here is the loader, which is no trace. The match comes from the first argument,
// whose file name "TLnbLdr.exe" follows the last backslash of a Windows path.
TEST_F(Netcafe, AProgramRunThroughALoaderIsNamedByItsFirstArgument) {
  Process(100, "/usr/lib/wine/wine64-preloader", "C:\\Program Files\\Cafe\\TLnbLdr.exe");
  EXPECT_TRUE(Detect());
}

// The trace is written "\QvodNetBar\install" and the folder is "QvodNetBar/install", so the
// leading backslash must not count as an empty first part.
TEST_F(Netcafe, AKeyListedWithALeadingBackslashIsFound) {
  Key("QvodNetBar/install");
  EXPECT_TRUE(Detect());
  EXPECT_EQ(info.lists, 1);  // The process traces before trace 26 shared one list.
}

// With an empty domain the trace would shrink to the SOFTWARE folder itself, which is there on
// nearly any machine and would make the answer true.
TEST_F(Netcafe, TheVendorKeyNeedsADomain) {
  Key("SOFTWARE/netbar.example");
  EXPECT_TRUE(Detect(L"netbar.example"));
  // Without a domain the vendor trace is left out, so the software folder
  // alone is no trace.
  EXPECT_FALSE(Detect(L""));
}

TEST_F(Netcafe, NoTraceGivesFalse) {
  Key("SOFTWARE/SomethingElse");
  EXPECT_FALSE(Detect());
}

// Pins the order of the traces, which decides how early a search ends and whether a process list
// is needed at all.
TEST(NetcafeTraces, ThirtyInTheirOrder) {
  const auto traces = stats::NetcafeTraces(L"netbar.example");
  ASSERT_EQ(traces.size(), 30u);
  using K = stats::NetcafeTrace::Kind;
  // One letter per trace, K for a key and P for a process: 19 keys and 11 processes. The first 14
  // are keys, so a key among them is found without a process list.
  const std::string kinds = "KKKKKKKKKKKKKKPPPPPPKPPKPKPPKK";
  for (std::size_t i = 0; i < traces.size(); ++i) {
    EXPECT_EQ(traces[i].kind == K::Key ? 'K' : 'P', kinds[i]) << "trace " << i + 1;
  }
  EXPECT_EQ(traces[0].name, L"SOFTWARE\\Hintsoft\\PubwinClient");
  EXPECT_EQ(traces[11].name, L"SOFTWARE\\杭州顺网信息技术有限公司\\网维大师蝌蚪娱乐平台");
  EXPECT_EQ(traces[16].name, L"QQmenu.exe");
  EXPECT_EQ(traces[25].name, L"\\QvodNetBar\\install");
  EXPECT_EQ(traces[29].name, L"\\SOFTWARE\\netbar.example");
  // The vendor trace, the last of the 30, is the one that goes when there is no domain.
  EXPECT_EQ(stats::NetcafeTraces(L"").size(), 29u);
}

// A process can give two names, its executable and its first argument: process 1 gives "bash" and
// "-bash". Process 2 gives "Txwu.exe" for both once " (deleted)" is cut off, and it is listed
// once. The short name stands in when there is neither.
TEST(ProcessNames, ExecutableFirstArgumentAndShortName) {
  kxtest::TempDir tree{"stats"};
  tree.Link("1/exe", "/usr/bin/bash");
  // The explicit length keeps the closing zero byte, at which a plain C string would end.
  tree.File("1/cmdline", std::string("-bash\0", 6));
  tree.Link("2/exe", "/opt/x/Txwu.exe (deleted)");
  tree.File("2/cmdline", std::string("/opt/x/Txwu.exe\0", 16));
  tree.File("3/cmdline", "");  // A kernel thread: neither exe nor arguments.
  tree.File("3/comm", "kworker/0:1\n");
  tree.File("self/comm", "ignored\n");  // Not a process number.
  auto names = platform::linux_fs::ListProcessNames(tree.Path());
  ASSERT_TRUE(names);
  // A folder is read in no fixed order, so the names are sorted before they are compared.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::wstring>{L"-bash", L"Txwu.exe", L"bash", L"kworker/0:1"}));
  // A folder that can't be read gives no list at all, which differs from an empty list.
  EXPECT_FALSE(platform::linux_fs::ListProcessNames(tree.Path() / "missing"));
}

TEST(ProcessNames, TheRealListHoldsThisTest) {
  char self[4096] = {};
  // readlink adds no closing zero; reading one byte less than the zeroed buffer holds leaves one
  // in place.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string name = std::filesystem::path(self).filename().string();
  const auto names = platform::linux_fs::ListProcessNames("/proc");
  ASSERT_TRUE(names);
  // Widening byte by byte is right for an ASCII file name, as the test program has.
  EXPECT_NE(std::find(names->begin(), names->end(), std::wstring(name.begin(), name.end())),
            names->end());
}

TEST(SystemKeys, FoldersAndValuesMatchWithoutLetterCase) {
  kxtest::TempDir tree{"stats"};
  // Browser is a folder and so a key, Path is a file and so a value. The line end in the file is
  // not part of the value read.
  tree.File("SOFTWARE/Maker/Browser/Path", "/opt/maker/browser\n");
  const platform::linux_fs::XdgSystemKeys keys(tree.Path());
  EXPECT_TRUE(keys.KeyExists(L"SOFTWARE\\Maker\\Browser"));
  EXPECT_TRUE(keys.KeyExists(L"software\\MAKER\\browser\\"));
  EXPECT_EQ(keys.ReadValue(L"Software\\Maker\\Browser", L"path"), L"/opt/maker/browser");
  EXPECT_FALSE(keys.ReadValue(L"Software\\Maker\\Browser", L"Missing"));
  EXPECT_FALSE(keys.KeyExists(L"SOFTWARE\\Maker\\Browser\\Path"));  // A value, not a key.
  EXPECT_FALSE(keys.KeyExists(L"SOFTWARE\\Other"));
  EXPECT_FALSE(keys.KeyExists(L""));
}

TEST(SystemKeys, NamesCannotLeaveTheRoot) {
  kxtest::TempDir tree{"stats"};
  tree.Folder("root/SOFTWARE");
  // The target exists outside the root, so a false answer can't come from its absence.
  // "SOFTWARE\..\..\outside" would lead to it if the dots were followed.
  tree.File("outside/secret", "x\n");
  const platform::linux_fs::XdgSystemKeys keys(tree.Path() / "root");
  EXPECT_FALSE(keys.KeyExists(L"..\\outside"));
  EXPECT_FALSE(keys.KeyExists(L"SOFTWARE\\..\\..\\outside"));
  EXPECT_FALSE(keys.KeyExists(L"SOFTWARE/../../outside"));
  EXPECT_FALSE(keys.ReadValue(L"SOFTWARE", L"../../outside/secret"));
}

}  // namespace
