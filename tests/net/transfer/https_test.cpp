// Transfers over TLS against a loopback server with certificates made for
// the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/text.h"
#include "tests/net/transfer/transfer_fixture.h"

namespace {

using nettest::TransferTest;

// A certificate for localhost and 127.0.0.1 that is its own authority, and
// one for another name.
class HttpsTransferTest : public TransferTest {
 protected:
  // Writes name.key and name.pem into dir and returns whether openssl exited with 0. The
  // certificate is self-signed, so the same .pem serves as the server's certificate and as the
  // authority to trust. -nodes leaves the key without a passphrase, which lets the server load it
  // unattended.
  static bool MakeCertificate(const std::string& dir, const std::string& name,
                              const std::string& altNames) {
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout '" +
                                dir + "/" + name + ".key' -out '" + dir + "/" + name +
                                ".pem' -subj /CN=" + name + " -addext subjectAltName=" + altNames +
                                " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  void SetUp() override {
    TransferTest::SetUp();
    // Skipping inside SetUp keeps the test body from running, so a machine without the tool
    // reports a skip and not a failure.
    if (!MakeCertificate(dir.Path(), "localhost", "DNS:localhost,IP:127.0.0.1") ||
        !MakeCertificate(dir.Path(), "other", "DNS:other.example")) {
      GTEST_SKIP() << "the openssl tool could not make a test certificate";
    }
  }

  // The /down handler asks plain for its address when a request arrives, so plain must be started
  // before that request, though not before Serve.
  std::unique_ptr<nettest::HttpServer> Serve(const std::string& name) {
    auto server = std::make_unique<nettest::HttpServer>(std::make_unique<httplib::SSLServer>(
        (dir / (name + ".pem")).c_str(), (dir / (name + ".key")).c_str()));
    server->Server().Get("/secret", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("over tls", "text/plain");
    });
    server->Server().Get("/down", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(app::WideToAnsi(plain.Url("/plain")));
    });
    server->Start();
    return server;
  }

  // The limits reach the worker through its constructor, so it is built anew after the change.
  void TrustOnly(const std::string& name) {
    limits.caFile = dir / (name + ".pem");
    RecreateWorker();
  }

  nettest::HttpServer plain;
};

TEST_F(HttpsTransferTest, VerifiesTheServerCertificate) {
  const auto server = Serve("localhost");
  // The system's authorities do not know the test certificate.
  EXPECT_EQ(Download(server->Url("/secret", "localhost", "https"), nettest::Wide(dir / "a")),
            net::DL_ERR_CONNECT);
  TrustOnly("localhost");
  EXPECT_EQ(Download(server->Url("/secret", "localhost", "https"), nettest::Wide(dir / "b")),
            net::DL_OK);
  EXPECT_EQ(kxtest::ReadFile(dir / "b"), "over tls");
  EXPECT_EQ(Download(server->Url("/secret", "127.0.0.1", "https"), nettest::Wide(dir / "c")),
            net::DL_OK);
  EXPECT_FALSE(kxtest::Exists(dir / "a"));
}

TEST_F(HttpsTransferTest, RefusesACertificateForAnotherName) {
  const auto server = Serve("other");
  // With the authority trusted, the name mismatch is the one reason left for the failure.
  TrustOnly("other");
  EXPECT_EQ(Download(server->Url("/secret", "localhost", "https"), nettest::Wide(dir / "a")),
            net::DL_ERR_CONNECT);
}

TEST_F(HttpsTransferTest, NeverFollowsARedirectDownToPlainHttp) {
  plain.Server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("in the clear", "text/plain");
  });
  plain.Start();
  const auto server = Serve("localhost");
  TrustOnly("localhost");
  // The plain server is up and would answer 200, so the error comes from refusing the redirect and
  // not from a dead target.
  EXPECT_EQ(Download(server->Url("/down", "localhost", "https"), nettest::Wide(dir / "a")),
            net::DL_ERR_RESPONSE);
  EXPECT_FALSE(kxtest::Exists(dir / "a"));
}

}  // namespace
