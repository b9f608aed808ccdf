// The schema of the books and the steps that bring a file written by an
// earlier version to the current shape. There is no version number: every step
// decides from the file itself and does nothing when there is nothing to do.
#include <string>
#include <vector>

#include "storage/storage.h"

namespace vestrel {
namespace {

// The connection's settings, made before the schema's transaction: the
// engine changes neither foreign-key enforcement nor its safety level inside
// one.
constexpr std::string_view kConnectionSettings = R"sql(
PRAGMA foreign_keys = ON;
-- The books commit by deleting their rollback journal. Past the engine's
-- default, EXTRA also syncs the folder after that deletion: without it a
-- power cut just after a command answered can bring the journal back, and
-- the next start rolls the answered change away. (Where the file system
-- cannot sync folders, the program's file layer takes that sync as done:
-- see use_program_file_layer.)
PRAGMA synchronous = EXTRA;
-- A page cache of up to 64 MiB: the whole of a ten-year book stays in memory
-- between commands instead of being read again from the file on every scan.
PRAGMA cache_size = -65536;
)sql";

// Each CREATE here passes over a table that already exists, whatever its columns, so a column
// added only to this script reaches new books and never old ones; it needs an entry in one of the
// addition lists below as well. An index on a column that older files may lack belongs in
// kBackfillScript, since this script runs before any column is added. The tables with CHECK (id =
// 1) hold at most one row. The department rows lean on the UNIQUE name: an existing 'Youth' keeps
// its edited description, while a listed name no longer in the table is inserted again on the next
// run.
constexpr std::string_view kSchemaScript = R"sql(

CREATE TABLE IF NOT EXISTS church_profile (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  church_name TEXT NOT NULL,
  address TEXT NOT NULL,
  city TEXT NOT NULL,
  state TEXT NOT NULL,
  zip_code TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  default_language TEXT NOT NULL DEFAULT 'English',
  date_format TEXT NOT NULL DEFAULT 'Auto',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  full_name TEXT NOT NULL,
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT 'Treasurer',
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS donors (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  preferred_language TEXT NOT NULL DEFAULT 'English',
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS funds (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '',
  is_default INTEGER NOT NULL DEFAULT 0,
  fund_scope TEXT NOT NULL DEFAULT 'local',
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  account_type TEXT NOT NULL DEFAULT 'Checking',
  opening_balance_cents INTEGER NOT NULL DEFAULT 0,
  description TEXT NOT NULL DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS departments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  description TEXT NOT NULL DEFAULT '',
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS weekly_donation_batches (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  week_start_date TEXT NOT NULL,
  week_end_date TEXT NOT NULL,
  deposit_date TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'open',
  notes TEXT NOT NULL DEFAULT '',
  counted_total_cents INTEGER NOT NULL DEFAULT 0,
  close_notes TEXT NOT NULL DEFAULT '',
  reopened_reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  closed_at TEXT
);

CREATE TABLE IF NOT EXISTS monthly_closes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  year INTEGER NOT NULL,
  month INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  closed_at TEXT,
  UNIQUE(year, month)
);

CREATE TABLE IF NOT EXISTS annual_closes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  year INTEGER NOT NULL UNIQUE,
  status TEXT NOT NULL DEFAULT 'open',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  closed_at TEXT
);

CREATE TABLE IF NOT EXISTS board_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  monthly_close_id INTEGER NOT NULL,
  title TEXT NOT NULL,
  language TEXT NOT NULL DEFAULT 'English',
  executive_summary TEXT NOT NULL DEFAULT '',
  treasurer_notes TEXT NOT NULL DEFAULT '',
  generated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (monthly_close_id) REFERENCES monthly_closes(id)
);

CREATE TABLE IF NOT EXISTS expenses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  expense_date TEXT NOT NULL,
  payee TEXT NOT NULL,
  fund TEXT NOT NULL,
  fund_id INTEGER,
  account TEXT NOT NULL,
  account_id INTEGER,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  category TEXT NOT NULL DEFAULT '',
  reference TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'posted',
  void_reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (fund_id) REFERENCES funds(id),
  FOREIGN KEY (account_id) REFERENCES accounts(id)
);

