// The application module: the one object that lives for the whole process.
// It owns the backdrop and the login window, creates the social sign-in and
// game windows on request, holds the settings, the statistics record and
// the request pool, routes every window message to the form that owns the
// target window, and is the message loop's only filter.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/custom_messages.h"
#include "app/handoff.h"
#include "app/rate_limit.h"
#include "app/settings.h"
#include "forms/form_hosts.h"
#include "forms/form_login.h"
#include "forms/form_progress.h"
#include "net/download_pool.h"
#include "platform/types.h"
#include "skin/form_back.h"
#include "stats/machine_identity.h"
#include "stats/statistics.h"
#include "upgrade/upgrade_flow.h"

class CFormQQLogin;
class CFormGame;

namespace platform {
class SystemKeys;
class MachineInfo;
}  // namespace platform

// What the module takes from its surroundings; the entry point gives the
// real system's, tests give fixtures.
struct ModuleEnvironment {
  // The whole process command line, program path included.
  std::wstring commandLine;
  const platform::SystemKeys* systemKeys = nullptr;
  platform::MachineInfo* machineInfo = nullptr;
  // The time the limit on a page's outside starts is measured by; the
  // steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// The module is every window's host: the windows ask it, and it does what
// one window needs of another.
class CGlobalModule : public forms::LoginHost,
                      public forms::SocialHost,
                      public forms::GameHost,
                      public forms::ProgressHost,
                      public upgrade::UpgradeHost {
 public:
  explicit CGlobalModule(ModuleEnvironment environment);
  CGlobalModule(const CGlobalModule&) = delete;
  CGlobalModule& operator=(const CGlobalModule&) = delete;
  // Stops the pool, then releases the windows' objects.
  ~CGlobalModule() override;

  // The message filter: true when a form consumed the message.
  virtual bool PreTranslateMessage(platform::Message* msg);

  // Loads the title and class name and registers the window class; then
  // runs the mode the command line asks for and returns its exit code.
  int Start();
  int Run();
  platform::LResult MainWindowProc(platform::WindowHandle window, std::uint32_t message,
                                   platform::WParam wParam, platform::LParam lParam);

  // Settings and addresses.
  std::wstring GetLoginUrl() const override { return m_settings.LoginUrl; }
  std::wstring GetRefer() const { return m_settings.Refer; }
  std::wstring GetUid() const { return m_settings.UID; }
  std::wstring GetBrowserPath() const { return m_settings.BrowserPath; }
  std::int32_t GetTopMost() const override { return m_settings.TopMost; }
  const std::wstring& GetClassName() const override { return m_strClassName; }
  const std::wstring& GetTitle() const override { return m_strTitle; }

  // Shell services. The launcher's own addresses (its link buttons).
  void OpenUrlInBrowser(const std::wstring& url) override;
  // An address a page handed over (a blocked navigation or a new window):
  // opened only when the player's own click or key led to it, and at most
  // three times in ten seconds.
  void OpenPageUrlInBrowser(const std::wstring& url, bool userGesture) override;
  std::wstring GetPayUrl() const override;

  // Requests.
  void RequestVersionFile() override;
  bool RequestInstaller() override;
  void RequestToTempFile(const std::wstring& url, std::int32_t tag, const std::wstring& fileName);

  // The activity report, sent at most once per process.
  void SendActivityReport() override;

  // The windows' view of each other.
  void PresentBackdrop(bool keepPosition) override;
  platform::WindowHandle SocialLoginWindow() const override;
  platform::WindowHandle SocialOwnerWindow() const override;
  void ForwardToLogin(const std::wstring& url) override;

  // Stored from the login page's addresses, read by the pay address.
  void SetUserName(const std::wstring& userName) override { m_strUserName = userName; }
  void SetServerId(const std::wstring& serverId) override { m_strServerId = serverId; }
  const std::wstring& UserName() const { return m_strUserName; }
  const std::wstring& ServerId() const { return m_strServerId; }

  // The windows; null when a social sign-in or game window is not open.
  CFormLogin& Login() { return m_login; }
  skin::CFormBack& Backdrop() { return m_back; }
  CFormGame* Game() const { return m_pGame; }
  CFormQQLogin* SocialLogin() const { return m_pQQLogin; }

  // The upgrade's view of the module.
  platform::WindowHandle LoginWindow() const override;
  platform::WindowHandle BackdropWindow() const override;
  std::wstring LatestVersion() const override;
  void SetLatestVersion(const std::wstring& version) override;
  void OnInstallerProgress(int percent) override;

 private:
  static void OnRequest(void* context, std::int32_t tag, std::int32_t event, std::int32_t result,
                        std::intptr_t argument);
  stats::ReportServices MakeReportServices();
  void OpenGame();
  void OpenSocialLogin(platform::LParam mode);
  void ReturnFromGame();
  // Runs on the UI thread: shows the installer download's progress window,
  // or closes it when the download is over.
  void ShowInstallerProgress(int percent);
  // Frees the objects of forms whose windows are gone.
  void ReleaseClosedForms();

  ModuleEnvironment m_environment;
  std::wstring m_strTitle;
  std::wstring m_strClassName;
  std::wstring m_strUserName;
  std::wstring m_strServerId;
  skin::CFormBack m_back;
  CFormLogin m_login;
  CFormProgress m_progress;
  // The current social sign-in and game windows; the module forgets them as
  // the windows go, and frees each object once its window is destroyed.
  CFormQQLogin* m_pQQLogin = nullptr;
  CFormGame* m_pGame = nullptr;
  std::vector<std::unique_ptr<CFormQQLogin>> m_socialForms;
  std::vector<std::unique_ptr<CFormGame>> m_gameForms;
  app::HandOff m_handOff;
  app::Settings m_settings;
  // Reads this machine's identity texts for the reports; empty without machine facts.
  std::unique_ptr<stats::MachineIdentity> m_pIdentity;
  stats::CStatistics m_statistics;
  std::unique_ptr<net::CDownloadPool> m_pPool;
  mutable std::mutex m_latestLock;
  std::wstring m_strLatestVersion;
  bool m_bVersionRequested = false;
  app::RateLimit m_pageStarts{3, std::chrono::seconds(10)};
};
