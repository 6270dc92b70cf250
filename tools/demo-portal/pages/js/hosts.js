// The demo portal's seven hosts listen on consecutive ports, in this order
// (the portal's --base option, and its default ports). A page knows which
// host serves it from the data-host attribute of its <html> element and
// finds every other host from its own address, so the pages work on
// whatever ports the portal was started.
(function () {
  var roles = ["web", "login", "gamelist", "download", "statistics", "union", "wechat"];
  var own = document.documentElement.getAttribute("data-host") || "web";
  var port = parseInt(location.port || "80", 10);
  var base = port - roles.indexOf(own);

  window.kxHost = function (role) {
    return location.hostname + ":" + (base + roles.indexOf(role));
  };
  window.kxUrl = function (role, path) {
    return location.protocol + "//" + window.kxHost(role) + path;
  };
  // The address that enters server `server` as `user`.
  window.kxEnterGameUrl = function (user, server) {
    return window.kxUrl("web", "/kdrs/wd/game.html?wd_username=" + encodeURIComponent(user) +
                        "&wd_entergame=1&wd_server=" + server);
  };
  // The portal's game list, as an outside sign-in redirects to it.
  window.kxGameListRedirect = function (user, server) {
    return window.kxUrl("gamelist", "/server/wan/?forward=" +
                        encodeURIComponent(window.kxEnterGameUrl(user, server)));
  };
  // Fills every element that names a host address: data-role + data-path
  // become its href.
  window.kxFillLinks = function () {
    var links = document.querySelectorAll("[data-role]");
    for (var i = 0; i < links.length; i++) {
      var a = links[i];
      a.setAttribute("href", window.kxUrl(a.getAttribute("data-role"), a.getAttribute("data-path")));
    }
  };
})();
