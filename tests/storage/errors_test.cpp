/*
 * Pins down the wording of storage failures, the clock's whole seconds, lock poisoning and the
 * undoing of failed database work. The error and clock cases run an action through one helper that
 * turns a thrown `Failure` into its text, so each can be compared with a sentence. The poisoning
 * cases share an order: an exception unwinds a held lock, then a settling call with true or false
 * decides whether that lock stays usable. The savepoint case reads the table back to see which
 * inserts survived.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "storage/storage.h"
#include "support/test_support.h"

namespace vestrel {
namespace {

// Catches `Failure` and what derives from it; any other exception passes through to the test
// framework.
std::string failure_text(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.text();
  }
  // Matches no expected sentence, so an action that wrongly succeeds fails its comparison.
  return "(no failure)";
}

TEST(ErrorTexts, DatabaseErrorsReadAsTheEngineAndDriverWordThem) {
  testing::TempDir dir;
  Connection db = open_database(dir / "books.sqlite3");
  const auto first_name = [](const Statement& row) { return row.text(0); };
  // Offsets count from zero: `SELECT * ` takes 9 bytes, so `FRM` starts at 9. In the bad path,
  // `\xFF` and the cut-short `\xE2\x82` become one replacement character each. The explicit length
  // 14 keeps the bytes after the nul, which sits at position 5; without it the string would end at
  // `books`.
  const struct {
    const char* what;
    std::function<void()> action;
    std::string text;
  } cases[] = {
      {"prepare with a position", [&] { db.prepare("SELECT * FRM funds"); },
       "near \"FRM\": syntax error in SELECT * FRM funds at offset 9"},
      {"no row", [&] { db.query_one("SELECT name FROM funds", first_name); }, "Query returned no rows"},
      {"wrong column type", [&] { db.query_one("SELECT 5 AS amount", first_name); },
       "Invalid column type Integer at index: 0, name: amount"},
      {"missing column", [&] { db.query_one("SELECT 'x'", [](const Statement& row) { return row.text(3); }); },
       "Invalid column index: 3"},
      {"parameter count", [&] { db.execute("UPDATE funds SET name = ?1 WHERE id = ?2", std::string("x")); },
       "Wrong number of parameters passed to query. Got 1, needed 2"},
      {"rows from an execute", [&] { db.execute("SELECT 1"); },
       "Execute returned results - did you mean to call query?"},
      {"folder as database", [&] { Connection::open(dir.path()); },
       "unable to open database file: " + dir.path().string()},
      {"path not UTF-8", [&] { Connection::open(dir / "books\xFF\xE2\x82.sqlite3"); },
       "Invalid path: " + (dir / "books\xEF\xBF\xBD\xEF\xBF\xBD.sqlite3").string()},
      {"nul byte in path", [&] { Connection::open(std::string("books\0.sqlite3", 14)); },
       "nul byte found in provided data at position: 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.action), c.text) << c.what;
  // The refused path must not have left a new database behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "books\xFF\xE2\x82.sqlite3"));
}

TEST(ErrorTexts, OperatingSystemErrorsCarryTheirCode) {
  testing::TempDir dir;
  // The temporary stream closes at the end of this statement, so a regular file already blocks the
  // way to `sub`.
  std::ofstream(dir / "file") << "x";
  std::error_code error;
  std::filesystem::create_directories(dir / "file" / "sub", error);
  EXPECT_EQ(io_error_text(error), "Not a directory (os error 20)");
  EXPECT_EQ(io_error_text(2), "No such file or directory (os error 2)");
}

TEST(Clock, WholeSecondsAndNoTimeBefore1970) {
  using namespace std::chrono;
  // 999 ms must be cut down to 0, not rounded up to 1.
  set_clock_source([] { return system_clock::time_point(milliseconds(999)); });
  EXPECT_EQ(now_unix(), 0);
  set_clock_source([] { return system_clock::time_point(seconds(1700000000) + milliseconds(700)); });
  EXPECT_EQ(now_unix(), 1700000000);
  set_clock_source([] { return system_clock::time_point(seconds(-1)); });
  EXPECT_EQ(failure_text([] { now_unix(); }), "second time provided was later than self");
  // The source set here outlasts the test, so it is reset before the last check reads a
  // present-day time.
  set_clock_source(nullptr);
  EXPECT_GT(now_unix(), 1700000000);
}

TEST(Poisoning, AFaultUnderTheLockPoisonsItForGood) {
  Guarded<int> guarded(1);
  try {
    auto value = guarded.lock();
    throw std::runtime_error("index out of range");
  } catch (const std::runtime_error&) {
    // The guard `value` is destroyed before this handler runs, so its unwinding is already noted
    // when the fault is settled.
    settle_unwound_locks(true);
  }
  // The second attempt shows that a refused lock does not clear the poison.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(failure_text([&] { guarded.lock(); }), "poisoned lock: another task failed inside");
  }
}

TEST(Poisoning, AnOrdinaryFailureLeavesTheLockUsable) {
  Guarded<int> guarded(1);
  try {
    auto value = guarded.lock();
    throw Failure("Fund name is required.");
  } catch (const Failure&) {
    settle_unwound_locks(false);
  }
  EXPECT_EQ(*guarded.lock(), 1);

  // A fault elsewhere later does not poison a lock released cleanly before.
  { auto value = guarded.lock(); }
  settle_unwound_locks(true);
  EXPECT_FALSE(guarded.poisoned());
}

// A step that handles its own exception drops exactly the notes made inside
// it: a lock that unwound there stays usable through a later fault of the
// same command, while one that unwound before the step is still poisoned.
TEST(Poisoning, AHandledStepDropsOnlyItsOwnNotes) {
  Guarded<int> before(1);
  Guarded<int> inside(2);
  try {
    auto value = before.lock();
    throw Failure("refused, and handled by the caller");
  } catch (const Failure&) {
  }
  // The failure above was caught without settling, so the note for `before` is still pending and
  // lies ahead of this mark; the one for `inside` comes after it and is dropped.
  const std::size_t mark = unwound_locks_mark();
  try {
    auto value = inside.lock();
    throw std::bad_alloc();
  } catch (...) {
    EXPECT_EQ(current_exception_text("none"), "std::bad_alloc");
    drop_unwound_locks_since(mark);
  }
  settle_unwound_locks(true);
  EXPECT_TRUE(before.poisoned());
  EXPECT_FALSE(inside.poisoned());
  EXPECT_EQ(*inside.lock(), 2);
}

TEST(Savepoints, AFailedBodyLeavesNothingBehind) {
  testing::TempDir dir;
  Connection db = open_database(dir / "books.sqlite3");
  // Ana's insert succeeds before the throw, so only a rollback can remove it, and the exception
  // must still reach the caller.
  EXPECT_THROW(with_savepoint(db, "work",
                              [&] {
                                db.execute("INSERT INTO donors (name) VALUES (?1)", std::string("Ana"));
                                throw Failure("stop");
                              }),
               Failure);
  EXPECT_THROW(with_transaction(db,
                                [&] {
                                  db.execute("INSERT INTO donors (name) VALUES (?1)", std::string("Ben"));
                                  db.execute("INSERT INTO donors (nope) VALUES (1)");
                                }),
               DbError);
  // Reusing the name `work` shows the failed savepoint was closed and left the connection usable.
  with_savepoint(db, "work", [&] { db.execute("INSERT INTO donors (name) VALUES (?1)", std::string("Cy")); });
  EXPECT_EQ(db.query("SELECT name FROM donors", [](const Statement& row) { return row.text(0); }),
            std::vector<std::string>{"Cy"});
}

}  // namespace
}  // namespace vestrel
