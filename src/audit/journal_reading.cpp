// The one reading of the journal file that every walk of its chain shares:
// verification, the reconciling of an event found in the file, the settling
// of the lines after the state's entry, and the telling of these books'
// journal from another. Each line is read and hashed once, and each walk
// takes from it what it judges by, as each did on a reading of its own.

#include <limits>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "audit/audit.h"
#include "audit/internal.h"
#include "audit/journal_json.h"

namespace vestrel::audit_detail {

namespace {

std::uint64_t next_sequence(std::uint64_t sequence) {
  return sequence == std::numeric_limits<std::uint64_t>::max() ? sequence : sequence + 1;
}

// One line that is not blank, as the walks need it.
struct ChainLine {
  std::size_t number = 0;
  std::uint64_t end_offset = 0;        // just past the line and its line feed
  const std::string* error = nullptr;  // the reader's text when the line is not an entry
  std::uint64_t sequence = 0;
  std::string_view previous_hash;
  std::string_view entry_hash;
  std::optional<std::string_view> event_key;
  bool hash_matches = false;
};

// Reads journal lines as the walks need them. A line in the form this
// program writes is read and hashed directly; any other line goes through
// the general reader, so every answer and every text stays the same. What a
// line's texts view lasts until the next line is read.
class ChainReader {
 public:
  void read(std::string_view text, ChainLine& chain) {
    if (read_written_entry(text, written_)) {
      chain.sequence = written_.sequence;
      chain.previous_hash = text_in_place(written_.previous_hash, previous_hash_);
      chain.entry_hash = text_in_place(written_.entry_hash, entry_hash_);
      chain.event_key.reset();
      if (written_.event_key) chain.event_key = text_in_place(*written_.event_key, event_key_);
      chain.hash_matches = hasher_.matches(written_);
      return;
    }
    try {
      entry_ = parse_journal_entry(text);
    } catch (const Failure& failure) {
      error_ = failure.text();
      chain.error = &error_;
      return;
    }
    chain.sequence = entry_.sequence;
    chain.previous_hash = entry_.previous_hash;
    chain.entry_hash = entry_.entry_hash;
    chain.event_key.reset();
    if (entry_.event_key) chain.event_key = *entry_.event_key;
    chain.hash_matches = entry_.entry_hash == journal_entry_hash(entry_);
  }

 private:
  WrittenEntryHasher hasher_;
  WrittenEntry written_;
  AuditJournalEntry entry_;
  std::string error_;
  std::string previous_hash_;
  std::string entry_hash_;
  std::string event_key_;
};

// Verification's walk, which is also the reconciling's: every line that is
// not blank, each entry checked against the one before it, whatever that
// one was.
class ChainWalk {
 public:
  ChainWalk(JournalReading& reading, const std::optional<AuditJournalStateSnapshot>& state)
      : reading_(reading), state_(state) {}

  void take(const ChainLine& line) {
    if (line.error) {
      reading_.problems.push_back("Line " + std::to_string(line.number) +
                                  " is not valid journal JSON: " + *line.error);
      // The reconciling stops at the first fault: what follows it is no
      // longer judged against it.
      if (!reading_.first_fault) reading_.first_fault = *line.error;
      return;
    }
    const bool sequence_follows = line.sequence == expected_sequence_;
    const bool link_follows = line.previous_hash == reading_.last_hash;
    if (!sequence_follows) {
      reading_.problems.push_back("Line " + std::to_string(line.number) + " has sequence " +
                                  std::to_string(line.sequence) + ", but expected " +
                                  std::to_string(expected_sequence_) + ".");
    }
    if (!link_follows) reading_.problems.push_back("Line " + std::to_string(line.number) + " has an invalid previous hash link.");
    if (!line.hash_matches) {
      reading_.problems.push_back("Line " + std::to_string(line.number) + " hash does not match its contents.");
    }
    if (!reading_.first_fault && !(sequence_follows && link_follows && line.hash_matches)) {
      reading_.first_fault = std::string(kInvalidJournalText);
    }
    reading_.last_hash.assign(line.entry_hash);
    reading_.last_sequence = line.sequence;
    expected_sequence_ = next_sequence(line.sequence);
    if (!reading_.first_fault) {
      reading_.last_end = line.end_offset;
      if (state_ && line.sequence == state_->sequence) reading_.state_sequence_end = line.end_offset;
    }
  }

