// Internals of the audit trail that its export and its tests reach directly:
// the index of the journal file's event keys, the writing again of lines that
// may not be on the disk, and the tests' way into the export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "audit/audit.h"
#include "audit/journal_json.h"

namespace vestrel::audit_detail {

// The export's refusal of a journal whose chain is broken where it must
// vouch for it.
inline constexpr std::string_view kInvalidJournalText =
    "The audit journal contains invalid data and cannot safely resume synchronization.";

// Whether an entry with this event key is in the journal file: the answer,
// and the failure texts, of reading the whole file line by line and stopping
// at the first entry with the key. Only what was appended since the last
// search is read, unless the file changed in another way.
bool journal_holds_event(const std::filesystem::path& journal, const std::string& event_key);

// Records this process's own append to the journal file.
void note_journal_append(const std::filesystem::path& journal, const AppendStamps& stamps);

// Drops what this process knows of the file; the next search reads it whole.
void forget_journal_index(const std::filesystem::path& journal);

// What write_journal_again does past `to`: keeps the file's rest, cuts it
// off, or cuts it off and ends the last line with the line feed it lacks.
enum class JournalEnding { Kept, Cut, CutAndFed };

// Writes the bytes [from, to) of the journal file (what its name leads to)
// again where they stand, and syncs them: bytes that may never have reached
// the disk are there once it answers, and so is the ending asked for. Answers
// the file's stamps just before and after, for note_journal_append (with the
// rest kept, the bytes are the same).
AppendStamps write_journal_again(const std::filesystem::path& journal, std::uint64_t from, std::uint64_t to,
                                 JournalEnding ending = JournalEnding::Kept);

// Whether the journal file, as the last search of its keys read it, ends with
// the entry `state` names (or holds no entry where it names none), nothing
// but blank lines after it: so its next line follows that entry. Reads
// nothing; true for a file that search found missing.
bool journal_ends_at(const std::filesystem::path& journal, const AuditJournalStateSnapshot& state);

// What one reading of the journal file is told besides the file: the state
// (whose entry ends the part the journal counts), the pending events (which
// lines after that entry may count), and where the books say their journal
// ends, so that it can tell whether the file is theirs.
struct ReadingContext {
  std::optional<AuditJournalStateSnapshot> state;  // none: unknown, or it could not be read
  const std::unordered_set<std::string_view>* pending = nullptr;
  std::optional<AuditJournalStateSnapshot> books_end;  // none: books that never recorded it
  std::optional<std::string> newest_written_key;       // the newest event the books count as written
  // Whether an entry in the part to cut that stands earlier in the file (a
  // stale copy) is told apart; it keeps every key read until then.
  bool tell_stale_copies = false;
};

// What the entries of one stretch of the file, up to some point, are.
struct JournalPart {
  bool any_entry = false;
  bool all_readable = true;  // every line that is not blank is an entry
  bool all_pending = true;   // every entry carries the key of a pending event
  std::uint64_t last_sequence = 0;
  std::optional<std::string> last_key;  // of its last entry
};

// Everything the walks of the journal's chain need, from one reading of the
// file: what verification reports, what the reconciling of an event found
// in the file checks, what the settling of the lines after the state's entry
// counts and cuts, and what tells the books' journal from another.
struct JournalReading {
  bool found = false;         // the file was there to read
  std::uint64_t size = 0;     // as it was opened
  bool not_utf8 = false;      // a line is not UTF-8: the whole file is unreadable as text
  std::exception_ptr failure;  // what stopped the reading part-way (an I/O error)

  // Every line that is not blank, in order, as verification walks them.
  std::vector<std::string> problems;  // verification's, with their line numbers
  std::uint64_t last_sequence = 0;
  std::string last_hash;  // stored in the last entry
  // The first line that is no entry (the reader's text) or breaks the chain
  // (kInvalidJournalText), and where lines end: the last, and the last with
  // the state's sequence.
  std::optional<std::string> first_fault;
  std::uint64_t last_end = 0;
  std::uint64_t state_sequence_end = 0;

  // The lines after the state's entry as the settling counts them.
  struct Tail {
    bool trusted = true;      // the chain up to the state's entry follows, the entry carrying the state's hash
    bool past_state = false;  // the state's entry was met
    std::uint64_t state_end = 0;
    std::uint64_t counted_end = 0;
    bool lacks_feed = false;  // the last counted line lacks only its line feed
    AuditJournalStateSnapshot end;          // the last counted entry, else the state
    std::unordered_set<std::string> counted;  // the pending events whose lines count
    std::vector<std::string> cut_keys;      // of the entries to be cut (stale copies apart)
  } tail;

