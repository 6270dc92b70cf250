/*
 * Tests the usage reports: the exact addresses they request, how often they go out and what they
 * leave in the settings file. No request is made, since the fixture replaces the request function
 * with one that stores its arguments in queued. A CStatistics stands for one run of the program:
 * it fills its record once, from the settings file and the identity functions, and its Send
 * methods build addresses from it. PrepareMachineFacts can read the machine's part ahead on a
 * worker thread. The union reports use the services alone and need no record.
 */
#include "stats/statistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "app/ini.h"
#include "platform/system_keys.h"
#include "stats/md5.h"
#include "tests/support/temp_dir.h"

namespace {

// The arguments of one request, kept in the order of the calls.
struct Queued {
  std::wstring url;
  stats::Report report;
  std::wstring file;
};

// Local noon of a day, so the date is the same in every time zone setting.
std::time_t LocalNoon(int year, int month, int day) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so December 2026 is 126 and 11.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // A negative value lets mktime find out whether daylight saving time applies on that day.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

class Reports : public testing::Test {
 protected:
  Reports() {
    settings = (tree.Path() / "Ferrel.ini").wstring();
    // The functions set here capture the fixture and read now and netcafe when they are called, so
    // a test can change either one after the services were set up.
    services.requestToTempFile = [this](const std::wstring& url, stats::Report report,
                                        const std::wstring& file) {
      queued.push_back({url, report, file});
    };
    services.settingsFile = settings;
    services.statisticsHost = L"localhost:17805";
    services.unionStatisticsHost = L"localhost:17806";
    services.unionAccountId = L"ABCDEFGHIJ";
    services.now = [this] { return now; };
    services.detectNetcafe = [this] {
      // Counts the calls, which shows how often a record was filled.
      ++netcafeTests;
      return netcafe;
    };
    services.machineIdText = [] { return std::wstring(L"abc"); };  // MD5 900150...
    services.adapterIdText = [] { return std::wstring(L"a"); };    // MD5 0cc175...
    // The address of a fixture member: the record publishes the adapter digest there, and the
    // union reports take the last opened page from it.
    services.handOff = &handOff;
  }

  // An installation record as the settings file holds it.
  void Record(const std::wstring& installTime, int installType) {
    app::WriteIniString(L"Install", L"GUID", L"0123456789ABCDEF0123456789ABCDEF", settings);
    app::WriteIniString(L"Install", L"InstallTime", installTime, settings);
    app::WriteIniString(L"Install", L"InstallType", std::to_wstring(installType), settings);
  }

