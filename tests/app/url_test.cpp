#include "app/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/url_rules.h"
#include "tests/app/support.h"

namespace app {
namespace {

using apptest::N;

struct Parts {
  std::wstring scheme, host;
  int port;
  std::wstring path;
  std::optional<std::wstring> query, fragment;
};

std::optional<Parts> PartsOf(std::wstring_view text) {
  const std::optional<ParsedUrl> url = ParsedUrl::Parse(text);
  if (!url) return std::nullopt;
  Parts parts{url->scheme, url->host, url->port, url->path, std::nullopt, std::nullopt};
  if (url->hasQuery) parts.query = url->query;
  if (url->hasFragment) parts.fragment = url->fragment;
  return parts;
}

TEST(ParsedUrlTest, ReadsThePartsOnceWithSchemeAndHostInLowerCase) {
  struct Case {
    std::wstring text;
    Parts parts;
  };
  const std::vector<Case> cases = {
      {L"http://localhost:17802/qq?client=launcher",
       {L"http", L"localhost", 17802, L"/qq", L"client=launcher", std::nullopt}},
      {L"HTTPS://LocalHost/QQ?A=B#Frag", {L"https", L"localhost", 443, L"/QQ", L"A=B", L"Frag"}},
      {L"http://h", {L"http", L"h", 80, L"/", std::nullopt, std::nullopt}},
      // An empty query is a query: "/qq?" is the sign-in page's form.
      {L"http://h/qq?", {L"http", L"h", 80, L"/qq", L"", std::nullopt}},
      {L"http://h:0080/", {L"http", L"h", 80, L"/", std::nullopt, std::nullopt}},
      {L"http://h/a/../b/./c", {L"http", L"h", 80, L"/b/c", std::nullopt, std::nullopt}},
      // Query and fragment as written, "#" inside the fragment included.
      {L"http://h/?a=%zz&b=中#x#y", {L"http", L"h", 80, L"/", L"a=%zz&b=中", L"x#y"}},
      {L"http://h/p?a=\\b", {L"http", L"h", 80, L"/p", L"a=\\b", std::nullopt}},
      // A percent-encoded host is read as the page engine reads it.
      {L"http://local%68ost:17802/",
       {L"http", L"localhost", 17802, L"/", std::nullopt, std::nullopt}},
      {L"http://xn--r8jz45g.jp/",
       {L"http", L"xn--r8jz45g.jp", 80, L"/", std::nullopt, std::nullopt}},
      // IPv4 in any spelling comes out dotted, IPv6 in brackets.
      {L"http://2130706433/", {L"http", L"127.0.0.1", 80, L"/", std::nullopt, std::nullopt}},
      {L"http://0x7f.1/", {L"http", L"127.0.0.1", 80, L"/", std::nullopt, std::nullopt}},
      {L"http://017700000001/", {L"http", L"127.0.0.1", 80, L"/", std::nullopt, std::nullopt}},
      {L"http://0/", {L"http", L"0.0.0.0", 80, L"/", std::nullopt, std::nullopt}},
      {L"http://[::1]:17802/qq?a", {L"http", L"[::1]", 17802, L"/qq", L"a", std::nullopt}},
      {L"http://[0:0:0:0:0:0:0:1]/", {L"http", L"[::1]", 80, L"/", std::nullopt, std::nullopt}},
      {L"http://[::FFFF:7F00:0001]/",
       {L"http", L"[::ffff:7f00:0001]", 80, L"/", std::nullopt, std::nullopt}},
      // Extra slashes: both readers take the first name as the host.
      {L"http:///evil/qq", {L"http", L"evil", 80, L"/qq", std::nullopt, std::nullopt}},
      {L"file:///etc/passwd", {L"file", L"", 0, L"/etc/passwd", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.text));
    const std::optional<Parts> parts = PartsOf(c.text);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, c.parts.scheme);
    EXPECT_EQ(parts->host, c.parts.host);
    EXPECT_EQ(parts->port, c.parts.port);
    EXPECT_EQ(parts->path, c.parts.path);
    EXPECT_EQ(parts->query, c.parts.query);
    EXPECT_EQ(parts->fragment, c.parts.fragment);
  }
}

TEST(ParsedUrlTest, RefusesWhatIsNoAddressOrReadsTwoWays) {
  const std::vector<std::wstring> refused = {
      L"",
      L"about:blank",
      L"javascript:alert(1)",
      L"data:text/html,<script>x</script>",
      L"mailto:a@b",
      L"localhost:17801/x",
      L"/relative/path",
      L"http://",
      L"http://:80/",
      // User information: the host is what follows "@".
      L"http://localhost:17802@evil/qq?",
      L"http://user:pw@localhost/",
      L"http://@localhost/",
      // A backslash is "/" to the page engine, an ordinary character to curl.
      L"http://evil\\@localhost:17802/qq?",
      L"http://localhost:17802\\@evil/qq?",
      L"http:\\\\localhost\\qq?",
      L"http://h/a\\b",
      // Control characters: the engine drops tabs and line breaks.
      L"http://loc\talhost/",
      L"http://localhost/\n",
      L"http://h/p?x=1\r\nSet-Cookie: a",
      std::wstring(L"http://h/\0x", 11),
      // Blanks at either end, which the engine trims.
      L" http://h/",
      L"http://h/ ",
      // Hosts that are not plain ASCII names once decoded.
      L"http://ｌｏｃａｌｈｏｓｔ/",
      L"http://例え.jp/",
      L"http://ex%C3%A9.example/",
      L"http://ev%2Fil/",
      L"http://localhost%3A17802/",
      L"http://h st/",
      L"http://[fe80::1%25eth0]/",
      L"http://h:65536/",
      L"http://h:+80/",
  };
  for (const std::wstring& text : refused) {
    EXPECT_FALSE(ParsedUrl::Parse(text).has_value()) << N(text);
  }
}

TEST(ParsedUrlTest, VeryLongAddressesParseWhole) {
  const std::wstring path = L"/" + std::wstring(100000, L'a');
  const std::optional<ParsedUrl> url = ParsedUrl::Parse(L"http://h" + path + L"?q=1");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path, path);
  EXPECT_EQ(url->query, L"q=1");
}

