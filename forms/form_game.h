// The game window: a frameless skinned window with a 27-pixel title bar of
// its own (icon, caption, link buttons, settings menu, tray, minimise,
// maximise/restore and close) above the game page. It starts out filling
// the work area, hides into the tray, keeps the start-with-the-desktop
// entry and cleans the page cache on a thread of its own.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "forms/form_hosts.h"
#include "platform/types.h"
#include "skin/button.h"
#include "skin/form.h"
#include "skin/image_control.h"
#include "skin/label.h"
#include "web/browser_view.h"

class CFormGame : public skin::CKXForm {
 public:
  // The menu commands.
  static constexpr std::uint32_t kCmdRefresh = 32774;
  static constexpr std::uint32_t kCmdAutoRun = 32776;
  static constexpr std::uint32_t kCmdClearCache = 32778;
  static constexpr std::uint32_t kCmdTrayOpen = 32781;
  static constexpr std::uint32_t kCmdTrayExit = 32782;
  static constexpr std::uint32_t kTrayIconId = 156;

  explicit CFormGame(forms::GameHost& host) : host_(host) {}
  // Waits for a cleaning thread that still runs; its work is bounded.
  ~CFormGame() override;

  bool OnLButtonDown(std::uint32_t flags, const platform::Point& point) override;
  bool OnLButtonUp(std::uint32_t flags, const platform::Point& point) override;
  // Lays the skin out to the window's real size, whoever sized it (the
  // window manager's own maximise and restore too).
  void OnSize() override;
  bool OnLButtonDblClk(std::uint32_t flags, const platform::Point& point) override;
  void OnActivate() override;
  int HandleMessage(platform::WindowHandle window, std::uint32_t message, platform::WParam wParam,
                    platform::LParam lParam) override;
  int PreTranslateMessage(platform::Message& message) override;

  // Creates the window with its controls and starts loading `url`.
  virtual bool CreateGame(const std::wstring& url);

  // Fills the work area / returns to the form rectangle's size, centred.
  // False when there is no window.
  bool Maximize();
  bool Restore();
  void LayOut();
  // Removes the tray icon if this window shows one.
  void RemoveTrayIcon();
  // Starts one cleaning of the page cache; nothing while one runs.
  void StartCacheCleaning();
  bool IsCleaning() const { return m_cleanThread.joinable(); }

  void OnWebNotify(unsigned code, unsigned wparam, std::intptr_t lparam);

  skin::CKXImage m_imgTitleBar;
  skin::CKXButton m_btnMinimize;
  skin::CKXButton m_btnClose;
  skin::CKXButton m_btnMaxRestore;
  skin::CKXButton m_btnTray;
  skin::CKXButton m_btnSettings;
  skin::CKXButton m_btnForum;
  skin::CKXButton m_btnOfficialSite;
  skin::CKXButton m_btnTopUp;
  skin::CKXButton m_btnCustomerService;
  skin::CKXImage m_imgIcon;
  skin::CKXLabel m_lblCaption;
  CBrowserView m_view;
  bool m_bTrayIcon = false;
  bool m_bMaximized = false;

 private:
  void ToggleMaximized();
  void HideToTray();
  void OnTrayNotify(platform::LParam mouseMessage);
  void ShowTrayMenu();
  bool ShowSettingsMenu();
  void OnCacheCleared();
  bool AskExit(const wchar_t* text);
  // Places the window and shows it; the common part of Maximize and Restore.
  void PlaceAndShow(int x, int y, int width, int height);

  forms::GameHost& host_;
  std::thread m_cleanThread;
};