  kxtest::TempDir tree{"stats"};
  std::wstring settings;
  stats::ReportServices services;
  app::HandOff handOff;
  std::vector<Queued> queued;
  // Noon on the day that the tests record as the install date, but at another time than the
  // recorded 09:30:05, so the two can't be mixed up in an address.
  std::time_t now = LocalNoon(2026, 12, 18);
  bool netcafe = false;
  int netcafeTests = 0;
};

// The start shared by the expected addresses: e2 and e3 are what is sent when a test sets neither
// refer nor uid, e4 is the id written by Record, and e5 is the MD5 of the machine text "abc".
constexpr const wchar_t* kHead =
    L"http://localhost:17805/ps.gif?id=2&gid=1049&e1=wd&e2=Zevuruvurir&e3=kdrs"
    L"&e4=0123456789ABCDEF0123456789ABCDEF&e5=900150983cd24fb0d6963f7d28e17f72";

// Compares whole addresses, so a change in the order or form of a field fails. The last field, at,
// is 2 or 3 for installs of type 0 or 1, 4 or 5 for activity with or without "/autorun", and 6 for
// an uninstall. "/AUTORUN" gives 5 because letter case counts. In e7 an uninstall on the install
// day gives 1 and a later day 2; e9 remains the recorded install time even when now is a day
// later.
TEST_F(Reports, AddressesByteForByte) {
  enum class Op { Install, Activity, Uninstall };
  const struct {
    const char* name;
    Op op;
    int installType;
    const wchar_t* commandLine;
    bool netcafe;
    // Hides the fixture's member of the same name. The rows take their value when the table is
    // built, before the loop starts to change the member.
    std::time_t now;
    std::wstring expected;
    stats::Report report;
    const wchar_t* file;
  } cases[] = {
      {"install at=2", Op::Install, 0, L"launcher /setupsucc", false, now,
       std::wstring(kHead) + L"&e6=2&e8=3000&e9=2026-12-18 09:30:05&at=2", stats::Report::Install,
       L"InstallStat.tmp"},
      {"install at=3", Op::Install, 1, L"launcher /setupsucc", false, now,
       std::wstring(kHead) + L"&e6=2&e8=3000&e9=2026-12-18 09:30:05&at=3", stats::Report::Install,
       L"InstallStat.tmp"},
      {"activity at=4 with /autorun", Op::Activity, 0, L"/usr/bin/launcher /autorun", false, now,
       std::wstring(kHead) + L"&e6=2&e8=3000&e9=2026-12-18 09:30:05&at=4", stats::Report::Activity,
       L"ActiveStat.tmp"},
      {"activity at=5 without", Op::Activity, 0, L"/usr/bin/launcher /AUTORUN", false, now,
       std::wstring(kHead) + L"&e6=2&e8=3000&e9=2026-12-18 09:30:05&at=5", stats::Report::Activity,
       L"ActiveStat.tmp"},
      {"uninstall e7=1 on the install day", Op::Uninstall, 0, L"launcher /uninstallsucc", false,
       now, std::wstring(kHead) + L"&e6=2&e7=1&e8=3000&e9=2026-12-18 09:30:05&at=6",
       stats::Report::Uninstall, L"UninstallStat.tmp"},
      {"uninstall e7=2 a day later", Op::Uninstall, 0, L"launcher /uninstallsucc", false,
       LocalNoon(2026, 12, 19),
       std::wstring(kHead) + L"&e6=2&e7=2&e8=3000&e9=2026-12-18 09:30:05&at=6",
       stats::Report::Uninstall, L"UninstallStat.tmp"},
      {"e6=1 in an internet cafe", Op::Install, 0, L"launcher /setupsucc", true, now,
       std::wstring(kHead) + L"&e6=1&e8=3000&e9=2026-12-18 09:30:05&at=2", stats::Report::Install,
       L"InstallStat.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record(L"2026-12-18 09:30:05", c.installType);
    // Without this the requests of earlier cases would stay in the list and the check for a single
    // one would fail.
    queued.clear();
    services.commandLine = c.commandLine;
    netcafe = c.netcafe;
    now = c.now;
    // Built anew for each case, after the settings and services are in place: a record is filled
    // once and would keep the values of the case before.
    stats::CStatistics record(services);
    switch (c.op) {
      case Op::Install:
        record.SendInstallReport();
        break;
      case Op::Activity:
        record.SendActivityReport();
        break;
      case Op::Uninstall:
        record.SendUninstallReport();
        break;
    }
    // Has to stop the test on failure, since the lines below read the first element.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].url, c.expected);
    EXPECT_EQ(queued[0].report, c.report);
    EXPECT_EQ(queued[0].file, c.file);
  }
}

// Both texts go into the address without escaping: the "&x=1" in refer becomes a field of its own
// and the space in uid stays a space.
TEST_F(Reports, ReferAndUidComeFromTheSettingsAsTheyAre) {
  Record(L"2026-12-18 09:30:05", 0);
  services.refer = L"site&x=1";
  services.uid = L"u 1";
  stats::CStatistics record(services);
  record.SendInstallReport();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(queued[0].url.find(L"&e2=site&x=1&e3=u 1&e4="), std::wstring::npos) << queued[0].url;
}

TEST_F(Reports, OneActivityReportPerProcessHoweverOftenThePageCompletes) {
  Record(L"2026-12-18 09:30:05", 0);
  stats::CStatistics record(services);
  // The first call sends and sets m_bActivitySent; the four after it add no request.
  for (int i = 0; i < 5; ++i) record.SendActivityReport();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].report, stats::Report::Activity);
  EXPECT_TRUE(record.m_bActivitySent);
  // The next process (a new record) reports again: there is no daily rule.
  stats::CStatistics nextRun(services);
  nextRun.SendActivityReport();
  EXPECT_EQ(queued.size(), 2u);
}