CREATE TABLE IF NOT EXISTS internal_transfers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  transfer_date TEXT NOT NULL,
  from_fund TEXT NOT NULL,
  from_fund_id INTEGER,
  to_fund TEXT NOT NULL,
  to_fund_id INTEGER,
  from_account TEXT NOT NULL,
  from_account_id INTEGER,
  to_account TEXT NOT NULL,
  to_account_id INTEGER,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  reference TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'posted',
  void_reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (from_fund_id) REFERENCES funds(id),
  FOREIGN KEY (to_fund_id) REFERENCES funds(id),
  FOREIGN KEY (from_account_id) REFERENCES accounts(id),
  FOREIGN KEY (to_account_id) REFERENCES accounts(id)
);

CREATE TABLE IF NOT EXISTS conference_remittance_batches (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  remittance_date TEXT NOT NULL,
  account TEXT NOT NULL,
  account_id INTEGER,
  total_cents INTEGER NOT NULL CHECK (total_cents > 0),
  recipient TEXT NOT NULL DEFAULT '',
  reference TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'posted',
  void_reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (account_id) REFERENCES accounts(id)
);

CREATE TABLE IF NOT EXISTS conference_remittances (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  batch_id INTEGER,
  remittance_date TEXT NOT NULL,
  fund TEXT NOT NULL,
  fund_id INTEGER,
  account TEXT NOT NULL,
  account_id INTEGER,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  recipient TEXT NOT NULL DEFAULT '',
  reference TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'posted',
  void_reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (fund_id) REFERENCES funds(id),
  FOREIGN KEY (account_id) REFERENCES accounts(id)
);

CREATE TABLE IF NOT EXISTS audit_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  action TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id INTEGER NOT NULL,
  summary TEXT NOT NULL,
  before_json TEXT NOT NULL DEFAULT '',
  after_json TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS audit_journal_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  event_key TEXT NOT NULL UNIQUE,
  action TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id INTEGER NOT NULL,
  summary TEXT NOT NULL,
  before_json TEXT NOT NULL DEFAULT '',
  after_json TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  exported_at TEXT,
  -- Where the journal ended when the row was marked exported: the sequence
  -- and hash of its last entry (null in rows an earlier version marked).
  journal_sequence INTEGER,
  journal_hash TEXT
);

CREATE INDEX IF NOT EXISTS idx_audit_journal_outbox_pending ON audit_journal_outbox(exported_at, id);

-- Where the journal ends in books with no row marked exported yet: a
-- restore's own entry, appended to the journal staged with them.
CREATE TABLE IF NOT EXISTS audit_journal_end (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  sequence INTEGER NOT NULL,
  last_hash TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS legal_acceptances (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  terms_version TEXT NOT NULL,
  accepted_language TEXT NOT NULL DEFAULT '',
  accepted_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS password_recovery (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  recovery_key_hash TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  last_used_at TEXT
);

CREATE TABLE IF NOT EXISTS donations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  donation_date TEXT NOT NULL,
  donor_id INTEGER NOT NULL,
  weekly_batch_id INTEGER,
  fund TEXT NOT NULL,
  fund_id INTEGER,
  account TEXT NOT NULL,
  account_id INTEGER,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  reference TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'posted',
  void_reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (donor_id) REFERENCES donors(id),
  FOREIGN KEY (weekly_batch_id) REFERENCES weekly_donation_batches(id),
  FOREIGN KEY (fund_id) REFERENCES funds(id),
  FOREIGN KEY (account_id) REFERENCES accounts(id)
);

INSERT OR IGNORE INTO departments (name, description) VALUES
  ('General', 'General church operations'),
  ('Missions', 'Missions department'),
  ('Youth', 'Youth department'),
  ('Children', 'Children department'),
  ('Building', 'Building and maintenance');
)sql";

// Columns that older files may lack; a duplicate column is the expected
// refusal on a current file.
constexpr std::string_view kTolerantAdditions[] = {
    "ALTER TABLE church_profile ADD COLUMN logo_path TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE weekly_donation_batches ADD COLUMN counted_total_cents INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE weekly_donation_batches ADD COLUMN close_notes TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE weekly_donation_batches ADD COLUMN reopened_reason TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE donations ADD COLUMN weekly_batch_id INTEGER",
    "ALTER TABLE donations ADD COLUMN void_reason TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE expenses ADD COLUMN void_reason TEXT NOT NULL DEFAULT ''",
};

