// The notes of changed rows a connection keeps for the tables it watches,
// and the companions that live and die with it.
#include <gtest/gtest.h>

#include "storage/storage.h"
#include "support/test_support.h"

namespace vestrel::testing {
namespace {

// The value starts at 0, which lets a test tell a newly made companion from one that was kept.
struct Kept : Connection::Companion {
  int value = 0;
};

// Only `t` is watched; `other` is there for writes that must not appear in the notes. The first
// take after watching reports incomplete, and taking it here lets each test start from a clean
// state.
Connection watched_file(const TempDir& dir) {
  Connection connection = Connection::open(dir / "notes.sqlite3");
  connection.exec(
      "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v INTEGER);"
      "CREATE TABLE IF NOT EXISTS other (id INTEGER PRIMARY KEY)");
  connection.watch_changes({"t"});
  EXPECT_FALSE(connection.take_changes().complete);  // nothing noted yet
  return connection;
}

TEST(ChangeNotes, NoteEachRowOfTheWatchedTablesWithItsFirstChange) {
  TempDir dir;
  Connection connection = watched_file(dir);
  connection.exec("INSERT INTO t (id, v) VALUES (1, 1), (2, 2); UPDATE t SET v = 3 WHERE id = 1; INSERT INTO other DEFAULT VALUES");
  // A move keeps the notes: the engine's hooks point at them, not at the object.
  Connection moved = std::move(connection);
  // Row 2 is inserted, updated and deleted before the notes are taken, yet stays an insert: the
  // first change wins.
  moved.exec("UPDATE t SET v = 4 WHERE id = 2; DELETE FROM t WHERE id = 2");
  const TableChanges changes = moved.take_changes();
  ASSERT_TRUE(changes.complete);
  ASSERT_EQ(changes.rows.size(), 1u);
  EXPECT_EQ(changes.rows[0], (std::unordered_map<std::int64_t, int>{{1, SQLITE_INSERT}, {2, SQLITE_INSERT}}));
  // Taking empties the notes, so a second take is complete but has no rows.
  const TableChanges none = moved.take_changes();
  EXPECT_TRUE(none.complete);
  EXPECT_TRUE(none.rows[0].empty());
}

TEST(ChangeNotes, ADeleteOfAWholeTableIsNotedRowByRow) {
  TempDir dir;
  Connection connection = watched_file(dir);
  connection.exec("INSERT INTO t (id, v) VALUES (5, 1), (6, 2)");
  // Drops the inserts; otherwise they would remain the first change of rows 5 and 6 and hide the
  // deletes.
  connection.take_changes();
  // SQLite can clear a table in one step when there is no WHERE, without calling its update hook
  // for the rows. The notes must list them all the same.
  connection.exec("DELETE FROM t");
  const TableChanges changes = connection.take_changes();
  ASSERT_TRUE(changes.complete);
  EXPECT_EQ(changes.rows[0], (std::unordered_map<std::int64_t, int>{{5, SQLITE_DELETE}, {6, SQLITE_DELETE}}));
}

TEST(ChangeNotes, ARollbackAnotherConnectionOrASchemaChangeLeavesThemIncomplete) {
  TempDir dir;
  Connection connection = watched_file(dir);
  connection.exec("BEGIN; INSERT INTO t (v) VALUES (1); ROLLBACK");
  EXPECT_FALSE(connection.take_changes().complete);

  // This write touches only the unwatched table, through a temporary connection, and still makes
  // the notes incomplete.
  Connection::open(dir / "notes.sqlite3").exec("INSERT INTO other DEFAULT VALUES");
  EXPECT_FALSE(connection.take_changes().complete);

  connection.exec("ALTER TABLE t ADD COLUMN w INTEGER");
  EXPECT_FALSE(connection.take_changes().complete);

  connection.exec("CREATE INDEX t_v ON t(v)");
  EXPECT_FALSE(connection.take_changes().complete);
  // Incompleteness is reported once: the take before this one cleared it.
  EXPECT_TRUE(connection.take_changes().complete);
}

TEST(ChangeNotes, CompanionsGoWithTheConnectionTheyWereKeptFor) {
  TempDir dir;
  Connection connection = watched_file(dir);
  connection.companion<Kept>().value = 7;
  Connection moved = std::move(connection);
  EXPECT_EQ(moved.companion<Kept>().value, 7);
  // Assigning over a connection drops the companions of the old one, even though the new one opens
  // the same file.
  moved = Connection::open(dir / "notes.sqlite3");
  EXPECT_EQ(moved.companion<Kept>().value, 0);
  moved.companion<Kept>().value = 8;
  moved.close();
  // Asking after `close` makes a new companion, so the 8 is gone.
  EXPECT_EQ(moved.companion<Kept>().value, 0);
}

}  // namespace
}  // namespace vestrel::testing
