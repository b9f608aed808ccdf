// The books' language for a start that failed: read without changing a byte
// of the folder the start refused.
#include <exception>
#include <string>

#include "app/app.h"

namespace vestrel::app {

BooksLanguage books_language(const DataFolderClaim& claim) { return books_language_in(claim.folder()); }

BooksLanguage books_language_in(const std::filesystem::path& data_dir) {
  const std::filesystem::path database = data_dir / kDatabaseFileName;
  // What is no file holds no language, and is never opened: a named pipe
  // would hold the start for ever, and a device may wait for input.
  if (not_a_file(database)) return BooksLanguage::unknown;
  try {
    Connection books = Connection::open_as_it_lies(database);
    const auto languages = books.query("SELECT default_language FROM church_profile WHERE id = 1",
                                       [](const Statement& row) { return row.optional_text(0); });
    if (languages.empty()) return BooksLanguage::unknown;
    return languages.front() == "Spanish" ? BooksLanguage::spanish : BooksLanguage::english;
  } catch (const std::exception&) {
    return BooksLanguage::unknown;
  }
}

}  // namespace vestrel::app
