// Internals of the audit trail that its export and its tests reach directly:
// the index of the journal file's event keys, the writing again of lines that
// may not be on the disk, and the tests' way into the export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audit/audit.h"
#include "audit/journal_json.h"

namespace vestrel::audit_detail {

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
