// The INI store: reads and writes Windows-style profile files.
//
// Reading follows the profile rules the launcher's files were written for:
// CR, LF and CR LF each end a line; section names between the brackets and
// key names before the first "=" lose the blanks around them, and so do the
// caller's names; names match without regard to letter case; the value is
// the text after the first "=" with surrounding blanks removed and one pair
// of enclosing quotation marks (" or ') dropped; a value is cut to 259
// characters; a missing file, section or key gives the default. Only the
// first section of a name is searched, and in it the first key of a name.
// Entries before the first section header form the section named "".
//
// Every write is atomic and serialised between processes and threads: under
// an exclusive lock on "<file>.lock" the file is copied to a new file in the
// same folder with the one line changed, flushed to disk and renamed over the
// old one. Every other byte of the file is kept as it was, so lines this
// reader cannot make sense of survive a write. New lines take the file's line
// breaks. A write never replaces a file it could not read completely.
//
// An empty `file` means the settings file (GetSettingsIniPath). A file that
// starts with a UTF-16 byte order mark (either byte order) is read and
// written as UTF-16; any other file is UTF-8, invalid bytes and unpaired
// surrogates reading as U+FFFD. Files the launcher creates are UTF-8 with LF
// line breaks.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Values longer than this are cut.
inline constexpr std::size_t kIniValueMaxLength = 259;

std::wstring ReadIniString(std::wstring section, std::wstring key, std::wstring defaultValue,
                           std::wstring file);

// The value's optional sign and leading decimal digits (0 when there are none,
// so "yes" reads as 0); the default when the key is missing or empty.
std::int32_t ReadIniInt(std::wstring section, std::wstring key, std::int32_t defaultValue,
                        std::wstring file);

// Creates the file, the section and the key as needed. Line breaks in the
// section, key or value are dropped so that a value can never add lines;
// the section and key are written without the blanks around them.
// Returns false when the file could not be written; callers may ignore it.
bool WriteIniString(std::wstring section, std::wstring key, std::wstring value, std::wstring file);

}  // namespace app
