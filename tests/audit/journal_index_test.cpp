// The index of the journal's event keys read in stretches by several threads
// gives the answers and failure texts of one reading from the first line on.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "audit/internal.h"
#include "audit_fixture.h"

namespace vestrel::testing {
namespace {

using audit_detail::JournalSplit;

class JournalIndexTest : public ::testing::Test {
 protected:
  void TearDown() override {
    audit_detail::set_journal_split(saved_);
    audit_detail::set_stretch_reader_hook(nullptr);
  }

  // A journal line as this program writes it, carrying `key`.
  static std::string entry_line(std::uint64_t sequence, const std::optional<std::string>& key) {
    AuditJournalEntry entry;
    entry.sequence = sequence;
    entry.created_at_unix = 1700000000 + sequence;
    entry.action = "create";
    entry.entity_type = "donor";
    entry.entity_id = static_cast<std::int64_t>(sequence);
    entry.summary = "Donor created: " + std::to_string(sequence);
    entry.previous_hash = std::string(64, 'a');
    entry.entry_hash = std::string(64, 'b');
    entry.event_key = key;
    return journal_entry_line(entry);
  }

  // The lines of `count` entries, each with a key of its own, as `alter`
  // leaves them; their keys go to `keys`.
  static std::string entry_lines(std::uint64_t count, std::vector<std::string>& keys,
                                 const std::function<void(std::uint64_t, std::string&)>& alter = {}) {
    std::string content;
    for (std::uint64_t i = 1; i <= count; ++i) {
      keys.push_back(new_uuid_v4());
      std::string line = entry_line(i, keys.back());
      if (alter) alter(i, line);
      content += line + "\n";
    }
    return content;
  }

  // The answer of a search by this process as it stands: "held", "not held"
  // or the failure text.
  std::string search(const std::string& key) {
    try {
      return audit_detail::journal_holds_event(journal_, key) ? "held" : "not held";
    } catch (const Failure& failure) {
      return failure.text();
    }
  }

  // The answers for each key, in turn, of a process that has not read the
  // file before.
  std::vector<std::string> answers(const std::vector<std::string>& keys) {
    audit_detail::forget_journal_index(journal_);
    std::vector<std::string> found;
    for (const auto& key : keys) found.push_back(search(key));
    return found;
  }

  // The answers when the file is read in one pass; each way of cutting it
  // into many small stretches must give the same, also when reader threads
  // find no memory (every one, or every other one that starts), so that
  // their stretches are read again on the calling thread.
  std::vector<std::string> expect_same_answers_in_pieces(const std::vector<std::string>& keys) {
    audit_detail::set_journal_split(JournalSplit{1, 1});
    const std::vector<std::string> in_one_pass = answers(keys);
    for (const unsigned readers : {2u, 3u, 7u, 32u}) {
      for (const unsigned failing_every : {0u, 1u, 2u}) {
        SCOPED_TRACE("readers: " + std::to_string(readers) + ", failing every " + std::to_string(failing_every));
        audit_detail::set_journal_split(JournalSplit{1, readers});
        EXPECT_GT(stretches(), 1u);
        std::atomic<unsigned> started{0};
        std::atomic<unsigned> failed{0};
        if (failing_every != 0) {
          audit_detail::set_stretch_reader_hook([&started, &failed, failing_every] {
            if (started.fetch_add(1) % failing_every == 0) {
              failed.fetch_add(1);
              throw std::bad_alloc();
            }
          });
        }
        EXPECT_EQ(answers(keys), in_one_pass);
        audit_detail::set_stretch_reader_hook(nullptr);
        if (failing_every != 0) {
          EXPECT_GT(failed.load(), 0u);
        }
      }
    }
    return in_one_pass;
  }

  // How many stretches the file is read in, as the split stands.
  std::size_t stretches() {
    const int fd = ::open(journal_.c_str(), O_RDONLY | O_CLOEXEC);
    const auto bounds = audit_detail::journal_stretch_bounds(fd, 0, std::filesystem::file_size(journal_));
    ::close(fd);
    return bounds.size() - 1;
  }

