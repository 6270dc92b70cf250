// The browser view on the launcher's page engine: Navigate to
// navigate-complete, then the process tree's PSS with two views open, in a
// form window of the GTK window system as in the launcher.
#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <memory>

#include "bench_support.h"
#include "platform/gtk/gtk_window_system.h"
#include "platform/gtk/web_engine_gtk.h"
#include "platform/window_system.h"
#include "web/browser_view.h"

namespace {

// Counts the notifications of one view. Completions end the timed wait in navigate, while
// documents are used only for the wait before the memory reading.
struct Owner {
  int completions = 0;
  int documents = 0;
  void OnWebNotify(unsigned code, unsigned, std::intptr_t) {
    if (code == WN_NAVIGATE_COMPLETE) ++completions;
    if (code == WN_DOCUMENT_COMPLETE) ++documents;
  }
};

}  // namespace

int main(int argc, char** argv) {
  auto windows = platform::gtk::CreateWindowSystem(&argc, &argv);
  if (!windows) return 1;
  // Only the raw pointer is handed over; the object stays owned by main. It must be set before the
  // calls through platform::Windows() below.
  platform::SetWindows(windows.get());
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  char folder[] = "/tmp/kx-web-bench-XXXXXX";
  if (g_mkdtemp(folder) == nullptr) return 1;
  webbench::LocalPages pages;

  platform::WindowClass form;
  form.name = L"BenchForm";
  form.proc = [](platform::WindowHandle w, std::uint32_t m, platform::WParam wp,
                 platform::LParam lp) { return platform::Windows().DefWindowProc(w, m, wp, lp); };
  // The class is registered first because CreateWindow finds it by the name in params.
  platform::Windows().RegisterClass(form);
  platform::CreateParams params;
  params.className = L"BenchForm";
  params.style = platform::WS_POPUP | platform::WS_VISIBLE;
  params.rect = {0, 0, 1024, 768};
  const platform::WindowHandle parent = platform::Windows().CreateWindow(params);

  auto engine = platform::gtk::GtkWebEngine::Create(folder, &platform::gtk::ChildContainer);
  platform::SetWebEngine(engine.get());

  CBrowserView views[2];
  Owner owners[2];
  for (int i = 0; i < 2; ++i) {
    // The views stand side by side and fill the form: the first spans 0 to 512 across, the second
    // 512 to 1024.
    views[i].Create(L"about:blank", parent, {i * 512, 0, i * 512 + 512, 768});
    views[i].m_notify.AddHandler(&owners[i], &Owner::OnWebNotify);
    views[i].m_bBlockNewWindow = true;
  }

  // Times one load up to navigate-complete, taking the count first so that earlier completions do
  // not end the wait.
  auto navigate = [&](int i, int round) {
    const int before = owners[i].completions;
    const std::string url = pages.Url(round);
    const auto start = std::chrono::steady_clock::now();
    // The address is plain ASCII, so widening it character by character keeps the text unchanged.
    views[i].Navigate(std::wstring(url.begin(), url.end()), "");
    if (!webbench::Pump([&] { return owners[i].completions > before; }, std::chrono::seconds(20))) {
      std::fprintf(stderr, "no navigate-complete\n");
      std::exit(1);
    }
    return webbench::Milliseconds(std::chrono::steady_clock::now() - start);
  };
  const double cold = navigate(0, 0);
  std::vector<double> warm;
  // An argument that is not a number gives 0 rounds, which leaves warm empty and its median 0.
  for (int round = 1; round <= rounds; ++round) warm.push_back(navigate(0, round));
  navigate(1, 0);
  // With 10 rounds the first view has been sent to 11 pages, so 11 document notifications are
  // awaited, or 20 seconds.
  webbench::Pump([&] { return owners[0].documents > rounds && owners[1].documents > 0; },
                 std::chrono::seconds(20));
  webbench::Pump([] { return false; }, std::chrono::milliseconds(1500));
  webbench::Report("view", cold, warm, webbench::TreePssKb());

  // The order matters: the views go before their parent window, and both before the engine and the
  // window system. Each global pointer is cleared before the object behind it is freed.
  for (auto& view : views) view.DestroyWindow();
  platform::Windows().DestroyWindow(parent);
  platform::SetWebEngine(nullptr);
  engine.reset();
  platform::SetWindows(nullptr);
  return 0;
}
