// The root of every windowless control and of the skinned form: a rectangle
// in the hosting window's client area, visibility and enabled flags, the
// cursor shown over it, and the virtual operations the form calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/types.h"
#include "platform/window_system.h"
#include "skin/canvas.h"

namespace skin {

class CKXForm;

class CKXBaseControl {
 public:
  CKXBaseControl() = default;
  CKXBaseControl(const CKXBaseControl&) = delete;
  CKXBaseControl& operator=(const CKXBaseControl&) = delete;
  virtual ~CKXBaseControl() = default;

  // Mouse operations take the message's key-state flags and a point in the
  // hosting window's client coordinates; true means the event was consumed.
  virtual bool OnLButtonDown(std::uint32_t flags, const platform::Point& point);
  virtual bool OnLButtonUp(std::uint32_t flags, const platform::Point& point);
  virtual bool OnMouseMove(std::uint32_t flags, const platform::Point& point);
  virtual bool OnLButtonDblClk(std::uint32_t flags, const platform::Point& point);
  virtual bool OnMouseWheel(std::uint32_t flags, const platform::Point& point);
  virtual void Paint(Canvas& dc);
  virtual void SetBounds(const platform::Rect& bounds);
  virtual void SetAnchorMargins(int left, int top, int right, int bottom);
  virtual platform::Rect GetBounds() const;
  virtual std::wstring GetTypeName() const;
  // Applies the "right" anchor, then moves the rectangle by `offset`.
  virtual void Relayout(std::optional<platform::Point> offset = std::nullopt);
  virtual bool HitTest(const platform::Point& point) const;
  virtual void SetOwnerForm(CKXForm* form);
  virtual void SetVisible(bool visible, bool redraw);
  virtual void SetEnabled(bool enabled, bool redraw);
  // Repaints the rectangle in the hosting window at once.
  virtual void Redraw();
  virtual std::int32_t ReservedHook(std::int32_t, std::int32_t, std::int32_t, std::int32_t);

  // What a click on the control does, given by the window that shows it;
  // the action says whether it consumed the click.
  void SetClickAction(std::function<bool()> action) { clickAction_ = std::move(action); }
  // Runs the click action; false when the control has none.
  bool Click() const { return clickAction_ ? clickAction_() : false; }

  platform::Rect m_rcBounds;
  platform::WindowHandle m_hOwnerWnd = 0;
  platform::Cursor m_hCursor = platform::Cursor::Arrow;
  CKXForm* m_pOwnerForm = nullptr;
  std::wstring m_strTypeName = L"CKXBaseControl";
  std::wstring m_strAnchor;
  platform::Rect m_rcAnchorMargins;
  bool m_bVisible = true;
  bool m_bEnabled = true;
  // Selects the control for CKXForm::RedrawControls(true).
  bool m_bRedrawMark = false;

 private:
  std::function<bool()> clickAction_;
};

}  // namespace skin