  // What tells whose journal it is.
  bool carries_books_end = false;  // an entry at the books' end with its hash, or the next one linked to it
  bool holds_newest_written = false;
  AuditJournalStateSnapshot newest_written_line;
  bool state_entry_found = false;
  // The part the journal counts: up to its state's entry where the file holds
  // it, else the whole file.
  JournalPart counted;
};

// Reads the journal file once, judging each line for every walk at once. A
// missing file is read as empty (`found` false); a file that cannot be opened
// throws its text.
JournalReading read_journal(const std::filesystem::path& journal, const ReadingContext& context);

// Whether the last line of the journal file is a whole entry with the
// state's sequence and hash: one read of the file's end. False for a file
// that is missing or cannot be read.
bool journal_last_entry_is(const std::filesystem::path& journal, const AuditJournalStateSnapshot& state);

// The outbox row marked written last: its key, and the journal's end it was
// marked with (none for a row an earlier version marked).
struct NewestWritten {
  bool any = false;
  std::string key;
  std::optional<AuditJournalStateSnapshot> end;
};
NewestWritten newest_written(Connection& connection);

// What the books know of their journal: where it ends, or (books an earlier
// version kept) the newest event written to it, by which it is learnt.
struct BooksJournal {
  std::optional<AuditJournalStateSnapshot> end;
  std::optional<std::string> newest_written_key;
};
BooksJournal books_journal(Connection& connection, const NewestWritten& newest);

// Whose journal a reading found, judged by what the books know.
enum class JournalFound { the_books, nothing, older, another };
struct JournalVerdict {
  JournalFound found = JournalFound::the_books;
  std::uint64_t lacking = 0;  // the entries an older copy lacks
};
JournalVerdict judge_journal(Connection& connection, const JournalReading& reading, const BooksJournal& books);

// The sentences of a journal out of reach, in the books' language: where it
// was looked for, what was found there and what to do.
std::string out_of_reach_text(Connection& connection, const std::filesystem::path& folder, JournalFound found,
                              std::uint64_t lacking);
std::string disagreeing_state_text(Connection& connection, const std::filesystem::path& folder,
                                   const AuditJournalStateSnapshot& state, const AuditJournalStateSnapshot& books_end);
std::string unreachable_journal_text(Connection& connection, const UnreachableLink& link);

// Verification's check of the journal folder, refusing (JournalOutOfReach)
// one that does not hold these books' journal.
JournalCheck check_books_journal(Connection& connection, const std::filesystem::path& folder);

// What the latest export of a journal folder met: the sentence of a journal
// out of reach, or none. The status command answers from it.
void note_journal_reach(const std::filesystem::path& folder, std::optional<std::string> refusal) noexcept;
std::optional<std::string> journal_reach_refusal(const std::filesystem::path& folder);

// For tests: called first by every export of pending events, so that a test
// can make the export fail with an exception of its choice once a change has
// committed. None set (the default, and nullptr) does nothing. Set it only
// while no command runs.
void set_export_hook(std::function<void()> hook);

// Fetches the hash the journal's entries use and hashes nothing with it: the
// first use in a process costs as much as hashing a few hundred entries.
void fetch_entry_hash();

// How a long stretch of the journal is cut for reading by several threads:
// into at most `most_readers` pieces of at least `least_piece_bytes` each.
// One reader reads the file in one pass; none set (0) means one per usable
// processor, up to a few.
struct JournalSplit {
  std::uint64_t least_piece_bytes;
  unsigned most_readers;
};
JournalSplit journal_split();
// For tests: small pieces keep a file that is cut many times small.
void set_journal_split(JournalSplit split);

// For tests: called by each reader that runs on a thread of its own, before
// it reads its stretch and as part of that reading, so that a test can make
// the thread fail as one that finds no memory would. None set (the default,
// and nullptr) does nothing. Set it only while no search runs.
void set_stretch_reader_hook(std::function<void()> hook);

// Where each reader's stretch of the bytes [from, to) of an open journal file
// begins, then `to`: stretches of about equal size, each but the last ending
// with a line feed, so that no line (and no UTF-8 sequence) is cut.
std::vector<std::uint64_t> journal_stretch_bounds(int fd, std::uint64_t from, std::uint64_t to);

}  // namespace vestrel::audit_detail
