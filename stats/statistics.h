// The statistics record and the reports sent to the portal's statistics
// service (install, activity, uninstall) and its union-statistics service
// (pages opened in an outside browser). Each report is one GET request
// queued into the temporary folder; the answer is ignored.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "app/deployment.h"
#include "app/handoff.h"
#include "platform/machine_info.h"
#include "platform/system_keys.h"
#include "stats/machine_identity.h"

namespace stats {

// The reports, each queued as a request of its own kind.
enum class Report { Install, Activity, Uninstall, UnionPlatform, UnionOther };

// Queues a download of `url` into the temporary folder as `fileName`, as a
// request of `report`'s kind (the module's RequestToTempFile, which gives
// each kind its request tag).
using RequestToTempFileFn =
    std::function<void(const std::wstring& url, Report report, const std::wstring& fileName)>;

// What the reports need from the rest of the launcher.
struct ReportServices {
  RequestToTempFileFn requestToTempFile;
  // The settings file; empty means the launcher's own.
  std::wstring settingsFile;
  std::wstring refer = L"Zevuruvurir";
  std::wstring uid = L"kdrs";
  // Host names with their ports ("stats.example.com:8080").
  std::wstring statisticsHost;
  std::wstring unionStatisticsHost;
  std::wstring unionAccountId;
  // The whole command line of the process.
  std::wstring commandLine;
  // The current time; the system clock when not set.
  std::function<std::time_t()> now;
  // The internet-cafe test and the two identity texts; each is asked once.
  std::function<bool()> detectNetcafe;
  std::function<std::wstring()> machineIdText;
  std::function<std::wstring()> adapterIdText;
  // The hand-off state that transfers read the adapter digest from; may be null.
  app::HandOff* handOff = nullptr;
};

// Takes the statistics hosts and the union account id from a deployment.
void UseDeployment(ReportServices& services, const app::Deployment& deployment);

// Takes the internet-cafe test and the identity texts from this machine.
// Everything passed in must outlive the services.
void UseMachine(ReportServices& services, MachineIdentity& identity,
                const platform::SystemKeys& keys, platform::MachineInfo& machine,
                std::wstring cafeVendorDomain);

// Files the reports' answers are saved as.
inline constexpr const wchar_t* kInstallReportFile = L"InstallStat.tmp";
inline constexpr const wchar_t* kActivityReportFile = L"ActiveStat.tmp";
inline constexpr const wchar_t* kUninstallReportFile = L"UninstallStat.tmp";
inline constexpr const wchar_t* kUnionPlatformFile = L"OrloBrowser.tmp";
inline constexpr const wchar_t* kUnionOtherFile = L"ElseBrowser.tmp";

// The statistics record: who this installation and machine are. Filled by
// the first report of the run, never refreshed. Used on the UI thread only,
// except the adapter digest, which is also published to the hand-off state.
class CStatistics {
 public:
  explicit CStatistics(ReportServices services);
  // Waits for a reading of the machine facts that is still running.
  ~CStatistics();
  CStatistics(const CStatistics&) = delete;
  CStatistics& operator=(const CStatistics&) = delete;

  // Starts reading the machine facts (the internet-cafe test and the two
  // digests) on a worker thread, so that the first report finds them ready
  // instead of reading them on the UI thread. Nothing once they are read.
  void PrepareMachineFacts();

  // Fills the record once per process.
  void Init();

  void SendInstallReport();
  // At most once per process, however often it is asked for.
  void SendActivityReport();
  void SendUninstallReport();

  // The digests; the machine is read for them once per process.
  std::wstring GetMachineId();
  std::wstring GetAdapterId();

  bool m_bInitialized = false;
  std::wstring m_strGuid;
  bool m_bNetcafe = false;
  bool m_bAutorun = false;
  std::wstring m_strMachineId;
  std::wstring m_strInstallTime;
  std::wstring m_strClientType = L"wd";
  std::int32_t m_nInstallType = 0;
  bool m_bActivitySent = false;
  std::wstring m_strAdapterId;

 private:
  std::time_t Now() const;
  // The statistics address for one report; `e7` is used by the uninstall
  // report only (0 = left out).
  std::wstring ReportAddress(int e7, int at) const;

  // What the record takes from the machine; read once.
  struct MachineFacts {
    bool netcafe = false;
    std::wstring machineId;
    std::wstring adapterId;
  };
  MachineFacts ReadMachineFacts() const;
  const MachineFacts& Facts();

  ReportServices services_;
  std::optional<MachineFacts> facts_;
  // Declared last: it is waited for before the services it reads go.
  std::future<MachineFacts> pendingFacts_;
};

// The union visit reports for the page last opened outside (the hand-off
// state's last opened address), for the portal's browser and for any other.
void SendUnionReportPlatform(const ReportServices& services);
void SendUnionReportOther(const ReportServices& services);

// The activity marker in the settings file.
bool IsActiveMarked(const std::wstring& settingsFile = {});
void MarkActive(const std::wstring& settingsFile = {});

}  // namespace stats
