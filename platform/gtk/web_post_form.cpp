/*
 * Turns a urlencoded body into an HTML page whose script submits a form holding the body's decoded
 * fields. The body is split into name and value pairs, which are percent-decoded and made valid
 * UTF-8. The pairs are then encoded again to learn whether the bytes survive the round trip, and
 * escaped into the page's markup.
 */
#include "platform/gtk/web_post_form.h"

#include <glib.h>

#include <string_view>
#include <utility>
#include <vector>

namespace platform::gtk {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it stays as it is, so "50%" and "%zz" come out unchanged,
// while "%41+b" gives "A b".
std::string Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string MakeValidUtf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// Text for a double-quoted HTML attribute.
std::string EscapeAttribute(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        // The HTML parser would turn a raw carriage return into a line feed, so control characters
        // are written as decimal character references.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

}  // namespace

std::string SerializeFormText(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A plain char may be signed, and a negative value would index outside kHex. Byte 0xC3 splits
    // into 12 and 3, giving "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z') || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out.push_back(c);
    } else if (byte == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

PostForm BuildPostForm(const std::string& action, const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string_view part(body.data() + start, end - start);
    // Empty parts, as in "a=1&&b=2" or after a trailing '&', make no field, so such a body does
    // not count as exact.
    if (!part.empty()) {
      // Without '=' the whole part is the name: "a" gets an empty value and serialises to "a=".
      // Later '=' signs belong to the value.
      const std::size_t equals = part.find('=');
      const std::string_view name = part.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
      fields.emplace_back(MakeValidUtf8(Decode(name)), MakeValidUtf8(Decode(value)));
    }
    start = end + 1;
  }

  PostForm form;
  std::string serialized;
  for (const auto& [name, value] : fields) {
    if (!serialized.empty()) serialized.push_back('&');
    serialized += SerializeFormText(name) + "=" + SerializeFormText(value);
  }
  // The byte comparison below cannot catch these cases: "a=%0A" serialises back to itself, yet a
  // browser sends "%0D%0A". The count of 3 keeps the NUL in the searched set.
  bool special = false;
  for (const auto& [name, value] : fields) {
    // A browser rewrites these: the charset field's value and line breaks.
    if (name == "_charset_" || name.find_first_of("\r\n\0", 0, 3) != std::string::npos ||
        value.find_first_of("\r\n\0", 0, 3) != std::string::npos) {
      special = true;
    }
  }
  form.exact = !special && serialized == body;

  form.html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
      "<form method=\"post\" enctype=\"application/x-www-form-urlencoded\" "
      "accept-charset=\"utf-8\" action=\"" +
      EscapeAttribute(action) + "\">";
  for (const auto& [name, value] : fields) {
    form.html += "<input type=\"hidden\" name=\"" + EscapeAttribute(name) + "\" value=\"" +
                 EscapeAttribute(value) + "\">";
  }
  form.html += "</form><script>document.forms[0].submit();</script></body></html>";
  return form;
}

}  // namespace platform::gtk
