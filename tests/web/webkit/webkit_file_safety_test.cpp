// Pages that try to write a file into the player's folders, to load a local
// file, or to hand an address to another program. Each attempt is made by
// the page itself, with no click of the player's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/web/webkit/harness.h"

namespace {

using namespace std::chrono_literals;
using webtest::Owner;
using webtest::PumpFor;
using webtest::PumpUntil;
namespace fs = std::filesystem;

// Every file a download would write carries this mark; the pages build it
// at run time so that their own source never holds it.
constexpr char kPayloadMark[] = "KX-PAYLOAD";
constexpr char kNameMark[] = "kx-dl-";

std::string Html(const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body +
         "</body></html>";
}

// Clicks a download link the script builds, then reports that it did.
std::string ClickPage(const std::string& route, const std::string& link) {
  return Html("<script>const a = document.createElement('a'); " + link +
              " document.body.appendChild(a); a.click();"
              "fetch('/report?clicked=" +
              route + "');</script>");
}

// Routes that offer a file the page wants saved, each under its own name.
void DownloadRoutes(httplib::Server& http) {
  auto page = [](const std::string& content) {
    return [content](const httplib::Request&, httplib::Response& res) {
      res.set_content(content, "text/html; charset=utf-8");
    };
  };
  auto payload = [](const std::string& type, const std::string& disposition) {
    return [type, disposition](const httplib::Request&, httplib::Response& res) {
      if (!disposition.empty()) res.set_header("Content-Disposition", disposition);
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content(std::string(kPayloadMark) + " from the server", type);
    };
  };
  http.Get(
      "/dl/anchor",
      page(ClickPage("anchor", "a.href = '/payload/anchor'; a.download = 'kx-dl-anchor.txt';")));
  http.Get("/dl/blob", page(ClickPage("blob",
                                      "a.href = URL.createObjectURL(new Blob(['KX-' + "
                                      "'PAYLOAD blob'], {type: 'application/octet-stream'})); "
                                      "a.download = 'kx-dl-blob.txt';")));
  http.Get("/dl/data", page(ClickPage("data",
                                      "a.href = 'data:text/plain,KX-' + 'PAYLOAD%20data'; "
                                      "a.download = 'kx-dl-data.txt';")));
  http.Get("/dl/attachment",
           page(Html("<script>location.href = '/kx-dl-attachment.txt';</script>")));
  http.Get("/dl/attachment-frame", page(Html("<iframe src=\"/kx-dl-frame.html\"></iframe>")));
  http.Get("/dl/unshowable", page(Html("<script>location.href = '/kx-dl-raw.bin';</script>")));
  http.Get("/payload/anchor", payload("text/plain", ""));
  http.Get("/kx-dl-attachment.txt",
           payload("text/plain", "attachment; filename=\"kx-dl-attachment.txt\""));
  http.Get("/kx-dl-frame.html", payload("text/html", "attachment; filename=\"kx-dl-frame.html\""));
  http.Get("/kx-dl-raw.bin", payload("application/x-kx-raw", ""));

  // Sends the page's frame, or the page itself, to the address in "go".
  http.Get("/away", [](const httplib::Request& req, httplib::Response& res) {
    const std::string go = req.get_param_value("go");
    const std::string move = req.get_param_value("frame") == "1"
                                 ? "const f = document.createElement('iframe'); f.src = go; "
                                   "document.body.appendChild(f);"
                                 : "location.href = go;";
    res.set_content(Html("<script>const go = '" + go + "'; fetch('/report?tried=1').then(() => { " +
                         move + " });</script>"),
                    "text/html; charset=utf-8");
  });
}

// What a download could leave under `home`: every entry of the home and
// download folders, and every file anywhere below home whose name or
// content carries the marks, with its content.
std::set<std::string> Traces(const fs::path& home, const fs::path& downloads) {
  std::set<std::string> traces;
  for (const fs::path& folder : {home, downloads}) {
    for (const auto& entry : fs::directory_iterator(folder)) traces.insert(entry.path().string());
  }
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(
           home, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code status;
    if (error || !it->is_regular_file(status) || status) continue;
    const bool named = it->path().filename().string().find(kNameMark) != std::string::npos;
    const std::uintmax_t size = it->file_size(status);
    const std::string content = !status && size < (1u << 20) ? kxtest::ReadFile(it->path()) : "";
    if (named || content.find(kPayloadMark) != std::string::npos) {
      traces.insert(it->path().string() + " holding " + content);
    }
  }
  return traces;
}

// Counts the downloads the engine starts and the files it creates for them.
struct DownloadWatch {
  int started = 0;
  int destinations = 0;
  std::vector<WebKitDownload*> downloads;