// Starts with no settings file, so the first report has to create the id and store the current
// time. The second record stands for a later run and has to find both.
TEST_F(Reports, InitCreatesTheInstallationIdOnceAndKeepsTheInstallTime) {
  now = LocalNoon(2026, 12, 18);
  stats::CStatistics first(services);
  first.SendInstallReport();
  first.SendUninstallReport();
  EXPECT_EQ(netcafeTests, 1);  // The record is filled once per process.
  ASSERT_EQ(first.m_strGuid.size(), 32u);
  // Finding no other character proves that the 32 digits are upper-case hex without dashes or
  // braces.
  EXPECT_EQ(first.m_strGuid.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
  EXPECT_EQ(app::ReadIniString(L"Install", L"GUID", L"", settings), first.m_strGuid);
  EXPECT_EQ(app::ReadIniString(L"Install", L"InstallTime", L"", settings), L"2026-12-18 12:00:00");
  EXPECT_EQ(first.m_strInstallTime, L"2026-12-18 12:00:00");

  // Moves the clock on by some weeks: a record that stored the time again would now show January.
  now = LocalNoon(2027, 1, 5);
  stats::CStatistics second(services);
  second.Init();
  EXPECT_EQ(second.m_strGuid, first.m_strGuid);
  EXPECT_EQ(second.m_strInstallTime, L"2026-12-18 12:00:00");
}

TEST_F(Reports, DigestsOfTheIdentityTexts) {
  stats::CStatistics record(services);
  record.Init();
  EXPECT_EQ(record.m_strMachineId, L"900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(record.m_strAdapterId, L"0cc175b9c0f1b6a831c399e269772661");
  // The digest is shared with other threads, so the test reads it under the same lock.
  const std::lock_guard lock(handOff.lock);
  EXPECT_EQ(handOff.adapterDigest, L"0cc175b9c0f1b6a831c399e269772661");
}

// Empty identity texts still give a full 32-digit digest, the MD5 of zero bytes, so these fields
// of a report don't become empty.
TEST_F(Reports, WithNoIdentitySourceBothDigestsAreOfEmptyInput) {
  services.machineIdText = [] { return std::wstring(); };
  services.adapterIdText = [] { return std::wstring(); };
  stats::CStatistics record(services);
  record.Init();
  EXPECT_EQ(record.m_strMachineId, L"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(record.m_strAdapterId, L"d41d8cd98f00b204e9800998ecf8427e");
}

// The facts read ahead on a worker are the ones the first report sends, and
// the machine is read for them once.
TEST_F(Reports, MachineFactsReadAheadOnAWorkerFillTheFirstReport) {
  Record(L"2026-12-18 09:30:05", 0);
  std::atomic<int> identityReads{0};
  // Not atomic, so it may be read only after the report has taken over the worker's results. It is
  // declared before the record, which therefore ends before it does.
  std::thread::id readOn;
  services.detectNetcafe = [&] {
    readOn = std::this_thread::get_id();
    // Differs from the fixture's false, so e6=1 in the address shows that the worker's answer was
    // used.
    return true;
  };
  services.machineIdText = [&] {
    ++identityReads;
    return std::wstring(L"abc");
  };
  services.adapterIdText = [&] {
    ++identityReads;
    return std::wstring(L"a");
  };
  stats::CStatistics record(services);
  record.PrepareMachineFacts();
  // The second call must not start another reading; the count of 2 below stands for one machine
  // text and one adapter text.
  record.PrepareMachineFacts();
  record.SendActivityReport();
  // The test thread sent the report, yet the detection ran on another thread.
  EXPECT_NE(readOn, std::this_thread::get_id());
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].url, std::wstring(kHead) + L"&e6=1&e8=3000&e9=2026-12-18 09:30:05&at=5");
  EXPECT_EQ(record.GetAdapterId(), L"0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(identityReads.load(), 2);
  {
    const std::lock_guard lock(handOff.lock);
    EXPECT_EQ(handOff.adapterDigest, L"0cc175b9c0f1b6a831c399e269772661");
  }
  // A record that goes before any report waits for its reading to end.
  {
    stats::CStatistics unused(services);
    // The record leaves its scope right after this, while the worker may still be running and
    // using the counters of this test.
    unused.PrepareMachineFacts();
  }
  // Two more reads than before: the reading was finished before the record was gone, though no
  // report ever used it.
  EXPECT_EQ(identityReads.load(), 4);
}

// A transfer reads the adapter digest under the hand-off lock while the UI
// thread fills the record.
TEST_F(Reports, TheAdapterDigestIsPublishedUnderTheHandOffLock) {
  std::atomic<bool> done{false};
  std::wstring seen;
  std::thread reader([&] {
    // Takes the lock anew in each round, so the record gets its chance to publish between two
    // reads.
    while (!done.load()) {
      const std::lock_guard lock(handOff.lock);
      seen = handOff.adapterDigest;
    }
  });
  stats::CStatistics record(services);
  record.Init();
  done = true;
  reader.join();
  // The reader may have seen nothing but the state before publication, so empty is a valid result;
  // a part of a digest is not. After the join, seen can be read without the lock.
  EXPECT_TRUE(seen.empty() || seen == L"0cc175b9c0f1b6a831c399e269772661");
}

// The page is encoded as UTF-8 bytes in lower-case hex: a space becomes %20, the dot %2e, and 页
// its three bytes %e9%a1%b5. The two reports differ in address (ajax70 and ajax71), report kind
// and file.
TEST_F(Reports, UnionReportsCarryTheEncodedLastPage) {
  {
    const std::lock_guard lock(handOff.lock);
    handOff.lastOpenedUrl = L"a b";
  }
  stats::SendUnionReportPlatform(services);
  {
    const std::lock_guard lock(handOff.lock);
    handOff.lastOpenedUrl = L"http://x.test/页?q=1";
  }
  stats::SendUnionReportOther(services);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].url,
            L"http://localhost:17806/web/ajax70?uId2=ABCDEFGHIJ&r=a%20b&lO=Zentogame");
  EXPECT_EQ(queued[0].report, stats::Report::UnionPlatform);
  EXPECT_EQ(queued[0].file, L"OrloBrowser.tmp");
  EXPECT_EQ(queued[1].url,
            L"http://localhost:17806/web/ajax71?uId2=ABCDEFGHIJ"
            L"&r=http%3a%2f%2fx%2etest%2f%e9%a1%b5%3fq%3d1&lO=Zentogame");
  EXPECT_EQ(queued[1].report, stats::Report::UnionOther);
  EXPECT_EQ(queued[1].file, L"ElseBrowser.tmp");
  // The union reports don't touch the statistics record.
  EXPECT_EQ(netcafeTests, 0);
}

