// The books' language for a start that failed: read without changing a byte
// of the folder the start refused.
#include <cstdio>
#include <exception>
#include <string>

#include "app/app.h"

namespace vestrel::app {

namespace {

// The engine's URI for reading `file` as it lies: read-only, and immutable,
// which also leaves out locks, journals and write-ahead logs, whose handling
// could otherwise replay, create or remove files beside the books. Every byte
// outside the URI's plain characters is percent-encoded, so that no `?`, `#`
// or `%` of a folder's name is read as part of the URI.
std::string read_as_it_lies(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (const char c : file.native()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '/' || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      uri += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      uri += escaped;
    }
  }
  return uri + "?mode=ro&immutable=1";
}

}  // namespace

BooksLanguage books_language(const DataFolderClaim& claim) { return books_language_in(claim.folder()); }

BooksLanguage books_language_in(const std::filesystem::path& data_dir) {
  const std::filesystem::path database = data_dir / kDatabaseFileName;
  // What is no file holds no language, and is never opened: a named pipe
  // would hold the start for ever, and a device may wait for input.
  if (not_a_file(database)) return BooksLanguage::unknown;
  try {
    Connection books = Connection::open_existing(read_as_it_lies(database));
    const auto languages = books.query("SELECT default_language FROM church_profile WHERE id = 1",
                                       [](const Statement& row) { return row.optional_text(0); });
    if (languages.empty()) return BooksLanguage::unknown;
    return languages.front() == "Spanish" ? BooksLanguage::spanish : BooksLanguage::english;
  } catch (const std::exception&) {
    return BooksLanguage::unknown;
  }
}

}  // namespace vestrel::app
