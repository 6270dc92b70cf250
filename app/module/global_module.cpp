/*
 * Owns the launcher's windows, routes their messages and connects them to downloads and reports.
 * Start registers a window class whose procedure is MainWindowProc; Run then chooses a mode from
 * the command line, creates the windows and enters the message loop. Game and sign-in forms live
 * in owning lists, with a raw pointer to the current one, and are freed through a posted message
 * after their windows have gone. Request events come back through the static OnRequest, while
 * installer progress is posted to the login window and shown from the window procedure.
 */
#include "app/module/global_module.h"

#include <new>
#include <utility>

#include "app/deployment.h"
#include "app/module/request_dispatch.h"
#include "app/module/startup_mode.h"
#include "app/paths.h"
#include "app/shell_services.h"
#include "app/url.h"
#include "forms/form_game.h"
#include "forms/form_qq_login.h"
#include "net/requests.h"
#include "platform/window_system.h"
#include "res/resources.h"
#include "upgrade/installer_launch.h"

namespace {

using platform::Windows;

constexpr int kTitleString = 103;
constexpr int kClassNameString = 109;
constexpr int kAppIcon = 151;
// Title and class name buffers hold 100 characters with the terminator.
constexpr std::size_t kNameLimit = 99;

// Asks the module to free the objects of forms whose windows are gone. It
// is posted, so the form's own code has returned before its object goes.
constexpr std::uint32_t WM_RELEASE_CLOSED_FORMS = platform::WM_USER + 220;

app::Settings LoadedSettings(const ModuleEnvironment& environment) {
  app::Settings settings;
  app::LoadSettings(settings, environment.commandLine, [&](const std::wstring& suffix) {
    // Without system keys the browser lookup yields an empty path, and the rest of the settings
    // still load.
    if (environment.systemKeys == nullptr) return std::wstring();
    return app::ReadPlatformBrowserPath(*environment.systemKeys, suffix);
  });
  return settings;
}

}  // namespace

// MakeReportServices reads m_environment, m_settings and m_pIdentity, so the class must declare
// all three before m_statistics: members are initialised in declaration order, whatever order this
// list has.
CGlobalModule::CGlobalModule(ModuleEnvironment environment)
    : m_environment(std::move(environment)),
      m_login(*this),
      m_progress(*this),
      m_settings(LoadedSettings(m_environment)),
      m_pIdentity(m_environment.machineInfo == nullptr
                      ? nullptr
                      : std::make_unique<stats::MachineIdentity>(*m_environment.machineInfo)),
      m_statistics(MakeReportServices()) {
  // If the pool object cannot be allocated, m_pPool stays null instead of an exception leaving the
  // constructor; RequestInstaller returns false in that state.
  m_pPool.reset(new (std::nothrow) net::CDownloadPool(&m_handOff));
}

CGlobalModule::~CGlobalModule() {
  // The pool goes first because its requests carry this object as their callback context and it
  // holds a pointer to m_handOff.
  if (m_pPool) m_pPool->Stop();
  m_pPool.reset();
  // The raw pointers are cleared before the lists that own their forms, so a message arriving
  // while a form is being destroyed finds null here, not a dying object.
  m_pQQLogin = nullptr;
  m_pGame = nullptr;
  m_socialForms.clear();
  m_gameForms.clear();
}

stats::ReportServices CGlobalModule::MakeReportServices() {
  const app::Deployment& deployment = app::GetDeployment();
  stats::ReportServices services;
  stats::UseDeployment(services, deployment);
  // Machine facts are attached only when both the identity and the system keys exist; otherwise
  // the services are built without them.
  if (m_pIdentity && m_environment.systemKeys != nullptr) {
    stats::UseMachine(services, *m_pIdentity, *m_environment.systemKeys, *m_environment.machineInfo,
                      deployment.CafeVendorDomain);
  }
  // The callback holds this module's address, so neither the services nor a copy of them may be
  // used after the module is gone.
  services.requestToTempFile = [this](const std::wstring& url, stats::Report report,
                                      const std::wstring& fileName) {
    RequestToTempFile(url, ReportTag(report), fileName);
  };
  services.refer = m_settings.Refer;
  services.uid = m_settings.UID;
  services.commandLine = m_environment.commandLine;
  services.handOff = &m_handOff;
  return services;
}