TEST(ParsedUrlTest, TheNormalisedFormIsOneWordThatParsesBackToItself) {
  struct Case {
    std::wstring text, normalised;
  };
  const std::vector<Case> cases = {
      {L"HTTP://LocalHost:80/a?b#c", L"http://localhost/a?b#c"},
      {L"https://h:443/", L"https://h/"},
      {L"http://h:8443/", L"http://h:8443/"},
      {L"http://localhost:17801/a b?q=\"x\" --y=1&z",
       L"http://localhost:17801/a%20b?q=%22x%22%20--y=1&z"},
      {L"http://[0:0:0:0:0:0:0:1]:17802", L"http://[::1]:17802/"},
      {L"http://h/?", L"http://h/?"},
      {L"http://h/é?中", L"http://h/é?中"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.text));
    const std::optional<ParsedUrl> url = ParsedUrl::Parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->Normalised(), c.normalised);
    const std::optional<ParsedUrl> again = ParsedUrl::Parse(url->Normalised());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Normalised(), c.normalised);
    EXPECT_EQ(again->host, url->host);
    EXPECT_EQ(again->port, url->port);
  }
}

TEST(ParsedUrlTest, QueryKeysAreWholeKeysNotText) {
  struct Case {
    std::wstring text, key;
    std::optional<std::wstring> value, toEnd;
  };
  const std::vector<Case> cases = {
      {L"http://h/p?wd_username=abc&wd_entergame=1&wd_server=7", L"wd_server", L"7", L"7"},
      {L"http://h/p?wd_username=abc&wd_entergame=1&wd_server=7", L"wd_username", L"abc",
       L"abc&wd_entergame=1&wd_server=7"},
      // The key "id" is not the end of "uid".
      {L"http://h/p?uid=7&id=9", L"id", L"9", L"9"},
      {L"http://h/p?uid=7", L"id", std::nullopt, std::nullopt},
      // Text inside a value or the path is no key.
      {L"http://h/p?x=wd_entergame=1", L"wd_entergame", std::nullopt, std::nullopt},
      {L"http://h/wd_entergame=1?a=1", L"wd_entergame", std::nullopt, std::nullopt},
      {L"http://h/p#wd_entergame=1", L"wd_entergame", std::nullopt, std::nullopt},
      // The first parameter with the key counts; one without "=" has no value.
      {L"http://h/p?wd_server=&wd_server=5", L"wd_server", L"", L"&wd_server=5"},
      {L"http://h/p?wd_server&wd_server=5", L"wd_server", L"5", L"5"},
      {L"http://h/p?forward=a=b&c", L"forward", L"a=b", L"a=b&c"},
      {L"http://h/p?WD_SERVER=5", L"wd_server", std::nullopt, std::nullopt},
      {L"http://h/p?wd_username=a#frag", L"wd_username", L"a", L"a#frag"},
      {L"http://h/p?a=1", L"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.text) + " key " + N(c.key));
    const std::optional<ParsedUrl> url = ParsedUrl::Parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->QueryValue(c.key), c.value);
    EXPECT_EQ(url->QueryValueToEnd(c.key), c.toEnd);
  }
}

