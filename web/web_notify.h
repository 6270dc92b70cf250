// Web events: how a browser view tells the window that owns it what happens
// in its page. A window registers one of its member functions on the view's
// notifier; the view calls Notify and every registered handler forwards the
// call, unchanged, to its window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Event codes. wparam is 0 except for WN_GET_EXTERNAL; lparam is the sending
// CBrowserView* except for WN_TITLE_CHANGE, where it points to the new title
// as NUL-terminated wide text, valid only during the call. Codes 3 to 6 are
// never sent.
inline constexpr unsigned WN_DOCUMENT_COMPLETE = 0;
inline constexpr unsigned WN_NAVIGATE_ERROR = 1;
inline constexpr unsigned WN_GET_EXTERNAL = 2;
inline constexpr unsigned WN_BEFORE_NAVIGATE = 7;
inline constexpr unsigned WN_NAVIGATE_COMPLETE = 8;
inline constexpr unsigned WN_TITLE_CHANGE = 9;
inline constexpr unsigned WN_NAVIGATE_BLOCKED = 10;

class ICWebNotifyEventHandler {
 public:
  virtual void OnEvent(unsigned code, unsigned wparam, std::intptr_t lparam) = 0;
  virtual ~ICWebNotifyEventHandler() = default;
};

// The base implementation of a handler interface for a window class T: does
// nothing with an event.
template <typename T, typename Fn, typename Interface>
class CEventHandler : public Interface {
 public:
  void OnEvent(unsigned, unsigned, std::intptr_t) override {}
};

// Forwards every event to one member function of one window (not owned).
template <typename T>
class CCWebNotifyEventHandler
    : public CEventHandler<T, void (T::*)(unsigned, unsigned, std::intptr_t),
                           ICWebNotifyEventHandler> {
 public:
  using Method = void (T::*)(unsigned, unsigned, std::intptr_t);

  CCWebNotifyEventHandler(T* owner, Method fn) : m_pOwner(owner), m_pfn(fn) {}

  void OnEvent(unsigned code, unsigned wparam, std::intptr_t lparam) override {
    if (m_pOwner == nullptr || m_pfn == nullptr) return;
    (m_pOwner->*m_pfn)(code, wparam, lparam);
  }

 private:
  T* m_pOwner;
  Method m_pfn;
};

// An ordered sequence of handlers that it owns and deletes with itself.
template <template <typename> class Handler, typename Interface>
class CFEvent {
 public:
  CFEvent() = default;
  CFEvent(const CFEvent&) = delete;
  CFEvent& operator=(const CFEvent&) = delete;
  virtual ~CFEvent() = default;

 protected:
  std::vector<std::unique_ptr<Interface>> m_handlers;
};

class CWebNotify : public CFEvent<CCWebNotifyEventHandler, ICWebNotifyEventHandler> {
 public:
  // Appends a handler bound to `owner` and `fn`; it lives as long as this
  // notifier. Registering the same pair twice gives two handlers.
  template <typename T>
  void AddHandler(T* owner, void (T::*fn)(unsigned, unsigned, std::intptr_t)) {
    m_handlers.push_back(std::make_unique<CCWebNotifyEventHandler<T>>(owner, fn));
  }

  // Calls every handler in registration order. The end of the sequence is
  // read again before each step, so a handler added during the walk is
  // called too.
  void Notify(unsigned code, unsigned wparam, std::intptr_t lparam) {
    for (std::size_t i = 0; i < m_handlers.size(); ++i) {
      if (m_handlers[i]) m_handlers[i]->OnEvent(code, wparam, lparam);
    }
  }
};
