// A frameless top-level window that hosts windowless controls: it keeps
// them in stacking order, paints them, routes mouse movement, hover, leave
// and wheel events to them, and offers the window operations the launcher's
// windows build on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "skin/base_control.h"

namespace skin {

class CKXForm : public CKXBaseControl {
 public:
  CKXForm() = default;
  // Drops the control list; the window, if any, is left alone.
  ~CKXForm() override;

  bool OnLButtonDown(std::uint32_t flags, const platform::Point& point) override;
  bool OnMouseMove(std::uint32_t flags, const platform::Point& point) override;
  bool OnLButtonDblClk(std::uint32_t flags, const platform::Point& point) override;
  bool OnMouseWheel(std::uint32_t flags, const platform::Point& point) override;
  void Paint(Canvas& dc) override;
  void Relayout(std::optional<platform::Point> offset = std::nullopt) override;

  // The list does not own the controls; the same control may be added twice.
  virtual bool AddControl(CKXBaseControl* control);
  virtual bool RemoveControl(CKXBaseControl* control);
  virtual bool OnMouseLeave(std::uint32_t flags, const platform::Point& point);
  virtual bool OnMouseHover(std::uint32_t flags, const platform::Point& point);
  virtual void OnSize();
  virtual void OnMove();
  virtual void OnActivate();
  // Requests leave and hover notifications (300 ms) when none are pending.
  virtual void TrackMouse();
  // Runs the platform's sizing loop from `edge` (WMSZ_*) for `window`
  // (0: this form's window) with full-window dragging off.
  virtual void BeginSizing(std::uint32_t edge, platform::WindowHandle window = 0);
  virtual bool CreateForm(const std::wstring& className, const std::wstring& title,
                          platform::WindowHandle owner);
  virtual bool CenterAndShow(int showCommand);
  virtual void HideForm();
  virtual void MinimizeForm();
  virtual void ActivateForm();
  virtual bool CloseForm();
  virtual void RedrawControls(bool markedOnly);
  virtual void ReservedFormHook();
  virtual platform::WindowHandle GetHwnd() const;
  // 0 when the message was handled, 1 when not.
  virtual int HandleMessage(platform::WindowHandle window, std::uint32_t message,
                            platform::WParam wParam, platform::LParam lParam);
  virtual int PreTranslateMessage(platform::Message& message);

  // The topmost control that accepts the point, or null.
  CKXBaseControl* ControlAt(const platform::Point& point) const;
  // Makes the window region the whole window.
  void UpdateWindowRegion();
  // Shows the sizing cursor on the border (and starts sizing when `start`);
  // true when the point is on the border.
  bool HandleResizeBorder(const platform::Point& point, bool start);

  bool m_bTracking = false;
  bool m_bHoverSeen = false;
  platform::WindowHandle m_hWnd = 0;
  std::vector<CKXBaseControl*> m_controls;
};

}  // namespace skin