// One column that ensure_column adds when the table lacks it. The three texts are joined with
// spaces into an ALTER TABLE statement without quoting, so each must be valid SQL as it stands.
struct GuardedAddition {
  std::string_view table;
  // Compared letter for letter with the name the engine reports. The engine itself ignores case in
  // column names, so a spelling such as "Fund_ID" would miss the existing fund_id, and the ALTER
  // would then fail as a duplicate and undo the whole transaction.
  std::string_view column;
  // Everything that follows the column's name. SQLite refuses to add a NOT NULL column unless it
  // has a default that is not null, which is why the text columns declared NOT NULL here carry
  // one; existing rows then read as that default.
  std::string_view declaration;
};

// The id columns are added as plain nullable integers. Existing rows start with NULL, which is the
// mark that batch_legacy_remittances and kBackfillScript look for. Unlike the same columns in a
// newly created table, the fund and account ids added this way carry no foreign key, so in an
// upgraded file the engine does not check them against funds or accounts. The entries do not
// depend on each other's order, but all must be in place before those two later steps run.
constexpr GuardedAddition kGuardedAdditions[] = {
    {"funds", "fund_scope", "TEXT NOT NULL DEFAULT 'local'"},
    {"church_profile", "date_format", "TEXT NOT NULL DEFAULT 'Auto'"},
    {"conference_remittances", "batch_id", "INTEGER"},
    {"donations", "fund_id", "INTEGER"},
    {"donations", "account_id", "INTEGER"},
    {"expenses", "fund_id", "INTEGER"},
    {"expenses", "account_id", "INTEGER"},
    {"internal_transfers", "from_fund_id", "INTEGER"},
    {"internal_transfers", "to_fund_id", "INTEGER"},
    {"internal_transfers", "from_account_id", "INTEGER"},
    {"internal_transfers", "to_account_id", "INTEGER"},
    {"conference_remittance_batches", "account_id", "INTEGER"},
    {"conference_remittances", "fund_id", "INTEGER"},
    {"conference_remittances", "account_id", "INTEGER"},
    {"audit_journal_outbox", "journal_sequence", "INTEGER"},
    {"audit_journal_outbox", "journal_hash", "TEXT"},
};

// Links rows that know their fund or account only by name to its id. A donation with fund
// 'Missions' and a NULL fund_id gets 4 if the fund of that name has id 4. An id already set is
// never touched, so renaming a fund later does not move its old rows. A name that matches nothing
// makes the subquery NULL, which leaves the row as it was, to be tried again on the next run. The
// indexes stand here and not in kSchemaScript because an older file may have gained their columns
// only moments before.
constexpr std::string_view kBackfillScript = R"sql(
UPDATE donations SET fund_id = (SELECT id FROM funds WHERE funds.name = donations.fund)
  WHERE fund_id IS NULL AND fund <> '';
UPDATE donations SET account_id = (SELECT id FROM accounts WHERE accounts.name = donations.account)
  WHERE account_id IS NULL AND account <> '';
UPDATE expenses SET fund_id = (SELECT id FROM funds WHERE funds.name = expenses.fund)
  WHERE fund_id IS NULL AND fund <> '';
UPDATE expenses SET account_id = (SELECT id FROM accounts WHERE accounts.name = expenses.account)
  WHERE account_id IS NULL AND account <> '';
UPDATE internal_transfers SET from_fund_id = (SELECT id FROM funds WHERE funds.name = internal_transfers.from_fund)
  WHERE from_fund_id IS NULL AND from_fund <> '';
UPDATE internal_transfers SET to_fund_id = (SELECT id FROM funds WHERE funds.name = internal_transfers.to_fund)
  WHERE to_fund_id IS NULL AND to_fund <> '';
UPDATE internal_transfers SET from_account_id =
    (SELECT id FROM accounts WHERE accounts.name = internal_transfers.from_account)
  WHERE from_account_id IS NULL AND from_account <> '';
UPDATE internal_transfers SET to_account_id =
    (SELECT id FROM accounts WHERE accounts.name = internal_transfers.to_account)
  WHERE to_account_id IS NULL AND to_account <> '';
UPDATE conference_remittance_batches SET account_id =
    (SELECT id FROM accounts WHERE accounts.name = conference_remittance_batches.account)
  WHERE account_id IS NULL AND account <> '';
