// Fuzzes the journal reader. An input's first line is the content of the
// state file "journal-state.json" (an empty first line: no state file), the
// rest is the journal file "audit-journal.jsonl". Both are written into one
// journal folder and checked the way verify_audit_journal_integrity checks
// the live journal; the whole input also goes to the line reader alone. The
// index of the file's event keys must answer the same when several threads
// read it in small stretches as when one reads it in one pass. And a line
// the reader refuses for anything but its syntax must be refused alike, at
// the same place, with a blank or a line feed after it: such a refusal comes
// once the whole text is read, and reading stopped at the first character
// after the value at the latest, where the end of the text would stand.
// The one reading every walk of the chain shares, told the state, a pending
// key and the books' end, finds bytes that are not UTF-8 exactly where a
// reader of the whole file as text stops for them.
// A Failure is an ordinary answer; the sanitizers report anything worse.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>

#include "audit/audit.h"
#include "audit/internal.h"
#include "fuzz_support.h"

namespace {

using namespace vestrel;

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) fuzzing::finding("cannot write " + path.string());
}

// Whether the journal holds the key, or the failure text, as read by a
// process that has not read the file before.
std::string index_answer(const std::filesystem::path& journal, const std::string& key,
                         audit_detail::JournalSplit split) {
  audit_detail::set_journal_split(split);
  audit_detail::forget_journal_index(journal);
  try {
    return audit_detail::journal_holds_event(journal, key) ? "held" : "not held";
  } catch (const Failure& failure) {
    return failure.text();
  }
}

// The key the last line names in written form, if any: one that may be held.
std::string last_written_key(std::string_view journal) {
  constexpr std::string_view kMember = "\"eventKey\":\"";
  const std::size_t at = journal.rfind(kMember);
  if (at == std::string_view::npos) return "k";
  const std::string_view rest = journal.substr(at + kMember.size());
  return std::string(rest.substr(0, std::min(rest.find('"'), rest.size())));
}

// The line reader's refusal of `line`, or "read".
std::string line_answer(std::string_view line) {
  std::string answer = "read";
  try {
    static_cast<void>(parse_journal_entry(line));
  } catch (const Failure& failure) {
    answer = failure.text();
  }
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path& folder = fuzzing::scratch_folder();

  const std::string answer = line_answer(input);
  if (answer != "read" && !answer.starts_with("syntax error")) {
    for (const char blank : {' ', '\n'}) {
      if (line_answer(std::string(input) + blank) != answer) {
        fuzzing::finding("a refusal after the whole line was read moves with a blank after it: " + answer);
      }
    }
  }

  const std::size_t state_end = std::min(input.find('\n'), input.size());
  const std::string_view state = input.substr(0, state_end);
  const std::string_view journal = input.substr(std::min(state_end + 1, input.size()));
  const std::filesystem::path state_path = folder / std::string(kJournalStateFileName);
  std::filesystem::remove(state_path);
  if (!state.empty()) write_file(state_path, state);
  write_file(folder / std::string(kJournalFileName), journal);
  try {
    static_cast<void>(check_audit_journal(folder));
  } catch (const Failure&) {
  }

  const std::filesystem::path journal_file = folder / std::string(kJournalFileName);
  const std::string key = last_written_key(journal);
  {
    audit_detail::ReadingContext context;
    try {
      context.state = parse_journal_state(state);
    } catch (const Failure&) {
    }
    const std::unordered_set<std::string_view> pending{key};
    context.pending = &pending;
    context.books_end = context.state;
    context.newest_written_key = key;
    context.tell_stale_copies = true;
    const audit_detail::JournalReading reading = audit_detail::read_journal(journal_file, context);
    bool stops_as_text = false;
    try {
      const Descriptor file = open_for_reading(journal_file);
      audit_detail::scan_journal_lines(file.get(), 0, journal.size(), 1, [](const audit_detail::ScannedLine&) {});
    } catch (const Failure& failure) {
      stops_as_text = failure.text() == audit_detail::kInvalidUtf8Text;
    }
    if (!reading.failure && reading.not_utf8 != stops_as_text) {
      fuzzing::finding("the one reading finds bytes that are not UTF-8 otherwise than a reader of the file as text");
    }
  }
  if (index_answer(journal_file, key, {1, 1}) != index_answer(journal_file, key, {1, 4})) {
    fuzzing::finding("the journal index read in stretches answers otherwise than in one pass");
  }
  return 0;
}