TEST_F(Reports, ActivityMarker) {
  // With no settings file there is no count, which reads as not marked.
  EXPECT_FALSE(stats::IsActiveMarked(settings));
  app::WriteIniString(L"Common", L"ActiveCount", L"2", settings);
  EXPECT_FALSE(stats::IsActiveMarked(settings));  // Only the value 1 marks.
  // Replaces the 2 with 1 and doesn't add to it, despite the name of the key.
  stats::MarkActive(settings);
  EXPECT_TRUE(stats::IsActiveMarked(settings));
  EXPECT_EQ(app::ReadIniString(L"Common", L"ActiveCount", L"", settings), L"1");
}

// Starts from fresh services without a hand-off, so no last page is known and the r field is sent
// empty.
TEST(ReportDeployment, HostsAndTheUnionAccountComeFromTheDeployment) {
  app::Deployment deployment;
  deployment.StatisticsHost = L"stats.test:8080";
  deployment.UnionStatisticsHost = L"union.test";
  deployment.UnionAccountId = L"QWERTYUIOP";
  stats::ReportServices services;
  stats::UseDeployment(services, deployment);
  std::vector<std::wstring> urls;
  services.requestToTempFile = [&](const std::wstring& url, stats::Report, const std::wstring&) {
    urls.push_back(url);
  };
  stats::SendUnionReportPlatform(services);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0], L"http://union.test/web/ajax70?uId2=QWERTYUIOP&r=&lO=Zentogame");
  EXPECT_EQ(services.statisticsHost, L"stats.test:8080");
}

// The record filled from a fixture machine with no system keys, the
// processor reading left out.
class NoSystemKeys : public platform::SystemKeys {
 public:
  bool KeyExists(const std::wstring&) const override { return false; }
  std::optional<std::wstring> ReadValue(const std::wstring&, const std::wstring&) const override {
    return std::nullopt;
  }
};

// Gives one fixed answer per source, so the identity texts can be worked out by hand.
class FixtureMachine : public platform::MachineInfo {
 public:
  std::optional<platform::CpuIdRegisters> ReadCpuIdLeaf1() override { return std::nullopt; }
  std::vector<platform::DiskSerialData> ReadDiskSerials() override {
    // The disk answers through method 1; with no entry of method 0, this one is used.
    return {{1, platform::SerialForm::Text, "DISK1"}};
  }
  std::optional<std::vector<platform::NetworkAdapter>> ListAdapters() override {
    return std::vector<platform::NetworkAdapter>{
        {"eth0", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, platform::kAdapterEthernet, true}};
  }
  std::optional<std::vector<std::wstring>> RunningProcessNames() override {
    // A single process, and its name is one of the traces.
    return std::vector<std::wstring>{L"Txwu.exe"};
  }
};

TEST(ReportMachine, TheRecordTakesItsIdentityFromTheMachine) {
  kxtest::TempDir tree{"stats"};
  FixtureMachine machine;
  stats::MachineIdentity identity(machine);
  const NoSystemKeys keys;
  stats::ReportServices services;
  services.settingsFile = (tree.Path() / "Ferrel.ini").wstring();
  // Puts functions that read these objects into the services, in place of the fixed lambdas used
  // by the tests above.
  stats::UseMachine(services, identity, keys, machine, L"netbar.example");
  stats::CStatistics record(services);
  record.Init();
  EXPECT_TRUE(record.m_bNetcafe);  // "Txwu.exe" runs.
  // The disk serial "DISK1" is followed directly by the adapter text "001122334455"; the
  // processor, which gave no reading, adds neither text nor a separator.
  EXPECT_EQ(record.m_strMachineId, stats::Md5Hex(L"DISK1001122334455"));
  EXPECT_EQ(record.m_strAdapterId, stats::Md5Hex(L"001122334455"));
}

}  // namespace
