// Books in a temporary data folder, with what the backup and restore tests
// read of them and a place outside it for backups.
#pragma once

#include <gtest/gtest.h>

#include <argon2.h>

#include <cstring>
#include <fstream>
#include <map>
#include <iterator>
#include <string>

#include "app/app.h"
#include "backup/backup.h"
#include "backup/internal.h"
#include "support/book.h"
#include "support/program.h"

namespace vestrel::testing {

namespace fs = std::filesystem;

inline constexpr const char* kBackupPassword = "correct horse battery";

// Everything a user would see of the books, as one text (BackupBook::books,
// books_in).
inline constexpr std::string_view kVisibleBooksQuery =
    "SELECT ifnull((SELECT group_concat(name, '|') FROM (SELECT name FROM funds ORDER BY id)), '') || ';' ||"
    " ifnull((SELECT group_concat(name, '|') FROM (SELECT name FROM donors ORDER BY id)), '') || ';' ||"
    " ifnull((SELECT group_concat(name, '|') FROM (SELECT name FROM accounts ORDER BY id)), '')";

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The books in a data folder, as BackupBook::books gives them.
inline std::string books_in(const fs::path& data_dir) {
  Connection connection = Connection::open(data_dir / std::string(kDatabaseFileName));
  return connection.query_one(std::string(kVisibleBooksQuery), [](const Statement& row) { return row.text(0); });
}

// The audit journal file's text in a data folder, as BackupBook::journal_text
// gives it.
inline std::string journal_text_in(const fs::path& data_dir) {
  return read_text(data_dir / ".audit-journal" / "audit-journal.jsonl");
}

// The names of the entries directly in a folder that start with `prefix`.
inline std::vector<std::string> entries_starting_with(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// A configured book with a few funds, a donor and a logo, and a place to put
// backups.
class BackupBook : public Book {
 public:
  BackupBook() {
    add_fund("Building");
    add_fund("Missions");
    NewDonorInput donor;
    donor.name = "Dora Donor";
    create_donor(donor, admin, db, sessions, journal);
    write_text(dir.path() / "logos" / "church-logo-1.png", "PNGDATA");
  }

  void add_fund(const std::string& name) {
    NewFundInput fund;
    fund.name = name;
    create_fund(fund, admin, db, sessions, journal);
  }

  // Everything a user would see of the books, as one text.
  std::string books() { return text(std::string(kVisibleBooksQuery)); }

  std::string journal_text() { return journal_text_in(dir.path()); }

  // Signs the first Admin in again after a restore ended every session.
  void sign_in_again() { admin = open_session(sessions, "ada", std::string(kRoleAdmin)); }

  BackupPasswordInput password(const std::string& text = kBackupPassword) { return BackupPasswordInput{text}; }

  TempDir outside;  // where backups go
};

}  // namespace vestrel::testing