  TempDir temp_;
  std::filesystem::path journal_ = temp_ / "audit-journal.jsonl";
  JournalSplit saved_ = audit_detail::journal_split();
};

TEST_F(JournalIndexTest, StretchesEndAtLineFeedsAndCoverTheFile) {
  const std::string content = "{\"a\":1}\r\n\n" + std::string(300, 'x') + "\n{}\r\n{\"b\":2}";
  write_file(journal_, content);
  const int fd = ::open(journal_.c_str(), O_RDONLY | O_CLOEXEC);
  for (const unsigned readers : {1u, 2u, 4u, 16u}) {
    audit_detail::set_journal_split(JournalSplit{1, readers});
    const auto bounds = audit_detail::journal_stretch_bounds(fd, 0, content.size());
    ASSERT_GE(bounds.size(), 2u);
    EXPECT_EQ(bounds.front(), 0u);
    EXPECT_EQ(bounds.back(), content.size());
    EXPECT_LE(bounds.size() - 1, readers);
    for (std::size_t i = 1; i + 1 < bounds.size(); ++i) {
      EXPECT_LT(bounds[i - 1], bounds[i]);
      EXPECT_EQ(content[bounds[i] - 1], '\n') << bounds[i];
    }
  }
  // Stretches of at least the least size: a short file is read in one.
  audit_detail::set_journal_split(JournalSplit{content.size(), 8});
  EXPECT_EQ(audit_detail::journal_stretch_bounds(fd, 0, content.size()).size(), 2u);
  ::close(fd);
}

TEST_F(JournalIndexTest, KeysOnEitherSideOfEveryCutAreFound) {
  std::vector<std::string> keys;
  std::string content = entry_lines(24, keys);
  content += entry_line(25, std::nullopt) + "\n" + entry_line(26, "plain-key") + "\n";
  write_file(journal_, content);
  keys.push_back("plain-key");
  keys.push_back(new_uuid_v4());  // never written
  keys.push_back("00000000-0000-0000-0000-000000000000");
  const auto answers = expect_same_answers_in_pieces(keys);
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(answers[i], "held") << i;
  EXPECT_EQ(answers[25], "not held");
  EXPECT_EQ(answers[26], "not held");
}

TEST_F(JournalIndexTest, TheFirstUnreadableLineInFileOrderWins) {
  std::vector<std::string> keys;
  write_file(journal_, entry_lines(30, keys, [](std::uint64_t i, std::string& line) {
               if (i == 9) line = "{\"sequence\":9}";  // read, but not an entry
               if (i == 17) line = "{not json";
               if (i == 25) line = "[1,2]";
             }));
  const auto answers = expect_same_answers_in_pieces({keys[0], keys[7], keys[9], keys[20], keys[29]});
  EXPECT_EQ(answers[0], "held");
  EXPECT_EQ(answers[1], "held");
  EXPECT_EQ(answers[2], "missing field `createdAtUnix` at line 1 column 14");
  EXPECT_EQ(answers[3], answers[2]);
  EXPECT_EQ(answers[4], answers[2]);
}

TEST_F(JournalIndexTest, BytesThatAreNotUtf8AnywhereFailFirst) {
  std::vector<std::string> keys;
  write_file(journal_, entry_lines(20, keys, [](std::uint64_t i, std::string& line) {
               if (i == 4) line = "{not json";
               if (i == 15) line.insert(1, "\xff");
             }));
  const auto answers = expect_same_answers_in_pieces({keys[0], keys[19]});
  EXPECT_EQ(answers[0], std::string(audit_detail::kInvalidUtf8Text));
}

TEST_F(JournalIndexTest, BlankLinesCarriageReturnsAndAnOpenLastLine) {
  std::vector<std::string> keys;
  std::string content;
  for (std::uint64_t i = 1; i <= 16; ++i) {
    keys.push_back(new_uuid_v4());
    content += entry_line(i, keys.back()) + (i % 3 == 0 ? "\r\n" : "\n");
    if (i % 4 == 0) content += "\r\n \t\n\xE3\x80\x80\n\n";  // blank, the last with an ideographic space
  }
  const std::string open_key = new_uuid_v4();
  write_file(journal_, content + entry_line(17, open_key));
  auto answers = expect_same_answers_in_pieces({keys[0], keys[15], open_key, new_uuid_v4()});
  EXPECT_EQ(answers, (std::vector<std::string>{"held", "held", "held", "not held"}));

  write_file(journal_, content + "{\"seq");
  answers = expect_same_answers_in_pieces({keys[0], keys[15], open_key});
  EXPECT_EQ(answers[0], "held");
  EXPECT_NE(answers[2].find("syntax error"), std::string::npos) << answers[2];

  write_file(journal_, content + " \r");
  answers = expect_same_answers_in_pieces({keys[15], open_key});
  EXPECT_EQ(answers, (std::vector<std::string>{"held", "not held"}));
}

// What is appended after a reading in stretches is read on from where it
// stopped, line numbers and an open last line included, as after one pass.
TEST_F(JournalIndexTest, AFileAppendedToAfterItWasRead) {
  std::vector<std::string> keys;
  const std::string content = entry_lines(12, keys);
  const std::string later_key = new_uuid_v4();
  const std::string later_line = entry_line(13, later_key);
  write_file(journal_, content + later_line.substr(0, 40));

  for (const unsigned readers : {1u, 4u}) {
    SCOPED_TRACE("readers: " + std::to_string(readers));
    audit_detail::set_journal_split(JournalSplit{1, readers});
    write_file(journal_, content + later_line.substr(0, 40));
    audit_detail::forget_journal_index(journal_);
    EXPECT_EQ(search(later_key),
              "syntax error while parsing object - unexpected end of input; expected '}' at line 1 column 41");

    // This process's own append completes the open line.
    const auto stamp_now = [&] {
      const int fd = ::open(journal_.c_str(), O_RDONLY | O_CLOEXEC);
      const auto stamp = audit_detail::stamp_of(fd);
      ::close(fd);
      return stamp;
    };
    audit_detail::AppendStamps stamps;
    stamps.before = stamp_now();
    {
      std::ofstream out(journal_, std::ios::binary | std::ios::app);
      out << later_line.substr(40) << "\n\n{broken\n";
    }
    stamps.after = stamp_now();
    audit_detail::note_journal_append(journal_, stamps);
    EXPECT_EQ(search(later_key), "held");
    EXPECT_NE(search(new_uuid_v4()).find("syntax error"), std::string::npos);

    // A change from outside is read whole again.
    write_file(journal_, content + later_line + "\n");
    EXPECT_EQ(search(later_key), "held");
    EXPECT_EQ(search(new_uuid_v4()), "not held");
  }
}

}  // namespace
}  // namespace vestrel::testing