// A deployment whose hosts take every form a value can have.
Deployment TestDeployment() {
  Deployment d;
  d.WebHost = L"www.portal.example";
  d.LoginHost = L"localhost:17802";
  d.GameListHost = L"list.portal.example";
  d.DownloadHost = L"[::1]:17804";
  d.StatisticsHost = L"10.0.0.5:8080";
  d.UnionStatisticsHost = L"Union.Portal.Example";
  d.WeChatHost = L"open.wechat.example:8080";
  return d;
}

using Rule = bool (*)(const ParsedUrl&, const Deployment&);

struct RuleCase {
  const char* rule;
  Rule test;
  std::wstring text;
  bool matches;
};

TEST(UrlRulesTest, PortalAddressesMatchAndLookAlikesDoNot) {
  const Deployment d = TestDeployment();
  const std::vector<RuleCase> cases = {
      {"account", IsAccountSignIn, L"http://localhost:17802/qq?client=launcher", true},
      {"account", IsAccountSignIn, L"https://localhost:17802/weibo?client=launcher", true},
      {"account", IsAccountSignIn, L"http://LOCALHOST:17802/qq?", true},
      {"account", IsAccountSignIn, L"http://localhost:17802/qq?a#f", true},
      {"account", IsAccountSignIn, L"http://localhost:17802/QQ?a", false},
      {"account", IsAccountSignIn, L"http://localhost:17802/qq", false},
      {"account", IsAccountSignIn, L"http://localhost:17802/qq/x?a", false},
      {"account", IsAccountSignIn, L"http://localhost:17803/qq?a", false},
      {"account", IsAccountSignIn, L"http://localhost/qq?a", false},
      {"account", IsAccountSignIn, L"http://127.0.0.1:17802/qq?a", false},
      {"account", IsAccountSignIn, L"http://localhost:17802@evil/qq?", false},
      {"account", IsAccountSignIn, L"http://evil/?u=//localhost:17802/qq?", false},
      {"account", IsAccountSignIn, L"http://evil//localhost:17802/qq?", false},
      {"account", IsAccountSignIn, L"http://localhost.:17802/qq?a", false},
      {"account", IsAccountSignIn, L"ftp://localhost:17802/qq?a", false},
      {"account", IsAccountSignIn, L"javascript://localhost:17802/qq?%0aalert(1)", false},
      {"wechat", IsWeChatSignIn, L"http://open.wechat.example:8080/connect/qrconnect?appid=wx",
       true},
      {"wechat", IsWeChatSignIn, L"https://open.wechat.example:8080/connect/qrconnect", true},
      {"wechat", IsWeChatSignIn, L"http://open.wechat.example/connect/qrconnect?a", false},
      {"wechat", IsWeChatSignIn, L"http://open.wechat.example:8080/x/connect/qrconnect", false},
      {"wechat", IsWeChatSignIn, L"http://evil/open.wechat.example:8080/connect/qrconnect", false},
      {"wechat", IsWeChatSignIn, L"http://evil/?open.wechat.example:8080/connect/qrconnect", false},
      {"wechat", IsWeChatSignIn, L"http://open.wechat.example.evil:8080/connect/qrconnect", false},
      {"game list", IsGameListRedirect, L"http://list.portal.example/server/wan/?forward=x", true},
      {"game list", IsGameListRedirect, L"https://list.portal.example/server/wan/?forward=x", true},
      {"game list", IsGameListRedirect, L"http://list.portal.example:80/server/wan/?a", true},
      {"game list", IsGameListRedirect, L"http://list.portal.example:8080/server/wan/?a", false},
      {"game list", IsGameListRedirect, L"https://list.portal.example:80/server/wan/?a", false},
      {"game list", IsGameListRedirect, L"http://list.portal.example/server/wan?a", false},
      {"game list", IsGameListRedirect, L"http://list.portal.example/server/wan/", false},
      {"game list", IsGameListRedirect, L"http://evil/?r=//list.portal.example/server/wan/?",
       false},
      {"game list", IsGameListRedirect, L"http://evil/list.portal.example/server/wan/?a", false},
      {"forward", IsForwardTarget, L"http://www.portal.example/kdrs/wd/go.html?x=1", true},
      {"forward", IsForwardTarget, L"http://[0:0:0:0:0:0:0:1]:17804/setup", true},
      {"forward", IsForwardTarget, L"http://union.portal.example/", true},
      {"forward", IsForwardTarget, L"http://10.0.0.5:8080/ps.gif", true},
      {"forward", IsForwardTarget, L"http://10.0.0.5/ps.gif", false},
      {"forward", IsForwardTarget, L"http://www.portal.example.evil/", false},
      {"forward", IsForwardTarget, L"http://evil/?www.portal.example", false},
      {"forward", IsForwardTarget, L"javascript:alert(document.cookie)", false},
      {"forward", IsForwardTarget, L"file:///etc/passwd", false},
      {"forward", IsForwardTarget, L"data:text/html,<script>1</script>", false},
      {"new window", MayDivertNewWindow, L"http://portal.example/popup", true},
      {"new window", MayDivertNewWindow, L"https://8.8.8.8/", true},
      {"new window", MayDivertNewWindow, L"http://localhost:17802/weibo?client=launcher", true},
      {"new window", MayDivertNewWindow, L"http://[::1]:17804/", true},
      {"new window", MayDivertNewWindow, L"http://localhost:17803/", false},
      {"new window", MayDivertNewWindow, L"http://127.0.0.1:17802/", false},
      {"new window", MayDivertNewWindow, L"http://[::1]:17802/", false},
      {"new window", MayDivertNewWindow, L"about:blank", false},
      {"new window", MayDivertNewWindow, L"javascript:alert(1)", false},
      {"new window", MayDivertNewWindow, L"", false},
      {"new window", MayDivertNewWindow, L"ssh://portal.example/", false},
      {"new window", MayDivertNewWindow, L"file:///tmp/evil.desktop?.exe", false},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " " + N(c.text));
    const std::optional<ParsedUrl> url = ParsedUrl::Parse(c.text);
    EXPECT_EQ(url && c.test(*url, d), c.matches);
  }
}

