// A bare WebKitGTK program doing what the browser view benchmark does: one
// web context with a website data manager and the sandbox, load a local
// page until it commits, then two views open.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"

namespace {

struct View {
  WebKitWebView* widget = nullptr;
  int commits = 0;
  int finishes = 0;
};

// The counts only grow, so a caller remembers one and waits for it to rise; there is no flag to
// reset between loads.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<View*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) ++view->commits;
  if (event == WEBKIT_LOAD_FINISHED) ++view->finishes;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  // g_mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/kx-web-bare-XXXXXX";
  if (g_mkdtemp(folder) == nullptr) return 1;
  webbench::LocalPages pages;

  const std::string cache = std::string(folder) + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", folder, "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // WebKit accepts this setting only before the context has started a web process, so it comes
  // before the views.
  webkit_web_context_set_sandbox_enabled(context, TRUE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  View views[2];
  for (View& view : views) {
    view.widget = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    // The signal keeps a pointer into views, so the array must stay in place for as long as the
    // widgets live.
    g_signal_connect(view.widget, "load-changed", G_CALLBACK(OnLoadChanged), &view);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view.widget), TRUE, TRUE, 0);
  }
  gtk_widget_show_all(window);

  // Times one load from the request to its commit. The count is taken before the request, so
  // commits of earlier loads do not end the wait.
  auto navigate = [&](View& view, int round) {
    const int before = view.commits;
    const auto start = std::chrono::steady_clock::now();
    webkit_web_view_load_uri(view.widget, pages.Url(round).c_str());
    if (!webbench::Pump([&] { return view.commits > before; }, std::chrono::seconds(20))) {
      std::fprintf(stderr, "no commit\n");
      std::exit(1);
    }
    return webbench::Milliseconds(std::chrono::steady_clock::now() - start);
  };
  const double cold = navigate(views[0], 0);
  std::vector<double> warm;
  for (int round = 1; round <= rounds; ++round) warm.push_back(navigate(views[0], round));
  navigate(views[1], 0);
  // With 10 rounds the first view has started 11 loads, so this waits for its 11th finish. The
  // result is not used: after 20 seconds the report is made anyway.
  webbench::Pump([&] { return views[0].finishes > rounds && views[1].finishes > 0; },
                 std::chrono::seconds(20));
  // The condition never holds, so the loop simply turns for 1.5 seconds before the memory is read.
  webbench::Pump([] { return false; }, std::chrono::milliseconds(1500));
  webbench::Report("bare", cold, warm, webbench::TreePssKb());

  gtk_widget_destroy(window);
  g_object_unref(context);
  g_object_unref(manager);
  return 0;
}
