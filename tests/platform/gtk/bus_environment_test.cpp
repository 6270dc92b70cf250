/*
 * Checks which entries of a semicolon-separated bus address list survive LiveBusEntries, using
 * real unix sockets as the peers. Each test gets a temporary folder with a path nobody has bound
 * yet, a path whose socket file outlived its listener, and a random abstract name. The test opens
 * its own Listeners on the first path and the abstract name, then compares the returned list with
 * the expected one as text, so order and separators count as well as membership. The Listeners
 * must stay in scope while the list is checked, since a closed socket no longer answers.
 */
#include "platform/gtk/bus_environment.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

namespace platform::gtk {
namespace {

// A listening unix socket, at a path or under an abstract name.
class Listener {
 public:
  explicit Listener(GSocketAddress* address) {
    socket_ = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                           nullptr);
    // The chain stops at the first failure, so listening_ is true only for a socket that was
    // created, bound and set listening.
    listening_ = socket_ != nullptr && g_socket_bind(socket_, address, FALSE, nullptr) &&
                 g_socket_listen(socket_, nullptr);
    // Takes over the caller's reference, which lets a freshly made address be passed inline.
    g_object_unref(address);
  }
  ~Listener() {
    // Dropping the last reference closes the socket but leaves a path socket's file on disk.
    if (socket_ != nullptr) g_object_unref(socket_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool Listening() const { return listening_; }

 private:
  GSocket* socket_ = nullptr;
  bool listening_ = false;
};

class LiveBusEntriesTest : public testing::Test {
 protected:
  void SetUp() override {
    gchar* folder = g_dir_make_tmp("kx-bus-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    folder_ = folder;
    g_free(folder);
    live_ = folder_ + "/live";
    stale_ = folder_ + "/stale";
    {
      // Bound and closed: the socket file stays with nobody behind it.
      const Listener gone(g_unix_socket_address_new(stale_.c_str()));
      ASSERT_TRUE(gone.Listening());
    }
    ASSERT_TRUE(g_file_test(stale_.c_str(), G_FILE_TEST_EXISTS));
    // Abstract names live outside the file system and are shared with other processes, so a random
    // suffix keeps two runs from colliding.
    abstract_ = "kx-bus-test-" + std::to_string(g_random_int());
  }
  void TearDown() override {
    // Files go before the folder, as g_rmdir takes only an empty one; live_ may not exist, and
    // that failure is ignored.
    g_remove(live_.c_str());
    g_remove(stale_.c_str());
    g_rmdir(folder_.c_str());
  }

  std::string folder_;
  std::string live_;
  std::string stale_;
  std::string abstract_;
};

TEST_F(LiveBusEntriesTest, KeepsTheEntriesThatAnswerInTheirOrder) {
  const Listener path(g_unix_socket_address_new(live_.c_str()));
  const Listener abstract(
      g_unix_socket_address_new_with_type(abstract_.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT));
  ASSERT_TRUE(path.Listening());
  ASSERT_TRUE(abstract.Listening());

  const std::string live = "unix:path=" + live_ + ",guid=0123456789abcdef0123456789abcdef";
  const std::string liveAbstract = "unix:abstract=" + abstract_;
  const std::string gone = "unix:path=" + folder_ + "/gone/bus";
  const std::string stale = "unix:path=" + stale_;
  const std::string deadAbstract = "unix:abstract=" + abstract_ + "-nobody";
  const struct {
    std::string addresses;
    std::string live;
  } cases[] = {
      {live, live},
      {liveAbstract, liveAbstract},
      {gone, ""},
      {stale, ""},
      {deadAbstract, ""},
      {gone + ";" + live + ";" + stale + ";" + liveAbstract, live + ";" + liveAbstract},
      // Only unix sockets are tried; other transports stay as given.
      {"tcp:host=localhost,port=1;" + gone + ";autolaunch:",
       "tcp:host=localhost,port=1;autolaunch:"},
      // A listen-only address is nothing a client can connect to.
      {"unix:tmpdir=" + folder_, ""},
      {"", ""},
      {";;", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LiveBusEntries(c.addresses), c.live) << c.addresses;
  }
}

}  // namespace
}  // namespace platform::gtk