TEST(UrlRulesTest, DeploymentValuesMatchByHostAndPort) {
  struct Case {
    std::wstring value, text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {L"localhost:17802", L"http://localhost:17802/", true},
      {L"LocalHost:17802", L"https://LOCALHOST:17802/", true},
      {L"localhost:17802", L"http://localhost:1780/", false},
      {L"localhost", L"http://localhost/", true},
      {L"localhost", L"https://localhost/", true},
      {L"localhost", L"http://localhost:443/", false},
      {L"localhost:80", L"https://localhost/", false},
      {L"[::1]:17804", L"http://[0:0:0:0:0:0:0:1]:17804/", true},
      {L"[::ffff:7f00:1]", L"http://[::ffff:127.0.0.1]/", true},
      // Values that are no bare host never match anything.
      {L"", L"http://localhost/", false},
      {L"localhost/qq", L"http://localhost/qq", false},
      {L"localhost?x", L"http://localhost/", false},
      {L"evil@localhost", L"http://localhost/", false},
      {L"localhost:17802", L"ftp://localhost:17802/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.value) + " " + N(c.text));
    const std::optional<ParsedUrl> url = ParsedUrl::Parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(IsOnHost(*url, c.value), c.matches);
  }
}

TEST(UrlRulesTest, MarkersAreKeysWithTheValueOne) {
  struct Case {
    std::wstring text;
    bool marked;
  };
  const std::vector<Case> cases = {
      {L"http://h/p?wd_username=a&wd_entergame=1&wd_server=7", true},
      {L"https://h/p?wd_entergame=1", true},
      {L"http://h/p?wd_entergame=10", false},
      {L"http://h/p?wd_entergame=", false},
      {L"http://h/p?xwd_entergame=1", false},
      {L"http://h/p?a=wd_entergame=1", false},
      {L"http://h/wd_entergame=1", false},
      {L"http://h/p#wd_entergame=1", false},
      {L"file:///x?wd_entergame=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(N(c.text));
    const std::optional<ParsedUrl> url = ParsedUrl::Parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(HasMarker(*url, L"wd_entergame"), c.marked);
  }
}

TEST(UrlRulesTest, ThisMachineInEverySpelling) {
  const std::vector<std::wstring> local = {
      L"127.0.0.1",
      L"127.0.0.2",
      L"127.255.255.254",
      L"2130706433",
      L"0x7f.1",
      L"0x7f000001",
      L"017700000001",
      L"127.1",
      L"0.0.0.0",
      L"0",
      L"0.1.2.3",
      L"127.0.0.1.",
      L"0x7f.1.",
      L"[::1]",
      L"[0:0:0:0:0:0:0:1]",
      L"[::]",
      L"[::ffff:127.0.0.1]",
      L"[::ffff:7f00:1]",
      L"[::FFFF:7F00:0001]",
      L"[::ffff:7f01:203]",
      L"[::ffff:0.0.0.0]",
      L"[::127.0.0.1]",
      L"localhost",
      L"LOCALHOST",
      L"localhost.",
      L"game.localhost",
      L"a.b.localhost.",
  };
  const std::vector<std::wstring> remote = {
      L"128.0.0.1",     L"10.0.0.1",          L"1.2.3.4",
      L"[2001:db8::1]", L"[::ffff:10.0.0.1]", L"[fe80::1]",
      L"[1::]",         L"portal.example",    L"localhost.example",
      L"mylocalhost",   L"127.0.0.1.example", L"localhostx",
  };
  for (const std::wstring& host : local) {
    const std::optional<ParsedUrl> url = ParsedUrl::Parse(L"http://" + host + L":8080/x");
    ASSERT_TRUE(url.has_value()) << N(host);
    EXPECT_TRUE(IsThisMachine(*url)) << N(host);
  }
  for (const std::wstring& host : remote) {
    const std::optional<ParsedUrl> url = ParsedUrl::Parse(L"http://" + host + L"/");
    ASSERT_TRUE(url.has_value()) << N(host);
    EXPECT_FALSE(IsThisMachine(*url)) << N(host);
  }
}

}  // namespace
}  // namespace app