UPDATE conference_remittances SET fund_id = (SELECT id FROM funds WHERE funds.name = conference_remittances.fund)
  WHERE fund_id IS NULL AND fund <> '';
UPDATE conference_remittances SET account_id =
    (SELECT id FROM accounts WHERE accounts.name = conference_remittances.account)
  WHERE account_id IS NULL AND account <> '';

CREATE INDEX IF NOT EXISTS idx_donations_fund_id_date ON donations(fund_id, donation_date);
CREATE INDEX IF NOT EXISTS idx_donations_account_id_date ON donations(account_id, donation_date);
CREATE INDEX IF NOT EXISTS idx_expenses_fund_id_date ON expenses(fund_id, expense_date);
CREATE INDEX IF NOT EXISTS idx_expenses_account_id_date ON expenses(account_id, expense_date);
CREATE INDEX IF NOT EXISTS idx_internal_transfers_from_fund_id_date ON internal_transfers(from_fund_id, transfer_date);
CREATE INDEX IF NOT EXISTS idx_internal_transfers_to_fund_id_date ON internal_transfers(to_fund_id, transfer_date);
CREATE INDEX IF NOT EXISTS idx_internal_transfers_from_account_id_date
  ON internal_transfers(from_account_id, transfer_date);
CREATE INDEX IF NOT EXISTS idx_internal_transfers_to_account_id_date ON internal_transfers(to_account_id, transfer_date);
CREATE INDEX IF NOT EXISTS idx_conference_remittances_fund_id_date
  ON conference_remittances(fund_id, remittance_date);
CREATE INDEX IF NOT EXISTS idx_conference_remittances_account_id_date
  ON conference_remittances(account_id, remittance_date);

-- The amounts, whose extremes bound the sum of all donations. (An index that
-- holds the status draws the engine's plan for every list of posted
-- donations onto it, which costs more than it saves.)
CREATE INDEX IF NOT EXISTS idx_donations_amount ON donations(amount_cents);
)sql";

// A remittance from before batches, held in memory while its batch is written. The fields stand in
// the order of the SELECT in batch_legacy_remittances, because read_legacy_remittance_row fills
// them by position.
struct LegacyRemittanceRow {
  // Finds the remittance again for the UPDATE that gives it its batch.
  std::int64_t id;
  std::string remittance_date;
  std::string fund;
  // The account's name, which is copied into the batch and also used to look up the batch's
  // account_id.
  std::string account;
  // Becomes the batch's total_cents, as the batch has this one remittance in it. Both columns
  // demand a value above zero in the tables of kSchemaScript.
  std::int64_t amount_cents;
  std::string recipient;
  std::string reference;
  std::string notes;
  // 'posted' in every row read, because the query asks for nothing else; the batch takes it over.
  std::string status;
};

// Columns are counted from 0 in the order of the SELECT: 0 is the id, 4 the amount, 8 the status.
// Most fields are strings, so swapping two columns in the query would still compile and would put,
// say, the reference into the notes. Change the query, this list and the struct together.
LegacyRemittanceRow read_legacy_remittance_row(const Statement& row) {
  return {row.integer(0), row.text(1), row.text(2), row.text(3), row.integer(4),
          row.text(5),    row.text(6), row.text(7), row.text(8)};
}

// Tries every addition and lets the engine say which columns exist, where ensure_column looks
// first. The tables must exist by now: a missing one is a different error and is thrown on, which
// ends the schema's transaction.
void run_tolerant_additions(Connection& connection) {
  for (auto statement : kTolerantAdditions) {
    // Each statement has its own try, so a column that is already there does not keep the next
    // ones from being added. SQLite undoes only the refused ALTER and leaves the surrounding
    // transaction open. The check below wants the engine's message at the very start of the
    // error's text; if DbError came to put words before it, every file that already has these
    // columns would fail here.
    try {
      connection.exec(statement);
    } catch (const DbError& error) {
      // Only "the column is already there" is expected; anything else (a full
      // disk, a locked file) must not leave a half-migrated schema unnoticed.
      if (error.text().rfind("duplicate column name", 0) != 0) throw;
    }
  }
}

