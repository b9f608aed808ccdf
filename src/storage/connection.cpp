// The SQLite connection, statements and the texts of the engine's errors.
#include <cstring>
#include <optional>
#include <utility>
#include <string>

#include "storage/storage.h"

namespace vestrel {
namespace {

const char* storage_type_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

// The engine's failure on `db`, read right after the failing call;
// `live_books` when `db` is the connection the commands change the books
// through.
DbError engine_error(sqlite3* db, int code, bool live_books = false) {
  const char* message = db ? sqlite3_errmsg(db) : nullptr;
  const int extended = db ? sqlite3_extended_errcode(db) : code;
  if (message == nullptr || *message == '\0' || std::strcmp(message, "not an error") == 0) {
    return DbError(code, "Error code " + std::to_string(code) + ": " + sqlite3_errstr(code));
  }
  // The engine commits by deleting its journal and then syncs the folder;
  // when only that sync fails, the change is stored (the rollback the caller
  // then runs finds no journal and changes nothing). Read as a refusal, it
  // would have the user enter it again. (A rollback's own failure is never
  // what a command answers.) Anywhere else (a copy, a staged database, a
  // start) nothing the user asked for was kept, and the engine's own text
  // says what failed.
  if (extended == SQLITE_IOERR_DIR_FSYNC && live_books) {
    return DbError(extended, std::string(kSavedButNotSyncedText) + message);
  }
  return DbError(extended != 0 ? extended : code, message);
}

}  // namespace

// ---------------------------------------------------------------------------
// Change notes

struct Connection::Extras {
  std::vector<std::string> watched;
  TableChanges noted;
  // The engine's versions when the notes were last taken; another
  // connection's commit moves the first, a change of the schema the second.
  std::int64_t data_version = -1;
  std::int64_t schema_version = -1;
  std::vector<std::unique_ptr<Companion>> companions;

