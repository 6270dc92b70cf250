// WebKitGTK offers no way to load a request with a body of our own, so a
// form POST is made by loading a small page that submits a form with the
// body's fields. This builds that page.
#pragma once

#include <string>

namespace platform::gtk {

struct PostForm {
  std::string html;
  // True when the form serialises back to exactly the given body bytes (a
  // well-formed application/x-www-form-urlencoded body in the canonical
  // encoding, such as "a=1&b=2"). Otherwise the fields are the body's
  // decoded fields and the bytes on the wire differ.
  bool exact = false;
};

// `action` is the UTF-8 target address, `body` the urlencoded body.
PostForm BuildPostForm(const std::string& action, const std::string& body);

// The bytes a browser sends for one urlencoded form field name or value.
std::string SerializeFormText(const std::string& text);

}  // namespace platform::gtk