// Gives every posted remittance without a batch a batch of its own. It runs
// inside the schema's one transaction, so a failure between an insert and
// its update cannot leave an empty batch behind.
void batch_legacy_remittances(Connection& connection) {
  // Voided remittances are left without a batch. Going by id gives the new batches ids in the same
  // order as their remittances. Once a run has succeeded, the rows it handled have a batch_id and
  // are no longer found, so a later run does not batch them twice.
  const auto rows = connection.query(
      "SELECT id, remittance_date, fund, account, amount_cents, recipient, reference, notes, status "
      "FROM conference_remittances WHERE batch_id IS NULL AND status = 'posted' ORDER BY id ASC",
      read_legacy_remittance_row);
  // Remittances are not grouped: two with the same date and account still get two batches, because
  // nothing in the rows says that they were sent together.
  for (const auto& row : rows) {
    // ?2 serves twice, as the account's name and as the key for its id. If no account has that
    // name the subquery gives NULL, which account_id allows, and kBackfillScript tries the same
    // lookup again. A remittance of 12500 cents yields a batch with a total of 12500.
    connection.execute(
        "INSERT INTO conference_remittance_batches "
        "(remittance_date, account, account_id, total_cents, recipient, reference, notes, status) "
        "VALUES (?1, ?2, (SELECT id FROM accounts WHERE name = ?2), ?3, ?4, ?5, ?6, ?7)",
        row.remittance_date, row.account, row.amount_cents, row.recipient, row.reference, row.notes, row.status);
    // The engine keeps this number for the connection, not for a statement, so it must be read
    // before anything else is inserted. It equals the batch's id because an INTEGER PRIMARY KEY is
    // the rowid.
    const std::int64_t batch_id = connection.last_insert_rowid();
    // This link is what takes the remittance out of the query above on the next run. Its own
    // fund_id and account_id are not set here; kBackfillScript fills them.
    connection.execute(
        "UPDATE conference_remittances SET batch_id = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", batch_id,
        row.id);
  }
}

void ensure_column(Connection& connection, std::string_view table, std::string_view column,
                   std::string_view alter_statement) {
  // Table names are fixed texts of the program, never input.
  Statement info = connection.prepare("PRAGMA table_info(" + std::string(table) + ")");
  // table_info answers one row for each column, with the name at position 1, after the column's
  // number at 0.
  while (info.step()) {
    if (info.text(1) == column) return;
  }
  // Reached only when the listing has run to its end without the name, which includes a listing
  // with no rows.
  connection.exec(alter_statement);
}

}  // namespace

// Brings any file, new or old, to the current shape, and can be run again on a current one. The
// order inside counts: tables, then columns, then the rows and indexes that use those columns. It
// must be called with no transaction open on the connection, or the foreign-key setting would have
// no effect.
void initialize_schema(Connection& connection) {
  // These three settings belong to the connection and are not stored in the file, so they are
  // needed even when the schema is already current. A negative cache_size counts KiB: 65536 / 1024
  // = 64 MiB.
  connection.exec(kConnectionSettings);
  // One transaction for the whole shape: a new book's statements would
  // otherwise commit one by one, each with its syncs, before the first
  // question is answered; and a failure leaves the file as it was, for the
  // next start to take up.
  with_transaction(connection, [&] {
    // Comes first because every later step alters or fills a table and takes for granted that it
    // exists. A file from before remittance batches gets its conference_remittance_batches table
    // here, ready for the inserts below.
    connection.exec(kSchemaScript);
    // This list and the guarded one share no column, so these two passes could change places, but
    // both must come before the steps that write rows.
    run_tolerant_additions(connection);
    for (const auto& addition : kGuardedAdditions) {
      // For the first entry the text comes out as "ALTER TABLE funds ADD COLUMN fund_scope TEXT
      // NOT NULL DEFAULT 'local'". It is built on every pass, even when the column turns out to
      // exist and the text goes unused.
      ensure_column(connection, addition.table, addition.column,
                    "ALTER TABLE " + std::string(addition.table) + " ADD COLUMN " + std::string(addition.column) +
                        " " + std::string(addition.declaration));
    }
    // Reads conference_remittances.batch_id and writes account_id of the batches, two columns that
    // an older file may have only since the loop above.
    batch_legacy_remittances(connection);
    // Its indexes name columns such as expenses.fund_id; run before the additions, it would fail
    // on an older file and roll everything back. Coming after the batching, it also covers the new
    // batches.
    connection.exec(kBackfillScript);
  });
}

}  // namespace vestrel
