/*
 * Builds report addresses and hands them to a queue function supplied by the caller, so nothing
 * here waits for an answer. UseDeployment and UseMachine fill a ReportServices first; CStatistics
 * then keeps its own copy, and its first report runs Init, which joins settings-file values with
 * machine facts. Those facts come from a worker if PrepareMachineFacts was called earlier,
 * otherwise they are read on the spot. The union reports bypass the record and take the last
 * opened address from the hand-off state, under its lock.
 */
#include "stats/statistics.h"

#include <cwchar>
#include <mutex>
#include <system_error>

#include "app/ini.h"
#include "app/settings.h"
#include "app/text.h"
#include "stats/md5.h"
#include "stats/netcafe.h"

namespace stats {
namespace {

constexpr const wchar_t* kInstallTimePattern = L"%Y-%m-%d %H:%M:%S";
constexpr const wchar_t* kGameId = L"1049";

std::wstring ToText(long long value) { return std::to_wstring(value); }

std::wstring UnionAddress(const ReportServices& services, const wchar_t* path) {
  std::wstring lastOpened;
  if (services.handOff != nullptr) {
    // The lock covers just the copy; encoding and address building work on the local string.
    const std::lock_guard lock(services.handOff->lock);
    lastOpened = services.handOff->lastOpenedUrl;
  }
  const std::wstring r = app::AnsiToWide(app::UrlEncode(app::WideToAnsi(lastOpened)));
  return app::HttpUrl(services.unionStatisticsHost,
                      path + (L"?uId2=" + services.unionAccountId + L"&r=" + r + L"&lO=Zentogame"));
}

void Queue(const ReportServices& services, const std::wstring& url, Report report,
           const wchar_t* file) {
  // Without a queue function the report is dropped silently.
  if (services.requestToTempFile) services.requestToTempFile(url, report, file);
}

}  // namespace

void UseDeployment(ReportServices& services, const app::Deployment& deployment) {
  services.statisticsHost = deployment.StatisticsHost;
  services.unionStatisticsHost = deployment.UnionStatisticsHost;
  services.unionAccountId = deployment.UnionAccountId;
}

void UseMachine(ReportServices& services, MachineIdentity& identity,
                const platform::SystemKeys& keys, platform::MachineInfo& machine,
                std::wstring cafeVendorDomain) {
  // The domain is moved into the closure, but keys and machine are held by reference.
  services.detectNetcafe = [&keys, &machine, domain = std::move(cafeVendorDomain)] {
    return DetectNetcafe(keys, machine, domain);
  };
  services.machineIdText = [&identity] { return identity.GetMachineIdText(); };
  services.adapterIdText = [&identity] { return identity.GetAdapterIdText(); };
}

CStatistics::CStatistics(ReportServices services) : services_(std::move(services)) {}

CStatistics::~CStatistics() {
  // The future is not valid when no reading was started or when Facts() has already taken the
  // result.
  if (pendingFacts_.valid()) pendingFacts_.wait();
}

CStatistics::MachineFacts CStatistics::ReadMachineFacts() const {
  MachineFacts facts;
  // An unset test counts as no cafe; an unset identity text is digested as empty text.
  facts.netcafe = services_.detectNetcafe && services_.detectNetcafe();
  facts.machineId = Md5Hex(services_.machineIdText ? services_.machineIdText() : std::wstring());
  facts.adapterId = Md5Hex(services_.adapterIdText ? services_.adapterIdText() : std::wstring());
  return facts;
}

void CStatistics::PrepareMachineFacts() {
  if (facts_ || pendingFacts_.valid()) return;
  try {
    // The async policy forces a thread; a deferred task would run inside get(), back on the
    // caller's thread.
    pendingFacts_ = std::async(std::launch::async, [this] { return ReadMachineFacts(); });
  } catch (const std::system_error&) {
    // No thread to spare: the first report reads the facts itself.
  }
}

const CStatistics::MachineFacts& CStatistics::Facts() {
  // get() waits for the worker and empties the future, so the result must be kept in facts_ for
  // later calls.
  if (!facts_) facts_ = pendingFacts_.valid() ? pendingFacts_.get() : ReadMachineFacts();
  return *facts_;
}

std::time_t CStatistics::Now() const {
  return services_.now ? services_.now() : std::time(nullptr);
}

void CStatistics::Init() {
  if (m_bInitialized) return;
  m_bInitialized = true;
  const std::wstring& file = services_.settingsFile;

  m_strGuid = app::ReadIniString(L"Install", L"GUID", L"", file);
  // A new GUID is stored at once so that the next run reads the same one; the install time below
  // follows the same pattern.
  if (m_strGuid.empty()) {
    m_strGuid = app::EraseAll(app::NewGuidText(), L"-");
    app::WriteIniString(L"Install", L"GUID", m_strGuid, file);
  }
  m_strInstallTime = app::ReadIniString(L"Install", L"InstallTime", L"", file);
  if (m_strInstallTime.empty()) {
    m_strInstallTime = app::FormatLocalTime(kInstallTimePattern, Now());
    app::WriteIniString(L"Install", L"InstallTime", m_strInstallTime, file);
  }
  m_nInstallType = app::ReadIniInt(L"Install", L"InstallType", 0, file);
  m_bAutorun = services_.commandLine.find(L"/autorun") != std::wstring::npos;
  m_bNetcafe = Facts().netcafe;
  m_strMachineId = GetMachineId();
  // The digest is fetched before the lock is taken, because it may wait for the worker or read the
  // machine.
  const std::wstring adapterId = GetAdapterId();
  if (services_.handOff != nullptr) {
    const std::lock_guard lock(services_.handOff->lock);
    m_strAdapterId = adapterId;
    services_.handOff->adapterDigest = adapterId;
  } else {
    m_strAdapterId = adapterId;
  }
}

std::wstring CStatistics::GetMachineId() {
  // The field is empty until Init fills it through this method, so an earlier caller gets the
  // cached facts instead.
  if (!m_strMachineId.empty()) return m_strMachineId;
  return Facts().machineId;
}

std::wstring CStatistics::GetAdapterId() {
  if (!m_strAdapterId.empty()) return m_strAdapterId;
  return Facts().adapterId;
}

// Reads fields that Init fills, so the senders call Init first. An uninstall on the install day
// carries e7=1 and at=6; e6 is 1 in a cafe and 2 elsewhere.
std::wstring CStatistics::ReportAddress(int e7, int at) const {
  // The values go in as they are, unencoded: the service expects e9's space
  // and colons verbatim.
  std::wstring query = std::wstring(L"/ps.gif?id=2&gid=") + kGameId + L"&e1=" + m_strClientType +
                       L"&e2=" + services_.refer + L"&e3=" + services_.uid + L"&e4=" + m_strGuid +
                       L"&e5=" + m_strMachineId + L"&e6=" + ToText(m_bNetcafe ? 1 : 2);
  if (e7 != 0) query += L"&e7=" + ToText(e7);
  query += L"&e8=" + ToText(app::ClientVersion) + L"&e9=" + m_strInstallTime + L"&at=" + ToText(at);
  return app::HttpUrl(services_.statisticsHost, query);
}

void CStatistics::SendInstallReport() {
  Init();
  Queue(services_, ReportAddress(0, m_nInstallType == 1 ? 3 : 2), Report::Install,
        kInstallReportFile);
}

void CStatistics::SendActivityReport() {
  if (m_bActivitySent) return;
  Init();
  m_bActivitySent = true;
  Queue(services_, ReportAddress(0, m_bAutorun ? 4 : 5), Report::Activity, kActivityReportFile);
}

void CStatistics::SendUninstallReport() {
  Init();
  const std::wstring today = app::FormatLocalTime(L"%Y-%m-%d", Now());
  // Install time "2026-12-18 10:00:00" contains "2026-12-18", so an uninstall that day sends e7=1
  // and one the next day 2. The empty check matters because find() locates an empty string in any
  // text.
  const bool installedToday = !today.empty() && m_strInstallTime.find(today) != std::wstring::npos;
  Queue(services_, ReportAddress(installedToday ? 1 : 2, 6), Report::Uninstall,
        kUninstallReportFile);
}

void SendUnionReportPlatform(const ReportServices& services) {
  Queue(services, UnionAddress(services, L"/web/ajax70"), Report::UnionPlatform,
        kUnionPlatformFile);
}

void SendUnionReportOther(const ReportServices& services) {
  Queue(services, UnionAddress(services, L"/web/ajax71"), Report::UnionOther, kUnionOtherFile);
}

bool IsActiveMarked(const std::wstring& settingsFile) {
  return app::ReadIniInt(L"Common", L"ActiveCount", 0, settingsFile) == 1;
}

void MarkActive(const std::wstring& settingsFile) {
  app::WriteIniString(L"Common", L"ActiveCount", L"1", settingsFile);
}

}  // namespace stats
