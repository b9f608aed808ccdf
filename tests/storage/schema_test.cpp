/*
 * Checks what opening a books file does to its schema, on a new file, on a file with an older
 * layout and on one that cannot be migrated. The tests work in a temporary folder and open the
 * file with `open_database`, which has created or migrated the tables by the time it returns;
 * plain SQL then reads the outcome back. Where a second run must change nothing, the whole content
 * is turned into one string, `initialize_schema` runs again on the same connection, and the two
 * strings must be equal. Old files are built through `Connection::open`, which leaves the schema
 * alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/storage.h"
#include "support/test_support.h"

namespace vestrel {
namespace {

std::vector<std::string> column_names(Connection& db, const std::string& table) {
  return db.query("SELECT name FROM pragma_table_info(?1)", [](const Statement& row) { return row.text(0); }, table);
}

std::int64_t count(Connection& db, const std::string& sql) {
  return db.query_one(sql, [](const Statement& row) { return row.integer(0); });
}

// Everything a run could change: the schema text and every row of every table.
std::string dump(Connection& db) {
  std::string out;
  // The engine keeps no SQL text for the indexes it makes itself for UNIQUE constraints, and NULL
  // joined with `||` makes the whole line NULL; IFNULL keeps their type and name. The order by
  // name makes two dumps comparable.
  const auto objects = db.query("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY name",
                                [](const Statement& row) { return row.text(0); });
  for (const auto& line : objects) out += line + "\n";
  // sqlite_sequence is left out: the engine advances it even for seed rows
  // that INSERT OR IGNORE skips, and no id of ours depends on it.
  const auto tables = db.query(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY name",
                               [](const Statement& row) { return row.text(0); });
  for (const auto& table : tables) {
    // A table's name cannot be a bound parameter, so it is quoted into the text.
    Statement rows = db.prepare("SELECT * FROM \"" + table + "\"");
    while (rows.step()) {
      out += table + ":";
      for (int i = 0; i < rows.column_count(); ++i) {
        // The engine answers a null pointer for SQL NULL, from which no std::string may be built.
        // A row (1, NULL, 'x') of a table t becomes "t:|1|NULL|x", so a NULL and the text 'NULL'
        // look alike here.
        const auto* text = sqlite3_column_text(rows.raw(), i);
        out += std::string("|") + (text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out += "\n";
    }
  }
  return out;
}

TEST(Schema, NewFileGetsTheWholeSchemaAndSecondRunChangesNothing) {
  testing::TempDir dir;
  Connection db = open_database(dir / "books.sqlite3");

  // The pattern leaves out the engine's own tables, such as sqlite_sequence, which AUTOINCREMENT
  // brings; the `idx_` pattern below likewise leaves out its automatic indexes.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 20);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 12);
  // Counts are never negative, so a sum of 0 proves that all three tables are empty.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM funds") + count(db, "SELECT COUNT(*) FROM accounts") +
                count(db, "SELECT COUNT(*) FROM conference_remittance_batches"),
            0);
  const auto departments =
      db.query("SELECT id || ':' || name || ':' || description FROM departments ORDER BY id",
               [](const Statement& row) { return row.text(0); });
  EXPECT_EQ(departments, (std::vector<std::string>{"1:General:General church operations", "2:Missions:Missions department",
                                                   "3:Youth:Youth department", "4:Children:Children department",
                                                   "5:Building:Building and maintenance"}));
  const auto profile = column_names(db, "church_profile");
  // An assertion that ends the test, because `back()` on an empty list is undefined. In a new file
  // logo_path comes last, while a migrated file ends with date_format: a column's position depends
  // on the file's past.
  ASSERT_EQ(profile.size(), 13u);
  EXPECT_EQ(profile.back(), "logo_path");
  // SQLite keeps this setting per connection, not in the file, so the check is of what
  // `open_database` sets on opening.
  EXPECT_EQ(count(db, "PRAGMA foreign_keys"), 1);
  // A negative cache size counts KiB instead of pages.
  EXPECT_EQ(count(db, "PRAGMA cache_size"), -65536);  // 64 MiB

  // Besides the tables, this holds the seeded departments: a second run may neither double them
  // nor write them anew with other values.
  const std::string before = dump(db);
  initialize_schema(db);
  EXPECT_EQ(dump(db), before);
}

TEST(Schema, ConstraintsOfTheSchemaHold) {
  testing::TempDir dir;
  Connection db = open_database(dir / "books.sqlite3");
  EXPECT_THROW(db.exec("INSERT INTO church_profile (id, church_name, address, city, state, zip_code) "
                       "VALUES (2, 'a', 'b', 'c', 'd', 'e')"),
               DbError);
  // The first donor gets id 1, which the donation of 0 cents below needs: with a known donor, the
  // amount is what is left to refuse. Donor 99 does not exist.
  db.exec("INSERT INTO donors (name) VALUES ('Ana')");
  // Caught by hand rather than with EXPECT_THROW, because the text is checked too. FAIL leaves the
  // test by returning, so the handler does not see it.
  try {
    db.exec("INSERT INTO donations (donation_date, donor_id, fund, account, amount_cents) "
            "VALUES ('2024-01-01', 99, 'General', 'Checking', 100)");
    FAIL() << "a donation of an unknown donor was accepted";
  } catch (const DbError& error) {
    // SQLite names neither table nor column for a broken foreign key, unlike the UNIQUE failure
    // below.
    EXPECT_EQ(error.text(), "FOREIGN KEY constraint failed");
  }
  EXPECT_THROW(db.exec("INSERT INTO donations (donation_date, donor_id, fund, account, amount_cents) "
                       "VALUES ('2024-01-01', 1, 'General', 'Checking', 0)"),
               DbError);
  // No expectation is needed: a refusal would throw out of the test and fail it.
  db.exec("INSERT INTO funds (name) VALUES ('Tithe'), ('tithe')");  // case-insensitive uniqueness is not the schema's
  db.exec("INSERT INTO users (full_name, username, password_hash) VALUES ('A', 'ana', 'x')");
  try {
    db.exec("INSERT INTO users (full_name, username, password_hash) VALUES ('B', 'ana', 'y')");
    FAIL() << "a duplicate user name was accepted";
  } catch (const DbError& error) {
    EXPECT_EQ(error.text(), "UNIQUE constraint failed: users.username");
  }
}

// A file as an early version of the program left it: tables without the
// columns that were added later, and remittances without batches.
void write_old_file(const std::filesystem::path& path) {
  // `open_database` would create the current tables first, and the plain CREATE TABLE statements
  // below would then fail. The connection ends with this function, before the test opens the file
  // again.
  Connection db = Connection::open(path);
  // The three donations cover the ways a name can match: both names exact, a fund that differs
  // only in case, and an empty fund with an unknown account. The outbox row is already marked as
  // exported, but has no place to say where in the journal it went.
  db.exec(R"sql(
    CREATE TABLE church_profile (id INTEGER PRIMARY KEY CHECK (id = 1), church_name TEXT NOT NULL,
      address TEXT NOT NULL, city TEXT NOT NULL, state TEXT NOT NULL, zip_code TEXT NOT NULL,
      phone TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',
      default_language TEXT NOT NULL DEFAULT 'English',
      created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
    INSERT INTO church_profile (id, church_name, address, city, state, zip_code) VALUES (1, 'Grace', 'a', 'b', 'c', 'd');
    CREATE TABLE funds (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
      description TEXT NOT NULL DEFAULT '', is_default INTEGER NOT NULL DEFAULT 0,
      is_active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
      updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
    INSERT INTO funds (name) VALUES ('General'), ('Missions');
    CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
      account_type TEXT NOT NULL DEFAULT 'Checking', opening_balance_cents INTEGER NOT NULL DEFAULT 0,
      description TEXT NOT NULL DEFAULT '', is_active INTEGER NOT NULL DEFAULT 1,
      created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
    INSERT INTO accounts (name) VALUES ('Checking');
    CREATE TABLE donors (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL);
    INSERT INTO donors (name) VALUES ('Ana');
    CREATE TABLE donations (id INTEGER PRIMARY KEY AUTOINCREMENT, donation_date TEXT NOT NULL,
      donor_id INTEGER NOT NULL, fund TEXT NOT NULL, account TEXT NOT NULL,
      amount_cents INTEGER NOT NULL CHECK (amount_cents > 0), reference TEXT NOT NULL DEFAULT '',
      status TEXT NOT NULL DEFAULT 'posted', created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
    INSERT INTO donations (donation_date, donor_id, fund, account, amount_cents) VALUES
      ('2023-01-01', 1, 'General', 'Checking', 100),
      ('2023-01-02', 1, 'general', 'Checking', 200),
      ('2023-01-03', 1, '', 'Nowhere', 300);
    CREATE TABLE conference_remittances (id INTEGER PRIMARY KEY AUTOINCREMENT, remittance_date TEXT NOT NULL,
      fund TEXT NOT NULL, account TEXT NOT NULL, amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
      recipient TEXT NOT NULL DEFAULT '', reference TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '',
      status TEXT NOT NULL DEFAULT 'posted', void_reason TEXT NOT NULL DEFAULT '',
      created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
    CREATE TABLE audit_journal_outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, event_key TEXT NOT NULL UNIQUE,
      action TEXT NOT NULL, entity_type TEXT NOT NULL, entity_id INTEGER NOT NULL, summary TEXT NOT NULL,
      before_json TEXT NOT NULL DEFAULT '', after_json TEXT NOT NULL DEFAULT '',
      created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, exported_at TEXT);
    INSERT INTO audit_journal_outbox (event_key, action, entity_type, entity_id, summary, exported_at)
      VALUES ('k-1', 'create', 'donor', 1, 'Donor created: Ana', CURRENT_TIMESTAMP);
  )sql");
  // Posted remittances 4, 9 and 12 (one to an unknown account), a voided 5.
  const struct {
    // The ids have gaps, so that batch ids counted from 1 cannot be mistaken for remittance ids.
    // "Old Bank" has no row in accounts.
    int id;
    const char* account;
    int cents;
    const char* status;
  } remittances[] = {{4, "Checking", 1000, "posted"},
                     {5, "Checking", 999, "voided"},
                     {9, "Checking", 2000, "posted"},
                     {12, "Old Bank", 3000, "posted"}};
  for (const auto& r : remittances) {
    db.execute("INSERT INTO conference_remittances (id, remittance_date, fund, account, amount_cents, recipient, "
               "reference, notes, status) VALUES (?1, '2023-02-01', 'Missions', ?2, ?3, 'Conference', 'ref', 'n', ?4)",
               r.id, r.account, r.cents, r.status);
  }
}

TEST(Schema, MigratesAnOldFile) {
  testing::TempDir dir;
  write_old_file(dir / "old.sqlite3");
  Connection db = open_database(dir / "old.sqlite3");

  const auto donation_columns = column_names(db, "donations");
  // The old table has nine columns, so stepping back four is within range even if the migration
  // added none; the last would then be created_at and the comparison would fail.
  const std::vector<std::string> added_at_end(donation_columns.end() - 4, donation_columns.end());
  EXPECT_EQ(added_at_end, (std::vector<std::string>{"weekly_batch_id", "void_reason", "fund_id", "account_id"}));
  EXPECT_EQ(column_names(db, "church_profile").back(), "date_format");
  // The row existed before the columns, so it shows their defaults: 'Auto' and an empty path.
  EXPECT_EQ(db.query_one("SELECT date_format || '|' || logo_path FROM church_profile",
                         [](const Statement& row) { return row.text(0); }),
            "Auto|");
  // Both funds of the old file take the scope, not just funds added later.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM funds WHERE fund_scope = 'local'"), 2);
  // The journal's end is learnt from the journal for rows marked before the
  // books kept it.
  const auto outbox_columns = column_names(db, "audit_journal_outbox");
  EXPECT_EQ(std::vector<std::string>(outbox_columns.end() - 2, outbox_columns.end()),
            (std::vector<std::string>{"journal_sequence", "journal_hash"}));
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM audit_journal_outbox WHERE journal_sequence IS NULL AND journal_hash IS "
                      "NULL"),
            1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM audit_journal_end"), 0);

  // Ids come from exact, case-sensitive name matches only.
  const auto ids = db.query("SELECT IFNULL(fund_id, 0) * 10 + IFNULL(account_id, 0) FROM donations ORDER BY id",
                            [](const Statement& row) { return row.integer(0); });
  // Ids start at 1, so 0 can stand for NULL. The first donation gives 1 * 10 + 1 = 11; 'general'
  // finds no fund, which leaves the account's 1; the third finds neither and gives 0.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{11, 1, 0}));

  // Each posted remittance without a batch gets a batch of its own, in id order.
  const auto batches = db.query(
      "SELECT b.id || ':' || b.total_cents || ':' || IFNULL(b.account_id, 'NULL') || ':' || b.recipient || ':' || "
      "r.id FROM conference_remittance_batches b JOIN conference_remittances r ON r.batch_id = b.id ORDER BY b.id",
      [](const Statement& row) { return row.text(0); });
  // Batches 1, 2 and 3 belong to remittances 4, 9 and 12. The unknown account leaves NULL in the
  // third batch but does not stop it from being made.
  EXPECT_EQ(batches, (std::vector<std::string>{"1:1000:1:Conference:4", "2:2000:1:Conference:9",
                                               "3:3000:NULL:Conference:12"}));
  // The join above cannot show a remittance without a batch, so the voided one is looked up by
  // itself.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM conference_remittances WHERE id = 5 AND batch_id IS NULL"), 1);

  // A second run must find nothing left to migrate: no further batches for the posted remittances,
  // and none for the voided one.
  const std::string before = dump(db);
  initialize_schema(db);
  EXPECT_EQ(dump(db), before);
}

TEST(Schema, AFailingColumnAdditionIsReportedNotIgnored) {
  testing::TempDir dir;
  {
    Connection db = Connection::open(dir / "odd.sqlite3");
    // An `expenses` that cannot take a new column: the migration must stop
    // with the engine's reason rather than go on with a half-migrated schema.
    db.exec("CREATE TABLE t (x); CREATE VIEW expenses AS SELECT x FROM t;");
  }
  try {
    // The view holds the name `expenses`, so no table can stand beside it, and the column addition
    // fails in the engine, whose own text must come through.
    open_database(dir / "odd.sqlite3");
    FAIL() << "migration went on";
  } catch (const DbError& error) {
    EXPECT_EQ(error.text(), "Cannot add a column to a view");
  }
}

}  // namespace
}  // namespace vestrel