int CGlobalModule::Start() {
  m_strTitle = res::LoadString(kTitleString).substr(0, kNameLimit);
  m_strClassName = res::LoadString(kClassNameString).substr(0, kNameLimit);
  platform::WindowClass windowClass;
  windowClass.name = m_strClassName;
  windowClass.doubleClicks = true;
  windowClass.iconResource = kAppIcon;
  // A setup program closes a running launcher this way before replacing it.
  windowClass.outsideMessages = {WM_CLOSE_LOGIN};
  windowClass.proc = [this](platform::WindowHandle window, std::uint32_t message,
                            platform::WParam wParam, platform::LParam lParam) {
    return MainWindowProc(window, message, wParam, lParam);
  };
  // Registration has to precede Run, which creates the backdrop with this class name. The
  // procedure captures this, so the module must outlive the windows of the class.
  Windows().RegisterClass(windowClass);
  return Run();
}

int CGlobalModule::Run() {
  const auto loop = [this] {
    return Windows().RunMessageLoop(
        [this](platform::Message& msg) { return PreTranslateMessage(&msg); });
  };

  // In the notification modes the hidden window exists before the report is
  // queued: a report that fails at once still finds a window to close.
  switch (ModeOf(m_environment.commandLine)) {
    case StartupMode::InstallNotification:
      m_login.CreateHidden();
      m_statistics.SendInstallReport();
      return loop();
    case StartupMode::UninstallNotification:
      m_login.CreateHidden();
      m_statistics.SendUninstallReport();
      upgrade::RemoveInstallerCopies();
      return loop();
    case StartupMode::ShowDesktop:
      m_login.CreateHidden();
      Windows().ToggleDesktop();
      // Posted before the loop starts, the message waits in the queue and reaches the hidden login
      // window once the loop runs.
      Windows().PostMessage(m_login.GetHwnd(), WM_CLOSE_LOGIN, 0, 0);
      return loop();
    case StartupMode::Normal:
      break;
  }

  // The activity report needs the machine facts once the login page has
  // loaded; reading them now, on a worker, keeps that read off the UI thread
  // while the page is about to show.
  m_statistics.PrepareMachineFacts();
  m_back.SetBounds({0, 0, 1325, 800});
  m_back.CreateBackdrop(m_strClassName, m_strTitle, m_settings.TopMost);
  skin::ParkOffscreen(m_back, m_settings.TopMost);
  m_login.SetBounds({0, 0, 1325, 800});
  m_login.CreateLogin();
  // This needs the handle that CreateLogin has just produced, so it cannot move up to the rest of
  // the backdrop's set-up.
  m_back.SetLoginWindow(m_login.GetHwnd());
  skin::ParkOffscreen(m_login, m_settings.TopMost);
  app::StartIconAnimation();
  return loop();
}

// Offers a message only to the form that is in the foreground and returns true once that form
// takes it. The tests against 0 matter because a form without a window and a missing foreground
// window would otherwise compare equal.
bool CGlobalModule::PreTranslateMessage(platform::Message* msg) {
  const platform::WindowHandle foreground = Windows().GetForegroundWindow();
  if (m_pQQLogin != nullptr && m_pQQLogin->GetHwnd() == foreground && foreground != 0 &&
      m_pQQLogin->PreTranslateMessage(*msg) != 0) {
    return true;
  }
  const platform::WindowHandle login = m_login.GetHwnd();
  if (login != 0 && Windows().IsVisible(login) && login == foreground &&
      m_login.PreTranslateMessage(*msg) != 0) {
    return true;
  }
  if (m_pGame != nullptr && m_pGame->GetHwnd() == foreground && foreground != 0 &&
      m_pGame->PreTranslateMessage(*msg) != 0) {
    return true;
  }
  return false;
}

platform::LResult CGlobalModule::MainWindowProc(platform::WindowHandle window,
                                                std::uint32_t message, platform::WParam wParam,
                                                platform::LParam lParam) {
  // The module's own messages are recognised by number before any window is compared, so they work
  // whichever window of the class receives them.
  if (message == WM_RELEASE_CLOSED_FORMS) {
    ReleaseClosedForms();
    return 0;
  }
  if (message == WM_INSTALLER_PROGRESS) {
    ShowInstallerProgress(static_cast<int>(wParam));
    return 0;
  }
  if (message == WM_OPEN_GAME) {
    OpenGame();
    return 0;
  }
  // Unlike the messages above, this one does not return: it also goes on to the handler of the
  // window that received it.
  if (message == WM_OPEN_SOCIAL_LOGIN) OpenSocialLogin(lParam);

  if (m_pQQLogin != nullptr && window == m_pQQLogin->GetHwnd()) {
    // The local copy is needed because WM_DESTROY clears the member before the last HandleMessage
    // call. The object is still owned by m_socialForms, so that call remains valid.
    CFormQQLogin* const social = m_pQQLogin;
    if (message == platform::WM_DESTROY) {
      // The window is going: forget it now, free its object once its own
      // handler has returned.
      m_pQQLogin = nullptr;
      Windows().PostMessage(m_login.GetHwnd(), WM_RELEASE_CLOSED_FORMS, 0, 0);
    }
    return social->HandleMessage(window, message, wParam, lParam);
  }
  if (window == m_login.GetHwnd()) return m_login.HandleMessage(window, message, wParam, lParam);
  if (window == m_back.GetHwnd()) return m_back.HandleMessage(window, message, wParam, lParam);
  if (m_progress.GetHwnd() != 0 && window == m_progress.GetHwnd()) {
    return m_progress.HandleMessage(window, message, wParam, lParam);
  }
  if (m_pGame != nullptr && window == m_pGame->GetHwnd()) {
    if (message == platform::WM_DESTROY) {
      // The game form is not given WM_DESTROY; ReturnFromGame does the work instead. It also
      // clears m_pGame, so later messages for this window fall through to DefWindowProc.
      ReturnFromGame();
      return 0;
    }
    return m_pGame->HandleMessage(window, message, wParam, lParam);
  }
  return Windows().DefWindowProc(window, message, wParam, lParam);
}

