// Books set up as a start sets them up: the program runs in this process
// (InProcessApp) on a data folder that its start makes, and the book's state
// objects are the program's own, so that a test may call the command bodies
// with them. Configured, the book has accepted the legal terms and made its
// first Admin through the commands a first start sends, and has a
// Treasurer's and a Viewer's session besides.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "access/access.h"
#include "audit/audit.h"
#include "masterdata/masterdata.h"
#include "records/records.h"
#include "support/program.h"
#include "support/test_support.h"

namespace vestrel::testing {

// The church and first Admin ("ada") that a configured Book is set up with.
InitialSetupInput sample_setup_input();

// A data folder that is not there until the program's start makes it, in a
// temporary folder that goes away with it.
class DataFolder {
 public:
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  TempDir parent_;
  std::filesystem::path path_ = parent_ / "data";
};

class Book {
 public:
  explicit Book(bool configure = true);
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  void accept_terms();

  // The first column of the one row a query on the books answers.
  std::int64_t count(const std::string& sql);
  std::string text(const std::string& sql);
  void exec(const std::string& sql);
  std::int64_t audit_rows();

  // Ends this life of the program, as quitting it does, so that the next
  // start may claim the folder. The state objects go with it: of the book,
  // only `dir` may be used after.
  void close();

  DataFolder dir;
  InProcessApp program;
  RecordingHost& host;
  DatabaseHandle& db;
  SessionStore& sessions;
  LoginAttemptStore& attempts;
  AuditJournalLock& journal;
  std::string admin, treasurer, viewer, recovery_key;
};

}  // namespace vestrel::testing