  ~DownloadWatch() {
    for (WebKitDownload* download : downloads) {
      g_signal_handlers_disconnect_by_data(download, this);
      g_object_unref(download);
    }
  }

  static void OnStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<DownloadWatch*>(data);
    ++self->started;
    self->downloads.push_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
    g_signal_connect(download, "created-destination",
                     G_CALLBACK(+[](WebKitDownload*, gchar*, gpointer watch) {
                       ++static_cast<DownloadWatch*>(watch)->destinations;
                     }),
                     data);
  }
};

class FileSafetyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { stage_ = new webtest::Stage(kxtest::MakeTempDir("kx-web-data")); }
  static void TearDownTestSuite() {
    delete stage_;
    stage_ = nullptr;
  }

  void SetUp() override {
    form_ = stage_->NewForm();
    view_ = std::make_unique<CBrowserView>();
    owner_.view = view_.get();
    ASSERT_NE(view_->Create(L"about:blank", form_, {0, 0, 640, 480}), 0u);
    view_->m_notify.AddHandler(&owner_, &Owner::OnWebNotify);
    view_->m_bBlockNewWindow = true;
  }

  void TearDown() override {
    view_.reset();
    stage_->CloseForm(form_);
  }

  void Load(const std::string& path) {
    const int before = owner_.Count(WN_DOCUMENT_COMPLETE);
    ASSERT_TRUE(view_->Navigate(server_.WUrl(path), ""));
    ASSERT_TRUE(PumpUntil([&] { return owner_.Count(WN_DOCUMENT_COMPLETE) > before; }))
        << "no document completion for " << path;
  }

  static webtest::Stage* stage_;
  webtest::PageServer server_{DownloadRoutes};
  platform::WindowHandle form_ = 0;
  std::unique_ptr<CBrowserView> view_;
  Owner owner_;
};

webtest::Stage* FileSafetyTest::stage_ = nullptr;

TEST_F(FileSafetyTest, NoDownloadWritesAFileOrTouchesOneOfTheSameName) {
  const fs::path home = std::getenv("HOME");
  const fs::path downloads = home / "Downloads";
  // The engine's own default would save here.
  ASSERT_EQ(fs::path(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)), downloads);

  struct Case {
    const char* name;
    std::string page;
    std::string file;     // The name the page asks for.
    std::string reached;  // The report or the request that shows the attempt was made.
    bool download;        // The attempt reaches the engine as a download.
  };
  const Case cases[] = {
      {"link with a download name", "/dl/anchor", "kx-dl-anchor.txt", "anchor", true},
      {"blob link", "/dl/blob", "kx-dl-blob.txt", "blob", true},
      {"data link", "/dl/data", "kx-dl-data.txt", "data", true},
      {"attachment in the top frame", "/dl/attachment", "kx-dl-attachment.txt",
       "/kx-dl-attachment.txt", false},
      {"attachment in an inner frame", "/dl/attachment-frame", "kx-dl-frame.html",
       "/kx-dl-frame.html", false},
      {"type the view cannot show", "/dl/unshowable", "kx-dl-raw.bin", "/kx-dl-raw.bin", false},
  };
  DownloadWatch watch;
  const gulong watcher = g_signal_connect(stage_->Engine().Context(), "download-started",
                                          G_CALLBACK(DownloadWatch::OnStarted), &watch);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string existing = std::string("kept by the player: ") + c.file;
    for (const fs::path& folder : {home, downloads}) {
      std::ofstream(folder / c.file, std::ios::binary) << existing;
    }
    const std::set<std::string> before = Traces(home, downloads);
    const int started = watch.started;

    ASSERT_TRUE(view_->Navigate(server_.WUrl(c.page), ""));
    ASSERT_TRUE(PumpUntil([&] {
      return c.reached.front() == '/' ? !server_.Requests(c.reached).empty()
                                      : !server_.Reports("clicked").empty() &&
                                            server_.Reports("clicked").back() == c.reached;
    }));
    if (c.download) {
      ASSERT_TRUE(PumpUntil([&] { return watch.started > started; }));
    }
    PumpFor(1000ms);

    // The page that asked stays: what it offered was neither saved nor shown.
    EXPECT_EQ(view_->Page()->GetUrl(), server_.WUrl(c.page));
    EXPECT_EQ(Traces(home, downloads), before);
    for (const fs::path& folder : {home, downloads}) {
      EXPECT_EQ(kxtest::ReadFile(folder / c.file), existing) << folder;
    }
  }
  g_signal_handler_disconnect(stage_->Engine().Context(), watcher);
  EXPECT_EQ(watch.destinations, 0);
  // The view still shows pages.
  Load("/plain");
}