 private:
  JournalReading& reading_;
  const std::optional<AuditJournalStateSnapshot>& state_;
  std::uint64_t expected_sequence_ = 1;
};

// The settling's walk: up to the state's entry the chain must follow, the
// entry carrying the state's hash; after it a line counts only when it is
// whole (a line feed ends it, or only that is missing), an entry that
// follows the chain from the state's, and its event is pending. Counting
// stops at the first line that does not count; the entries from there on
// are to be cut.
class TailWalk {
 public:
  TailWalk(JournalReading& reading, const ReadingContext& context)
      : tail_(reading.tail), context_(context), state_(context.state.value_or(AuditJournalStateSnapshot{})) {
    tail_.end = state_;
    tail_.past_state = state_.sequence == 0;
    if (!context.state) done_ = true;
  }

  // `line` is null for a blank line or one that is not UTF-8 (`readable`).
  void take(const ChainLine* line, bool readable, std::uint64_t end, bool terminated) {
    if (done_) return;
    const bool entry = line != nullptr && line->error == nullptr;
    const bool follows = entry && line->sequence == expected_sequence_ && line->previous_hash == previous_hash_ &&
                         line->hash_matches;
    if (!tail_.past_state) {
      if (readable && line == nullptr) return;  // blank
      if (!follows || (line->sequence == state_.sequence && line->entry_hash != state_.last_hash)) {
        tail_.trusted = false;
        done_ = true;
        return;
      }
      count(*line, end, terminated);
      if (line->sequence == state_.sequence) {
        tail_.past_state = true;
        tail_.state_end = end;
      }
      note_key(*line);
      return;
    }
    if (counting_ && follows && line->event_key && context_.pending != nullptr &&
        context_.pending->contains(*line->event_key) && tail_.counted.emplace(*line->event_key).second) {
      count(*line, end, terminated);
      tail_.end = AuditJournalStateSnapshot{line->sequence, previous_hash_};
      note_key(*line);
      return;
    }
    counting_ = false;
    if (entry && line->event_key) {
      // A copy of an earlier line that stale bytes left after the state's
      // entry (a drive without ordered data keeps such after a power cut)
      // holds an event the file holds before it: cutting it loses nothing.
      if (!context_.tell_stale_copies || !seen_.contains(std::string(*line->event_key))) {
        tail_.cut_keys.emplace_back(*line->event_key);
      }
      note_key(*line);
    }
  }

 private:
  void count(const ChainLine& line, std::uint64_t end, bool terminated) {
    expected_sequence_ = next_sequence(line.sequence);
    previous_hash_.assign(line.entry_hash);
    tail_.counted_end = end;
    tail_.lacks_feed = !terminated;
  }
  void note_key(const ChainLine& line) {
    if (context_.tell_stale_copies && line.event_key) seen_.emplace(*line.event_key);
  }

  JournalReading::Tail& tail_;
  const ReadingContext& context_;
  const AuditJournalStateSnapshot state_;
  bool done_ = false;
  bool counting_ = true;
  std::uint64_t expected_sequence_ = 1;
  std::string previous_hash_;
  std::unordered_set<std::string> seen_;
};

// What tells these books' journal from another: whether an entry stands where
// the books say their journal ends, and what the part the journal counts
// holds, up to its state's entry.
class BooksWalk {
 public:
  BooksWalk(JournalReading& reading, const ReadingContext& context) : reading_(reading), context_(context) {}