void CGlobalModule::OpenGame() {
  ReleaseClosedForms();
  m_gameForms.push_back(std::make_unique<CFormGame>(*this));
  // The list owns the form and the member only points at it. The pointer survives growth of the
  // list, which moves the owning pointers and not the forms. It is set before CreateGame so that
  // MainWindowProc can find the form during creation.
  m_pGame = m_gameForms.back().get();
  m_pGame->SetBounds({0, 0, 1250, 700});
  m_pGame->CreateGame(m_login.GetGameUrl());
  m_pGame->Maximize();
  // Both windows are hidden, not destroyed: the login window still receives the posted release and
  // progress messages, and ReturnFromGame shows the pair again.
  Windows().ShowWindow(m_login.GetHwnd(), platform::SW_HIDE);
  Windows().ShowWindow(m_back.GetHwnd(), platform::SW_HIDE);
}

void CGlobalModule::OpenSocialLogin(platform::LParam mode) {
  // One sign-in window at a time: a page asking again moves the open one on.
  if (m_pQQLogin != nullptr && Windows().IsWindow(m_pQQLogin->GetHwnd())) {
    m_pQQLogin->Reuse(m_login.GetSocialUrl(), static_cast<int>(mode));
    return;
  }
  ReleaseClosedForms();
  m_socialForms.push_back(std::make_unique<CFormQQLogin>(*this));
  m_pQQLogin = m_socialForms.back().get();
  m_pQQLogin->SetBounds({0, 0, 880, 420});
  m_pQQLogin->CreateSocialLogin(m_login.GetSocialUrl(), static_cast<int>(mode));
  m_pQQLogin->ShowCentred();
}

void CGlobalModule::ReturnFromGame() {
  // The icon of a game window that goes while it sits in the tray would
  // otherwise stay behind with nothing to answer it.
  m_pGame->RemoveTrayIcon();
  // Clearing the member lets ReleaseClosedForms free this form, since it spares the current one.
  // The release is posted because the window is still inside its WM_DESTROY handling.
  m_pGame = nullptr;
  Windows().PostMessage(m_login.GetHwnd(), WM_RELEASE_CLOSED_FORMS, 0, 0);
  m_login.ReturnToLogin();
  const platform::WindowHandle back = m_back.GetHwnd();
  const platform::WindowHandle login = m_login.GetHwnd();
  // The zeros are ignored, as the flags keep position and size. The backdrop is raised before the
  // login window is shown and brought to the foreground, so the login page ends up in front of it.
  Windows().SetWindowPos(back, platform::InsertAfter::Top, 0, 0, 0, 0,
                         platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_SHOWWINDOW);
  Windows().ShowWindow(back, platform::SW_SHOWNA);
  Windows().ShowWindow(login, platform::SW_SHOWNA);
  Windows().SetForegroundWindow(login);
  m_login.RedrawControls(false);
}

void CGlobalModule::ReleaseClosedForms() {
  // A form is freed only if it is not current and its window no longer exists. With A current, B
  // closed and C replaced but still on screen, only B goes. Sparing the current form even without
  // a window keeps the raw pointer valid.
  const auto release = [](auto& forms, auto* current) {
    std::erase_if(forms, [current](const auto& form) {
      return form.get() != current && !Windows().IsWindow(form->GetHwnd());
    });
  };
  release(m_socialForms, m_pQQLogin);
  release(m_gameForms, m_pGame);
}

void CGlobalModule::OpenUrlInBrowser(const std::wstring& url) {
  const stats::ReportServices services = MakeReportServices();
  app::UnionReports reports;
  // Each callback holds its own copy of the services, so it does not depend on this function's
  // local variable still existing when it runs.
  reports.platform = [services] { stats::SendUnionReportPlatform(services); };
  reports.other = [services] { stats::SendUnionReportOther(services); };
  app::OpenUrlInBrowser(url, m_settings.BrowserPath, m_handOff, reports);
}

