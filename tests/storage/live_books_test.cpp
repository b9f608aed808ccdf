// The engine's folder sync after a commit: nothing that stops it unwinds
// through the engine.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "storage/internal.h"
#include "storage/storage.h"
#include "support/test_support.h"

namespace vestrel {
namespace {

// The engine's text for a folder sync that failed.
constexpr std::string_view kEngineText = "disk I/O error";

// While it lives, every folder sync after a commit's journal is deleted
// stops with what `stop` throws.
class FailingFolderSync {
 public:
  explicit FailingFolderSync(std::function<void()> stop) { storage_detail::set_folder_sync_hook(std::move(stop)); }
  ~FailingFolderSync() { storage_detail::set_folder_sync_hook(nullptr); }
  FailingFolderSync(const FailingFolderSync&) = delete;
  FailingFolderSync& operator=(const FailingFolderSync&) = delete;
};

// A connection to a new database of its own in `dir`, whose commits delete
// their journal and then sync the folder, as the books' do.
Connection open_committing(const std::filesystem::path& dir, const std::string& name) {
  Connection connection = Connection::open(dir / name);
  connection.exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA;");
  return connection;
}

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

}  // namespace
}  // namespace vestrel