  void take(const ChainLine* line) {
    JournalPart& part = whole_;
    if (line == nullptr || line->error != nullptr) {
      part.all_readable = false;
      return;
    }
    part.any_entry = true;
    part.last_sequence = line->sequence;
    if (line->event_key) {
      part.last_key.emplace(*line->event_key);
    } else {
      part.last_key.reset();
    }
    if (!line->event_key || context_.pending == nullptr || !context_.pending->contains(*line->event_key)) {
      part.all_pending = false;
    }
    if (const auto& end = context_.books_end; end && end->sequence > 0) {
      if ((line->sequence == end->sequence && line->entry_hash == end->last_hash) ||
          (line->sequence == next_sequence(end->sequence) && line->previous_hash == end->last_hash)) {
        reading_.carries_books_end = true;
      }
    }
    if (context_.newest_written_key && line->event_key && *line->event_key == *context_.newest_written_key) {
      reading_.holds_newest_written = true;
      reading_.newest_written_line = AuditJournalStateSnapshot{line->sequence, std::string(line->entry_hash)};
    }
    const auto& state = context_.state;
    if (!reading_.state_entry_found && state && state->sequence > 0 && line->sequence == state->sequence &&
        line->entry_hash == state->last_hash) {
      reading_.state_entry_found = true;
      reading_.counted = whole_;
    }
  }

  void finish() {
    if (!reading_.state_entry_found) reading_.counted = whole_;
  }

 private:
  JournalReading& reading_;
  const ReadingContext& context_;
  JournalPart whole_;
};

}  // namespace

JournalReading read_journal(const std::filesystem::path& journal, const ReadingContext& context) {
  JournalReading reading;
  ChainWalk chain(reading, context.state);
  TailWalk tail(reading, context);
  BooksWalk books(reading, context);
  if (path_exists(journal)) {
    const Descriptor file = open_for_reading(journal);
    reading.found = true;
    reading.size = stamp_of(file.get()).size;
    ChainReader reader;
    try {
      scan_journal_lines(
          file.get(), 0, reading.size, 1,
          [&](const ScannedLine& scanned) {
            if (!scanned.utf8) reading.not_utf8 = true;
            const bool blank = scanned.utf8 && is_blank_journal_line(scanned.text);
            ChainLine line;
            const ChainLine* read = nullptr;
            if (scanned.utf8 && !blank) {
              line.number = scanned.number;
              line.end_offset = scanned.end_offset;
              reader.read(scanned.text, line);
              read = &line;
              chain.take(line);
            }
            tail.take(read, scanned.utf8, scanned.end_offset, scanned.terminated);
            if (!blank) books.take(read);
          },
          true);
    } catch (const Failure&) {
      reading.failure = std::current_exception();
    }
  }
  books.finish();
  return reading;
}

bool journal_last_entry_is(const std::filesystem::path& journal, const AuditJournalStateSnapshot& state) {
  try {
    if (!path_exists(journal)) return false;
    const Descriptor file = open_for_reading(journal);
    const std::uint64_t size = stamp_of(file.get()).size;
    // An entry is far shorter than this; a longer last line is left to a
    // whole reading.
    constexpr std::uint64_t kPiece = 1 << 16;
    const std::uint64_t from = size > kPiece ? size - kPiece : 0;
    std::string bytes(static_cast<std::size_t>(size - from), '\0');
    if (read_up_to(file.get(), std::span(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()), from) !=
            bytes.size() ||
        bytes.empty() || bytes.back() != '\n') {
      return false;
    }
    bytes.pop_back();
    const std::size_t feed = bytes.rfind('\n');
    if (feed == std::string::npos && from > 0) return false;
    std::string_view line = std::string_view(bytes).substr(feed == std::string::npos ? 0 : feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_valid_utf8(line) || is_blank_journal_line(line)) return false;
    ChainLine chain;
    ChainReader reader;
    reader.read(line, chain);
    return chain.error == nullptr && chain.sequence == state.sequence && chain.entry_hash == state.last_hash;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace vestrel::audit_detail