// Puts conditions on a page's request before passing it to OpenUrlInBrowser, which applies none of
// them itself. A call without a user gesture, an address that does not parse or is not a web one,
// and a start over the limit are all dropped silently; the caller gets no result.
void CGlobalModule::OpenPageUrlInBrowser(const std::wstring& url, bool userGesture) {
  if (!userGesture) return;
  // What would start nothing does not count against the limit.
  const std::optional<app::ParsedUrl> parsed = app::ParsedUrl::Parse(url);
  if (!parsed || !parsed->IsWeb()) return;
  // A clock supplied by the environment takes precedence. The default is monotonic, so changing
  // the system time does not disturb the limit.
  const auto now = m_environment.clock ? m_environment.clock() : std::chrono::steady_clock::now();
  if (!m_pageStarts.Allow(now)) return;
  OpenUrlInBrowser(url);
}

void CGlobalModule::PresentBackdrop(bool keepPosition) {
  skin::PresentBackdrop(m_back, keepPosition, m_settings.TopMost);
}

platform::WindowHandle CGlobalModule::SocialLoginWindow() const {
  return m_pQQLogin != nullptr ? m_pQQLogin->GetHwnd() : 0;
}

platform::WindowHandle CGlobalModule::SocialOwnerWindow() const { return m_login.GetHwnd(); }

void CGlobalModule::ForwardToLogin(const std::wstring& url) { m_login.LoadForwardedPage(url); }

std::wstring CGlobalModule::GetPayUrl() const {
  return app::GetPayUrl(app::GetDeployment().WebHost, m_strServerId, m_strUserName);
}

void CGlobalModule::RequestVersionFile() {
  // The folder is passed as a callable, leaving it to the request code when to look it up.
  net::RequestVersionFile({m_pPool.get(), &CGlobalModule::OnRequest, this}, m_bVersionRequested,
                          REQ_VERSION_CHECK, m_settings.VersionCheckUrl,
                          [] { return app::GetUpgradeFolder(); });
}

bool CGlobalModule::RequestInstaller() {
  // Without a pool no transfer can start, and the caller learns it here. True means only that the
  // request was handed over; its outcome arrives through OnRequest.
  if (!m_pPool) return false;
  net::RequestInstaller({m_pPool.get(), &CGlobalModule::OnRequest, this}, REQ_INSTALLER,
                        m_settings.VersionDownloadUrl,
                        [] { return app::GetUpgradeInstallerPath(); });
  return true;
}

void CGlobalModule::RequestToTempFile(const std::wstring& url, std::int32_t tag,
                                      const std::wstring& fileName) {
  net::RequestToTempFile({m_pPool.get(), &CGlobalModule::OnRequest, this}, url, tag, fileName,
                         [] { return app::GetTempFolder(); });
}

void CGlobalModule::SendActivityReport() { m_statistics.SendActivityReport(); }

void CGlobalModule::OnRequest(void* context, std::int32_t tag, std::int32_t event,
                              std::int32_t result, std::intptr_t argument) {
  // The cast is valid because the request methods above register this callback with this as the
  // context; any new caller must pass the same type.
  auto& module = *static_cast<CGlobalModule*>(context);
  DispatchRequestEvent(module, module.LoginWindow(), tag, event, result, argument);
}

platform::WindowHandle CGlobalModule::LoginWindow() const { return m_login.GetHwnd(); }

platform::WindowHandle CGlobalModule::BackdropWindow() const { return m_back.GetHwnd(); }

std::wstring CGlobalModule::LatestVersion() const {
  // The returned copy is made while the lock is held, so a reader cannot see a string that
  // SetLatestVersion is halfway through changing.
  const std::lock_guard<std::mutex> guard(m_latestLock);
  return m_strLatestVersion;
}

void CGlobalModule::SetLatestVersion(const std::wstring& version) {
  const std::lock_guard<std::mutex> guard(m_latestLock);
  m_strLatestVersion = version;
}

void CGlobalModule::OnInstallerProgress(int percent) {
  // Posting moves the display work to the thread that runs the login window. A negative percentage
  // becomes the end marker: -1 is sent as 0xFFFF and closes the progress window, while 42 arrives
  // as 42 and is shown.
  Windows().PostMessage(m_login.GetHwnd(), WM_INSTALLER_PROGRESS,
                        static_cast<platform::WParam>(percent < 0 ? 0xFFFF : percent), 0);
}

void CGlobalModule::ShowInstallerProgress(int percent) {
  if (percent == 0xFFFF) {
    m_progress.CloseProgress();
    return;
  }
  m_progress.ShowProgress(percent);
}
