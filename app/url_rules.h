// The launcher's address rules, each a test on the parts of a parsed
// address and the deployment's hosts. Only http and https addresses ever
// match one of them.
#pragma once

#include <string_view>

#include "app/deployment.h"
#include "app/url.h"

namespace app {

// `url` is on `host`, a deployment value "host" or "host:port": the same
// host (case aside) and the same port, which is the scheme's default when
// the value names none. A value that is no host never matches.
bool IsOnHost(const ParsedUrl& url, std::wstring_view host);

// On any of the deployment's hosts.
bool IsOnDeploymentHost(const ParsedUrl& url, const Deployment& deployment);

// The QQ and Weibo sign-in pages: the login host, path "/qq" or "/weibo",
// with a query.
bool IsAccountSignIn(const ParsedUrl& url, const Deployment& deployment);

// The WeChat QR page: the WeChat host, a path starting "/connect/qrconnect".
bool IsWeChatSignIn(const ParsedUrl& url, const Deployment& deployment);

// The game list that an outside sign-in redirects to: the game-list host,
// path "/server/wan/", with a query.
bool IsGameListRedirect(const ParsedUrl& url, const Deployment& deployment);

// A page marker: the query parameter `key` with the value exactly "1"
// ("wd_entergame=1", "wd_returnlogin=1").
bool HasMarker(const ParsedUrl& url, std::wstring_view key);

// An address a sign-in may hand to the login window: one of the
// deployment's pages.
bool IsForwardTarget(const ParsedUrl& url, const Deployment& deployment);

// An address of this machine whatever it is called: 127.0.0.0/8,
// 0.0.0.0/8, ::1, ::, those IPv4 addresses mapped into IPv6, and
// "localhost" with its subdomains, with or without a final dot.
bool IsThisMachine(const ParsedUrl& url);

// A page's new window that the view may divert: an http or https address
// that is not this machine's, unless it is one of the deployment's own
// hosts (the demo portal runs on this machine).
bool MayDivertNewWindow(const ParsedUrl& url, const Deployment& deployment);

}  // namespace app