TEST_F(FileSafetyTest, NavigateLoadsOnlyWebPagesAndTheBlankPage) {
  Load("/plain");
  const std::string local = std::string(std::getenv("HOME")) + "/kx-local.html";
  std::ofstream(local) << Html("<script>fetch('" + server_.Url("/report?local=navigate") +
                               "');</script>");
  struct Case {
    const char* name;
    std::wstring url;
  };
  const Case refused[] = {
      {"local file", webtest::Wide("file://" + local)},
      {"data", L"data:text/html,<script>fetch('" + server_.WUrl("/report?data=1") + L"')</script>"},
      {"script", L"javascript:fetch('" + server_.WUrl("/report?script=1") + L"')"},
      {"another program's scheme", webtest::Wide(std::string(webtest::kHandedScheme) + ":nav")},
      {"other about page", L"about:blank#x"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    owner_.events.clear();
    EXPECT_FALSE(view_->Navigate(c.url, ""));
    EXPECT_FALSE(view_->Page()->Navigate(c.url, "a=1", L""));
    PumpFor(500ms);
    // The loaded page's title may still be on its way; nothing else may come.
    for (const webtest::Event& e : owner_.events) {
      EXPECT_EQ(e.code, WN_TITLE_CHANGE) << webtest::Narrow(e.url);
    }
    EXPECT_EQ(view_->Page()->GetUrl(), server_.WUrl("/plain"));
  }
  EXPECT_TRUE(server_.Requests("/report").empty());
  EXPECT_FALSE(fs::exists(webtest::HandedOutLog()));

  // The scheme's case does not matter, and the blank page still loads.
  owner_.events.clear();
  ASSERT_TRUE(
      view_->Navigate(L"HTTP://localhost:" + std::to_wstring(server_.Port()) + L"/title", ""));
  ASSERT_TRUE(PumpUntil([&] { return owner_.Has(WN_DOCUMENT_COMPLETE); }));
  ASSERT_TRUE(view_->Navigate(L"about:blank", ""));
  ASSERT_TRUE(PumpUntil([&] { return view_->Page()->GetUrl() == L"about:blank"; }));
}

TEST_F(FileSafetyTest, APageCannotLoadALocalFileOrHandAnAddressToAnotherProgram) {
  const std::string home = std::getenv("HOME");
  const std::string local = home + "/kx-local.html";
  std::ofstream(local) << Html("<script>fetch('" + server_.Url("/report?local=page") +
                               "');</script>");
  const std::string handed = webtest::kHandedScheme;
  struct Case {
    const char* name;
    std::string go;
    bool frame;
  };
  const Case cases[] = {
      {"top frame to a local page", "file://" + local, false},
      {"inner frame to a local page", "file://" + local, true},
      {"top frame to another program's scheme", handed + ":top", false},
      {"inner frame to another program's scheme", handed + ":frame", true},
      {"another program's scheme naming a program", handed + ":setup.exe", false},
      {"mail address", "mailto:player@example.com", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.events.clear();
    const std::size_t tried = server_.Reports("tried").size();
    // Dots escaped, so the page's own address never looks like a program's.
    std::string go;
    for (const char ch : httplib::detail::encode_query_param(c.go)) {
      go += ch == '.' ? std::string("%2E") : std::string(1, ch);
    }
    const std::string page = "/away?frame=" + std::string(c.frame ? "1" : "0") + "&go=" + go;
    Load(page);
    ASSERT_TRUE(PumpUntil([&] { return server_.Reports("tried").size() > tried; }));
    PumpFor(1000ms);
    EXPECT_EQ(view_->Page()->GetUrl(), server_.WUrl(page));
    // The owner is never handed the address, so it cannot pass it on.
    for (const webtest::Event& e : owner_.events) {
      EXPECT_EQ(e.url.find(webtest::Wide(c.go)), std::wstring::npos) << e.code;
    }
  }
  EXPECT_TRUE(server_.Reports("local").empty());
  EXPECT_FALSE(fs::exists(webtest::HandedOutLog())) << kxtest::ReadFile(webtest::HandedOutLog());

  // The handler does record an address handed to it, so its silence above
  // means nothing was handed out.
  ASSERT_TRUE(g_app_info_launch_default_for_uri((handed + ":probe").c_str(), nullptr, nullptr));
  ASSERT_TRUE(PumpUntil(
      [] { return kxtest::ReadFile(webtest::HandedOutLog()).find("probe") != std::string::npos; }));
  fs::remove(webtest::HandedOutLog());
}

}  // namespace
