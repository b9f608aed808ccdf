// The live books' mark and the engine's folder sync after a commit: a commit
// whose folder sync fails answers "saved" only on the handle the program
// keeps as its live books, and nothing that stops that sync unwinds through
// the engine.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "storage/internal.h"
#include "storage/storage.h"
#include "support/test_support.h"

namespace vestrel {
namespace {

using testing::failure_of;

// The engine's text for a folder sync that failed.
constexpr std::string_view kEngineText = "disk I/O error";

// While it lives, every folder sync after a commit's journal is deleted
// stops with what its function throws.
using FailingFolderSync = testing::ScopedHook<storage_detail::set_folder_sync_hook>;

// A connection to a new database of its own in `dir`, whose commits delete
// their journal and then sync the folder, as the books' do.
Connection open_committing(const std::filesystem::path& dir, const std::string& name) {
  Connection connection = Connection::open(dir / name);
  connection.exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA;");
  return connection;
}

// What a commit on `connection` answers while the folder sync fails.
std::string commit_answer(Connection& connection) {
  return failure_of([&] { connection.exec("CREATE TABLE IF NOT EXISTS t (x); INSERT INTO t VALUES (1);"); });
}

std::string saved(std::string_view engine_text) { return std::string(kSavedButNotSyncedText) + std::string(engine_text); }

// Whatever stops the sync (a failed sync, no memory for a path) is the
// engine's I/O error, the commit stands, and the connection goes on.
TEST(LiveBooks, AnythingThatStopsTheFolderSyncIsTheEnginesIOError) {
  const struct {
    const char* what;
    std::function<void()> stop;
  } cases[] = {
      {"a failed sync", [] { throw Failure("Input/output error (os error 5)"); }},
      {"no memory", [] { throw std::bad_alloc(); }},
      {"no standard exception", [] { throw 5; }},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    Connection connection = open_committing(dir.path(), "books.sqlite3");
    {
      const FailingFolderSync failing(c.stop);
      Statement insert = connection.prepare("CREATE TABLE t (x)");
      try {
        insert.run();
        ADD_FAILURE() << c.what << ": the commit answered success";
      } catch (const DbError& error) {
        EXPECT_EQ(error.code(), SQLITE_IOERR_DIR_FSYNC) << c.what;
        EXPECT_EQ(error.text(), kEngineText) << c.what;
      }
    }
    connection.exec("INSERT INTO t VALUES (1)");
    EXPECT_EQ(connection.query_one("SELECT count(*) FROM t", [](const Statement& row) { return row.integer(0); }), 1)
        << c.what;
  }
}

// The mark is the handle's: a connection moved into a marked handle answers
// there as the live books, one moved out of it does not, and the handle
// keeps its mark while it is empty.
TEST(LiveBooks, TheMarkStaysWithTheHandleThroughBothMoves) {
  testing::TempDir dir;
  const FailingFolderSync failing([] { throw Failure("Input/output error (os error 5)"); });
  Connection handle = open_committing(dir.path(), "live.sqlite3");
  handle.hold_live_books();
  EXPECT_EQ(commit_answer(handle), saved(kEngineText)) << "the marked handle";

  Connection moved_out(std::move(handle));
  EXPECT_EQ(commit_answer(moved_out), kEngineText) << "a connection constructed from the handle";

  handle = open_committing(dir.path(), "installed.sqlite3");
  EXPECT_EQ(commit_answer(handle), saved(kEngineText)) << "books moved into the handle after it was emptied";

  handle = std::move(moved_out);
  EXPECT_EQ(commit_answer(handle), saved(kEngineText)) << "the first books moved back into the handle";
}

// A step on the live books' handle that changes none of them (a copy it
// writes) answers the engine's own text, and the mark is back after it,
// whether it succeeded or failed.
TEST(LiveBooks, AStepOutsideTheLiveBooksAnswersTheEnginesOwnText) {
  testing::TempDir dir;
  const FailingFolderSync failing([] { throw Failure("Input/output error (os error 5)"); });
  Connection handle = open_committing(dir.path(), "live.sqlite3");
  handle.hold_live_books();
  std::string inside;
  handle.outside_live_books([&] { inside = commit_answer(handle); });
  EXPECT_EQ(inside, kEngineText);
  EXPECT_EQ(commit_answer(handle), saved(kEngineText)) << "after a step that returned";
  EXPECT_EQ(failure_of([&] { handle.outside_live_books([&] { handle.exec("CREATE TABLE u (x)"); }); }), kEngineText);
  EXPECT_EQ(commit_answer(handle), saved(kEngineText)) << "after a step that threw";
}

}  // namespace
}  // namespace vestrel
