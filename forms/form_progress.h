// The installer download's progress: a small centred skinned window with a
// dark panel, a gold bar, the caption "正在下载新版本" and the percentage.
// Made on first use; closed when the download is over.
#pragma once

#include <string>

#include "forms/form_hosts.h"
#include "skin/base_control.h"
#include "skin/form.h"
#include "skin/label.h"

// The panel and the bar, painted straight into the window's pixels.
class CProgressPanel : public skin::CKXBaseControl {
 public:
  void Paint(skin::Canvas& dc) override;
  // 0 to 100.
  int m_nPercent = 0;
};

class CFormProgress : public skin::CKXForm {
 public:
  static constexpr int kWidth = 360;
  static constexpr int kHeight = 90;

  explicit CFormProgress(forms::ProgressHost& host) : host_(host) {}
  ~CFormProgress() override = default;

  int HandleMessage(platform::WindowHandle window, std::uint32_t message, platform::WParam wParam,
                    platform::LParam lParam) override;

  // Shows the window (creating it the first time) at `percent`, clamped to
  // 0 to 100.
  void ShowProgress(int percent);
  void CloseProgress();
  // The text beside the bar, e.g. "42%".
  static std::wstring PercentText(int percent);

  CProgressPanel m_panel;
  skin::CKXLabel m_lblCaption;
  skin::CKXLabel m_lblPercent;

 private:
  forms::ProgressHost& host_;
};
