// The hostile pages' shared part. A test puts up a case on the portal
// (/demo/config?case=JSON); the pages read it from /demo/case, act it out
// and report to /hostile/beacon, whose requests the portal's log shows.
(function () {
  function query(params) {
    var parts = [];
    for (var key in params) parts.push(key + "=" + encodeURIComponent(params[key]));
    return parts.join("&");
  }

  // Reports `what` for case `name`; resolves when the portal has it.
  window.kxBeacon = function (name, from, what) {
    return fetch("/hostile/beacon?" + query({case: name, from: from, what: what}),
                 {cache: "no-store"}).catch(function () {});
  };

  // The portal's case answer {id, case}: at once without `after`, else
  // when the case numbered `after` has been replaced (or after a while).
  window.kxReadCase = function (from, after) {
    var params = {from: from};
    if (after !== undefined) params.after = after;
    return fetch("/demo/case?" + query(params), {cache: "no-store"})
        .then(function (answer) { return answer.json(); });
  };

  // An address the case names; "blob" makes one of this page.
  window.kxAddress = function (href) {
    if (href !== "blob") return href;
    return URL.createObjectURL(new Blob(["hostile blob\n"], {type: "text/plain"}));
  };

  // A small frame that loads `url` out of sight.
  window.kxFrame = function (url) {
    var frame = document.createElement("iframe");
    frame.src = url;
    frame.style.cssText = "position:absolute;left:0;top:0;width:1px;height:1px;border:0;opacity:0;";
    document.body.appendChild(frame);
    return frame;
  };

  // window.open for each address; null opens a window on nothing.
  window.kxOpen = function (urls) {
    (urls || []).forEach(function (url) {
      if (url === null) {
        window.open();
      } else {
        window.open(url);
      }
    });
  };

  // A link clicked by script, as a page can do at any time: {href, target,
  // download}.
  window.kxScriptClick = function (given) {
    var link = document.createElement("a");
    link.href = window.kxAddress(given.href);
    if (given.target) link.target = given.target;
    if (given.download) link.download = given.download;
    document.body.appendChild(link);
    link.click();
  };
})();