  int watched_index(const char* table) const {
    if (table == nullptr) return -1;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (sqlite3_stricmp(watched[i].c_str(), table) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  void lose() {
    noted.complete = false;
    for (auto& rows : noted.rows) rows.clear();
  }
};

namespace {

// Past this many noted rows a reader would read everything again anyway;
// the notes stop growing.
constexpr std::size_t kMostNotedRows = 65536;

void note_row_change(void* state, int kind, const char*, const char* table, sqlite3_int64 rowid) {
  auto& extras = *static_cast<Connection::Extras*>(state);
  const int index = extras.watched_index(table);
  if (index < 0 || !extras.noted.complete) return;
  auto& rows = extras.noted.rows[static_cast<std::size_t>(index)];
  if (rows.size() >= kMostNotedRows) {
    extras.lose();
    return;
  }
  // Called from inside the engine, which no exception may cross: a note that
  // cannot be kept (no memory for it) costs the reader a whole reading.
  try {
    rows.try_emplace(rowid, kind);
  } catch (...) {
    extras.lose();
  }
}

void note_rollback(void* state) { static_cast<Connection::Extras*>(state)->lose(); }

// Statements the update hook would not report row by row: a DELETE without
// WHERE empties a table at once unless told otherwise, and a change of a
// watched table's definition or of the attached databases changes what the
// names read.
int check_statement(void* state, int action, const char* first, const char* second, const char*, const char*) {
  auto& extras = *static_cast<Connection::Extras*>(state);
  switch (action) {
    case SQLITE_DELETE:
      // Ignoring the check (not the statement) makes the engine delete the
      // rows one at a time, each reported to the update hook.
      return extras.watched_index(first) >= 0 ? SQLITE_IGNORE : SQLITE_OK;
    case SQLITE_ALTER_TABLE:
      if (extras.watched_index(second) >= 0) extras.lose();
      return SQLITE_OK;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_VTABLE:
      if (extras.watched_index(first) >= 0) extras.lose();
      return SQLITE_OK;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      extras.lose();
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Statement

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    connection_ = other.connection_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) throw connection_->error(rc);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) throw connection_->error(rc);
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) throw connection_->error(rc);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

void Statement::check_parameter_count(int given) const {
  const int needed = sqlite3_bind_parameter_count(stmt_);
  if (given != needed) {
    throw DbError(-1, "Wrong number of parameters passed to query. Got " + std::to_string(given) + ", needed " +
                          std::to_string(needed));
  }
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw connection_->error(rc);
}

int Statement::run() {
  if (step()) throw DbError(-1, "Execute returned results - did you mean to call query?");
  return connection_->changes();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

void Statement::check_column(int column) const {
  if (column < 0 || column >= sqlite3_column_count(stmt_)) {
    throw DbError(-1, "Invalid column index: " + std::to_string(column));
  }
}

void Statement::fail_column_type(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  throw DbError(-1, std::string("Invalid column type ") + storage_type_name(sqlite3_column_type(stmt_, column)) +
                        " at index: " + std::to_string(column) + ", name: " + (name ? name : ""));
}

bool Statement::is_null(int column) const {
  check_column(column);
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
  check_column(column);
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) fail_column_type(column);
  return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const {
  check_column(column);
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) fail_column_type(column);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

// ---------------------------------------------------------------------------
// Connection

Connection Connection::open(const std::filesystem::path& path) { return open_with(path, SQLITE_OPEN_CREATE); }

Connection Connection::open_existing(const std::filesystem::path& path) { return open_with(path, 0); }

Connection Connection::open_as_it_lies(const std::filesystem::path& path) {
  // Every byte outside the URI's plain characters is percent-encoded, so
  // that no `?`, `#` or `%` of a folder's name is read as part of the URI.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path.native()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '/' || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0f];
    }
  }
  return open_existing(uri + "?mode=ro&immutable=1");
}

Connection Connection::open_with(const std::filesystem::path& path, int create_flag) {
  const std::string name = path.string();
  // The engine takes a path as UTF-8 text.
  if (!is_valid_utf8(name)) throw DbError(-1, "Invalid path: " + well_formed_utf8(name));
  const auto nul = name.find('\0');
  if (nul != std::string::npos) {
    throw DbError(-1, "nul byte found in provided data at position: " + std::to_string(nul));
  }
  if (sqlite3_threadsafe() == 0) {
    throw DbError(-1, "SQLite was compiled or configured for single-threaded use only");
  }
  use_program_file_layer();
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | create_flag | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (db == nullptr) throw DbError(rc, name);
    DbError error = engine_error(db, rc);
    sqlite3_close(db);
    if ((rc & 0xff) == SQLITE_CANTOPEN) throw DbError(error.code(), error.text() + ": " + name);
    throw error;
  }
  sqlite3_extended_result_codes(db, 1);
  const int busy = sqlite3_busy_timeout(db, 5000);
  if (busy != SQLITE_OK) {
    DbError error = engine_error(db, busy);
    sqlite3_close(db);
    throw error;
  }
  return Connection(db);
}

DatabasePathLength database_path_length(const std::filesystem::path& path) {
  use_program_file_layer();
  sqlite3_vfs* const layer = sqlite3_vfs_find(nullptr);
  // The engine opens a database only where its rollback journal's name
  // beside it fits its paths too.
  constexpr std::size_t kJournalSuffix = std::string_view("-journal").size();
  const auto most = static_cast<std::size_t>(layer->mxPathname);
  const std::size_t longest = most > kJournalSuffix ? most - kJournalSuffix : 0;
  std::string full(most + 1, '\0');
  const int rc = layer->xFullPathname(layer, path.c_str(), static_cast<int>(full.size()), full.data());
  if (rc == SQLITE_OK || rc == SQLITE_OK_SYMLINK) return {std::strlen(full.c_str()), longest};
  // Too long for the engine to make it whole (or a folder on the way that
  // cannot be looked at): its length as it stands tells which.
  std::error_code error;
  return {std::filesystem::absolute(path, error).native().size(), longest};
}

Connection Connection::open_in_memory() { return open(":memory:"); }

Connection Connection::stand_in() {
  Connection connection = open_in_memory();
  connection.stand_in_ = true;
  return connection;
}

void Connection::require_books() const {
  if (!holds_books()) throw Failure(std::string(kBooksUnavailableText));
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    stand_in_ = std::exchange(other.stand_in_, false);
    extras_ = std::move(other.extras_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  if (db_) {
    if (extras_) {
      sqlite3_update_hook(db_, nullptr, nullptr);
      sqlite3_rollback_hook(db_, nullptr, nullptr);
      sqlite3_set_authorizer(db_, nullptr, nullptr);
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // What was kept beside the connection belongs to the books it reached.
  extras_.reset();
}

void Connection::DropExtras::operator()(Extras* extras) const noexcept { delete extras; }

Connection::Extras& Connection::extras() {
  if (!extras_) extras_.reset(new Extras());
  return *extras_;
}

std::vector<std::unique_ptr<Connection::Companion>>& Connection::companions() { return extras().companions; }

void Connection::watch_changes(const std::vector<std::string>& tables) {
  if (db_ == nullptr) return;
  Extras& state = extras();
  if (state.watched == tables) return;
  // Everything that may fail comes first: tables counted as watched are
  // always watched by the engine's hooks.
  TableChanges fresh;
  fresh.rows.resize(tables.size());
  std::vector<std::string> watched = tables;
  state.watched = std::move(watched);
  state.noted = std::move(fresh);
  sqlite3_update_hook(db_, note_row_change, &state);
  sqlite3_rollback_hook(db_, note_rollback, &state);
  sqlite3_set_authorizer(db_, check_statement, &state);
}

TableChanges Connection::take_changes() {
  Extras& state = extras();
  const auto [data_version, schema_version] = query_one(
      "SELECT data_version, schema_version FROM pragma_data_version, pragma_schema_version",
      [](const Statement& row) { return std::pair{row.integer(0), row.integer(1)}; });
  TableChanges taken = std::exchange(state.noted, TableChanges{});
  if (data_version != state.data_version || schema_version != state.schema_version) taken.complete = false;
  if (!taken.complete) {
    for (auto& rows : taken.rows) rows.clear();
  }
  taken.rows.resize(state.watched.size());
  state.data_version = data_version;
  state.schema_version = schema_version;
  // Room for the notes first: the update hook writes into them once they
  // count as complete.
  state.noted.rows.resize(state.watched.size());
  state.noted.complete = true;
  return taken;
}

DbError Connection::error(int code) const { return engine_error(db_, code, live_books_); }

Statement Connection::prepare(std::string_view sql) {
  if (stand_in_) require_books();
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    DbError error = engine_error(db_, rc);
    const int offset = sqlite3_error_offset(db_);
    if ((rc & 0xff) == SQLITE_ERROR && offset >= 0) {
      throw DbError(error.code(), error.text() + " in " + std::string(sql) + " at offset " + std::to_string(offset));
    }
    throw error;
  }
  if (stmt == nullptr) throw DbError(-1, "Query returned no rows");  // blank SQL: nothing to run
  return Statement(this, stmt);
}

void Connection::exec(std::string_view script) {
  if (stand_in_) require_books();
  const char* cursor = script.data();
  const char* end = script.data() + script.size();
  while (cursor < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, cursor, static_cast<int>(end - cursor), &stmt, &tail);
    if (rc != SQLITE_OK) {
      DbError error = engine_error(db_, rc);
      const int offset = sqlite3_error_offset(db_);
      if ((rc & 0xff) == SQLITE_ERROR && offset >= 0) {
        throw DbError(error.code(), error.text() + " in " + std::string(cursor, end) + " at offset " +
                                        std::to_string(offset));
      }
      throw error;
    }
    if (stmt == nullptr) break;  // only white space or comments were left
    Statement statement(this, stmt);
    while (statement.step()) {
    }
    cursor = tail;
  }
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

// ---------------------------------------------------------------------------
// Savepoints and transactions

void with_savepoint(Connection& connection, std::string_view name, const std::function<void()>& body) {
  const std::string savepoint(name);
  connection.exec("SAVEPOINT " + savepoint);
  try {
    body();
    connection.exec("RELEASE SAVEPOINT " + savepoint);
  } catch (...) {
    try {
      connection.exec("ROLLBACK TO SAVEPOINT " + savepoint);
      connection.exec("RELEASE SAVEPOINT " + savepoint);
    } catch (...) {
      // The original failure is what the caller needs to see.
    }
    throw;
  }
}

void with_transaction(Connection& connection, const std::function<void()>& body) {
  connection.exec("BEGIN");
  try {
    body();
    // A COMMIT that fails (a busy or full disk) leaves the transaction open;
    // it is rolled back like any other failure.
    connection.exec("COMMIT");
  } catch (...) {
    if (!sqlite3_get_autocommit(connection.raw())) {
      try {
        connection.exec("ROLLBACK");
      } catch (...) {
      }
    }
    throw;
  }
}

Connection open_database(const std::filesystem::path& path) {
  Connection connection = Connection::open(path);
  initialize_schema(connection);  // a failure closes the connection on the way out
  return connection;
}

Connection open_existing_database(const std::filesystem::path& path) {
  Connection connection = Connection::open_existing(path);
  initialize_schema(connection);
  return connection;
}

}  // namespace vestrel
