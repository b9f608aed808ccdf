// The books' language as a start that failed reads it: from the church
// profile, and without changing anything in the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/program.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

// Books whose church keeps them in `language`.
void make_books(const fs::path& data, const std::string& language) {
  InProcessApp program(data);
  nlohmann::json setup = initial_setup_input();
  setup["defaultLanguage"] = language;
  set_up_church(program, setup);
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The names whose entries differ between two states of a folder (the books'
// bytes are too long to show).
std::set<std::string> changed(const std::map<std::string, std::string>& before,
                              const std::map<std::string, std::string>& after) {
  std::set<std::string> names;
  for (const auto& [name, state] : before) {
    const auto found = after.find(name);
    if (found == after.end() || found->second != state) names.insert(name);
  }
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0) names.insert(entry.first);
  }
  return names;
}

struct LanguageCase {
  const char* name;
  const char* folder;  // the data folder's name
  std::function<void(const fs::path& data)> make;
  app::BooksLanguage expected;
};

TEST(BooksLanguage, IsTheChurchsLanguageReadWithoutChangingTheFolder) {
  const std::string database(kDatabaseFileName);
  const std::vector<LanguageCase> cases = {
      {"no books", "data", [](const fs::path& data) { fs::create_directories(data); }, app::BooksLanguage::unknown},
      {"Spanish", "data", [](const fs::path& data) { make_books(data, "Spanish"); }, app::BooksLanguage::spanish},
      {"English", "data", [](const fs::path& data) { make_books(data, "English"); }, app::BooksLanguage::english},
      // The front-end shows English for any language but Spanish.
      {"another language", "data", [](const fs::path& data) { make_books(data, "Klingon"); },
       app::BooksLanguage::english},
      {"no church yet", "data", [](const fs::path& data) { InProcessApp program(data); }, app::BooksLanguage::unknown},
      {"no database",
       "data",
       [&](const fs::path& data) {
         fs::create_directories(data);
         write_text(data / database, "these are no books");
       },
       app::BooksLanguage::unknown},
      {"a folder at the database's name", "data",
       [&](const fs::path& data) { fs::create_directories(data / database); }, app::BooksLanguage::unknown},
      // Never opened: a named pipe would hold the lookup for ever.
      {"a named pipe at the database's name", "data",
       [&](const fs::path& data) {
         fs::create_directories(data);
         ASSERT_EQ(::mkfifo((data / database).c_str(), 0600), 0);
       },
       app::BooksLanguage::unknown},

      // A folder's name is no part of the engine's URI.
      {"a folder named like a URI", "da?ta#1%20",
       [](const fs::path& data) { make_books(data, "Spanish"); }, app::BooksLanguage::spanish},
      // A rollback journal beside the books is neither replayed nor removed,
      // and does not keep the language from being read.
      {"a rollback journal beside", "data",
       [&](const fs::path& data) {
         make_books(data, "Spanish");
         write_text(data / (database + "-journal"), "a journal of some other change");
       },
       app::BooksLanguage::spanish},
      // Nor is a write-ahead log read, nor its index made.
      {"a write-ahead log beside", "data",
       [&](const fs::path& data) {
         make_books(data, "Spanish");
         write_text(data / (database + "-wal"), "a log of some other change");
       },
       app::BooksLanguage::spanish},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path data = dir / c.folder;
    c.make(data);
    const auto before = folder_state(data);
    RecordingHost host(data);
    const app::DataFolderClaim claim = app::claim_data_folder(host);
    EXPECT_EQ(app::books_language(claim), c.expected);
    EXPECT_EQ(changed(before, folder_state(data)), std::set<std::string>{});
  }
}

TEST(BooksLanguage, AFailedSetUpLeavesTheClaimWithTheCaller) {
  TempDir dir;
  const fs::path data = dir / "data";
  make_books(data, "Spanish");
  write_text(data / ".restore-in-progress.json", "not a note");
  RecordingHost host(data);
  app::DataFolderClaim claim = app::claim_data_folder(host);
  EXPECT_THROW(app::setup_app(claim), app::SetupError);
  // Still this process's: another start is refused, and the language read.
  EXPECT_THROW(app::claim_data_folder(host), app::AlreadyOpenError);
  EXPECT_EQ(app::books_language(claim), app::BooksLanguage::spanish);
}

}  // namespace
}  // namespace vestrel::testing
