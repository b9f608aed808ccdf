// Whose journal a journal folder holds. The books know where their journal
// ended (the entry that was its end when they last marked an event written,
// or the restore's own entry), so a folder that holds nothing, an older copy
// or another journal is out of reach: nothing is written there, the events
// wait, and one sentence in the books' language says where the journal was
// looked for, what was found there and what to do.

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "audit/audit.h"
#include "audit/internal.h"
#include "audit/journal_json.h"

namespace vestrel {

namespace audit_detail {

namespace {

// The journal's end as the outbox row that was marked last names it.
constexpr std::string_view kNewestWrittenSql =
    "SELECT id, event_key, journal_sequence, journal_hash FROM audit_journal_outbox "
    "WHERE +exported_at IS NOT NULL ORDER BY id DESC LIMIT 1";

// The folder or file the journal was looked for in, with where a link there
// leads: "X" or "X, a link to Y".
struct Where {
  std::string english;
  std::string spanish;
  bool linked = false;
};

Where where_of(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kJournalFileName;
  for (const auto& at : {file, folder}) {
    if (const auto target = link_target(at)) {
      return {at.string() + ", a link to " + target->string(), at.string() + ", un enlace a " + target->string(),
              true};
    }
  }
  return {folder.string(), folder.string()};
}

bool entry_there(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string in_language(bool spanish, const std::string& english, const std::string& spanish_text) {
  return spanish ? spanish_text : english;
}

}  // namespace

NewestWritten newest_written(Connection& connection) {
  NewestWritten newest;
  const auto rows = connection.query(kNewestWrittenSql, [](const Statement& row) {
    NewestWritten found;
    found.any = true;
    found.key = row.text(1);
    if (!row.is_null(2) && !row.is_null(3)) {
      found.end = AuditJournalStateSnapshot{static_cast<std::uint64_t>(row.integer(2)), row.text(3)};
    }
    return found;
  });
  if (!rows.empty()) newest = rows.front();
  return newest;
}

BooksJournal books_journal(Connection& connection, const NewestWritten& newest) {
  BooksJournal books;
  if (newest.end) {
    books.end = newest.end;
    return books;
  }
  if (newest.any) {
    // Marked by an earlier version, which kept no end: learnt from the
    // journal found, by the newest event written.
    books.newest_written_key = newest.key;
    return books;
  }
  // Nothing marked yet: the end a restore recorded, else none at all unless
  // an earlier version's restore wrote an entry it did not record.
  const auto recorded = connection.query("SELECT sequence, last_hash FROM audit_journal_end WHERE id = 1",
                                         [](const Statement& row) {
                                           return AuditJournalStateSnapshot{
                                               static_cast<std::uint64_t>(row.integer(0)), row.text(1)};
                                         });
  if (!recorded.empty()) {
    books.end = recorded.front();
  } else if (connection.query_one("SELECT EXISTS (SELECT 1 FROM audit_logs WHERE action = 'restore' AND "
                                  "entity_type = 'backup')",
                                  [](const Statement& row) { return row.integer(0) == 0; })) {
    books.end = AuditJournalStateSnapshot{};
  }
  return books;
}

std::string out_of_reach_text(Connection& connection, const std::filesystem::path& folder, JournalFound found,
                              std::uint64_t lacking) {
  const bool spanish = books_kept_in_spanish(connection);
  const Where where = where_of(folder);
  std::string english;
  std::string spanish_text;
  switch (found) {
    case JournalFound::nothing: {
      const bool file = entry_there(folder / kJournalFileName);
      const bool state = entry_there(folder / kJournalStateFileName);
      std::error_code error;
      if (!entry_there(folder)) {
        english = "where nothing stands";
        spanish_text = "donde no hay nada";
      } else if (file) {
        english = "which holds an empty journal";
        spanish_text = "que contiene un journal vacío";
      } else if (state) {
        english = "which holds a journal's state but no journal";
        spanish_text = "que contiene el estado de un journal pero ningún journal";
      } else if (std::filesystem::is_empty(folder, error) && !error) {
        english = "which is an empty folder";
        spanish_text = "que es una carpeta vacía";
      } else {
        english = "which holds no journal";
        spanish_text = "que no contiene ningún journal";
      }
      break;
    }
    case JournalFound::older:
      if (lacking == 1) {
        english = "which holds an older copy of it, lacking its last entry";
        spanish_text = "que contiene una copia más antigua de él, a la que le falta su última entrada";
      } else {
        english = "which holds an older copy of it, lacking its last " + std::to_string(lacking) + " entries";
        spanish_text = "que contiene una copia más antigua de él, a la que le faltan sus últimas " +
                       std::to_string(lacking) + " entradas";
      }
      break;
    case JournalFound::another:
    case JournalFound::the_books:
      english = "which holds another journal";
      spanish_text = "que contiene otro journal";
      break;
  }
  return in_language(spanish,
                     "These books' audit journal is not in " + where.english + ", " + english +
                         ": connect the drive that holds it, and the events waiting for it are written to it then.",
                     "El journal de auditoría de estos libros no está en " + where.spanish + ", " + spanish_text +
                         ": conecte la unidad que lo contiene, y los eventos que lo esperan se escribirán en él "
                         "entonces.");
}

std::string disagreeing_state_text(Connection& connection, const std::filesystem::path& folder,
                                   const AuditJournalStateSnapshot& state, const AuditJournalStateSnapshot& books_end) {
  const Where where = where_of(folder);
  const std::string comma = where.linked ? "," : "";
  const std::string named = std::to_string(state.sequence);
  const std::string last = std::to_string(books_end.sequence);
  return in_language(books_kept_in_spanish(connection),
                     "The audit journal in " + where.english + comma + " does not end where these books last wrote to it: "
                         "its state names entry " + named + ", and the last entry these books wrote is " + last +
                         "; nothing is written to it until they agree again: put back the journal and its state as "
                         "these books left them.",
                     "El journal de auditoría de " + where.spanish + comma + " no termina donde estos libros escribieron en él "
                         "por última vez: su estado nombra la entrada " + named +
                         ", y la última entrada que escribieron estos libros es la " + last +
                         "; no se escribe nada en él hasta que vuelvan a coincidir: vuelva a poner el journal y su "
                         "estado tal como los dejaron estos libros.");
}

std::string unreachable_journal_text(Connection& connection, const UnreachableLink& link) {
  return books_kept_in_spanish(connection) ? unreachable_link_spanish_text(link) : unreachable_link_text(link);
}

JournalVerdict judge_journal(Connection& connection, const JournalReading& reading, const BooksJournal& books) {
  JournalVerdict verdict;
  const JournalPart& counted = reading.counted;
  const auto written_by_these_books = [&](const std::optional<std::string>& key) {
    return key && connection.query_one(
                      "SELECT EXISTS (SELECT 1 FROM audit_journal_outbox WHERE event_key = ?1 AND exported_at IS "
                      "NOT NULL)",
                      [](const Statement& row) { return row.integer(0) != 0; }, *key);
  };
  if (!books.end) {
    // Learnt: the journal that holds the newest event these books wrote is
    // theirs, and ends where its state does. With none written, an earlier
    // version's restore entry is all it may hold, and nothing tells it.
    const bool theirs = !books.newest_written_key || reading.holds_newest_written || !counted.all_readable;
    if (theirs) {
      verdict.found = JournalFound::the_books;
      return verdict;
    }
    if (!counted.any_entry) {
      verdict.found = JournalFound::nothing;
    } else if (written_by_these_books(counted.last_key)) {
      verdict.found = JournalFound::older;
      verdict.lacking = static_cast<std::uint64_t>(connection.query_one(
          "SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NOT NULL AND id > (SELECT id FROM "
          "audit_journal_outbox WHERE event_key = ?1)",
          [](const Statement& row) { return row.integer(0); }, *counted.last_key));
    } else {
      verdict.found = JournalFound::another;
    }
    return verdict;
  }
  const AuditJournalStateSnapshot& end = *books.end;
  // A line that cannot be read is no evidence either way: such a journal is
  // answered as it always was, by the reader's text.
  if (end.sequence == 0) {
    verdict.found = counted.all_pending || !counted.all_readable ? JournalFound::the_books : JournalFound::another;
    return verdict;
  }
  if (reading.carries_books_end || !counted.all_readable) {
    verdict.found = JournalFound::the_books;
  } else if (!counted.any_entry) {
    verdict.found = JournalFound::nothing;
  } else if (counted.last_sequence < end.sequence && written_by_these_books(counted.last_key)) {
    verdict.found = JournalFound::older;
    verdict.lacking = end.sequence - counted.last_sequence;
  } else {
    verdict.found = JournalFound::another;
  }
  return verdict;
}

namespace {

// The sentence of the latest export of each journal folder that could not
// write to it because the journal is out of reach; none where it could.
class ReachNotes {
 public:
  static ReachNotes& instance() {
    static ReachNotes notes;
    return notes;
  }
  void note(const std::filesystem::path& folder, std::optional<std::string> refusal) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (refusal) {
      refusals_[folder.native()] = std::move(*refusal);
    } else {
      refusals_.erase(folder.native());
    }
  }
  std::optional<std::string> refusal(const std::filesystem::path& folder) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = refusals_.find(folder.native());
    if (found == refusals_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> refusals_;
};

}  // namespace

void note_journal_reach(const std::filesystem::path& folder, std::optional<std::string> refusal) noexcept {
  try {
    ReachNotes::instance().note(folder, std::move(refusal));
  } catch (...) {
    // Only what the status tells; the next export notes it again.
  }
}

std::optional<std::string> journal_reach_refusal(const std::filesystem::path& folder) {
  return ReachNotes::instance().refusal(folder);
}

}  // namespace audit_detail

bool books_kept_in_spanish(Connection& connection) {
  try {
    const auto language = connection.query("SELECT default_language FROM church_profile WHERE id = 1",
                                           [](const Statement& row) { return row.text(0); });
    return !language.empty() && language.front() == "Spanish";
  } catch (const DbError&) {
    return false;  // it only chooses the words
  }
}

AuditJournalStatus get_audit_journal_status(const std::string& session_token, DatabaseHandle& db,
                                            SessionStore& sessions, AuditJournalLock& journal) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  std::filesystem::path folder;
  {
    auto place = journal.lock();
    folder = *place;
  }
  // Only an export that could not reach the journal is tried again, so that
  // the answer turns once the drive is back; otherwise nothing is read.
  if (audit_detail::journal_reach_refusal(folder)) {
    (void)run_benign_step_quietly([&] { sync_audit_journal(*connection, journal); });
  }
  AuditJournalStatus status;
  const auto refusal = audit_detail::journal_reach_refusal(folder);
  status.reachable = !refusal;
  status.message = refusal.value_or("");
  return status;
}

void require_books_journal(Connection& connection, AuditJournalLock& journal) {
  auto folder = journal.lock();
  if (const auto refusal = audit_detail::journal_reach_refusal(*folder)) throw JournalOutOfReach(*refusal);
  const std::filesystem::path file = *folder / kJournalFileName;
  if (const auto link = unreachable_link(file)) {
    throw JournalOutOfReach(audit_detail::unreachable_journal_text(connection, *link));
  }
  const audit_detail::BooksJournal books =
      audit_detail::books_journal(connection, audit_detail::newest_written(connection));
  const AuditJournalStateSnapshot state = read_journal_state(*folder);
  if (books.end && *books.end == state && audit_detail::journal_last_entry_is(file, state)) return;
  audit_detail::ReadingContext context;
  context.state = state;
  context.books_end = books.end;
  context.newest_written_key = books.newest_written_key;
  const audit_detail::JournalReading reading = audit_detail::read_journal(file, context);
  if (reading.failure) std::rethrow_exception(reading.failure);
  const audit_detail::JournalVerdict verdict = audit_detail::judge_journal(connection, reading, books);
  if (verdict.found != audit_detail::JournalFound::the_books) {
    throw JournalOutOfReach(audit_detail::out_of_reach_text(connection, *folder, verdict.found, verdict.lacking));
  }
}

void record_journal_end(Connection& connection, const AuditJournalStateSnapshot& end) {
  // On the row marked last, where the books look for their end, as if its
  // mark had named this entry; books with none marked keep it apart.
  connection.execute(
      "UPDATE audit_journal_outbox SET journal_sequence = ?1, journal_hash = ?2 WHERE id = (SELECT id FROM "
      "audit_journal_outbox WHERE +exported_at IS NOT NULL ORDER BY id DESC LIMIT 1)",
      static_cast<std::int64_t>(end.sequence), end.last_hash);
  if (connection.changes() == 0) {
    connection.execute("INSERT OR REPLACE INTO audit_journal_end (id, sequence, last_hash) VALUES (1, ?1, ?2)",
                       static_cast<std::int64_t>(end.sequence), end.last_hash);
  }
}

std::string journal_link_text(Connection& connection, const UnreachableLink& link) {
  return audit_detail::unreachable_journal_text(connection, link);
}

}  // namespace vestrel
