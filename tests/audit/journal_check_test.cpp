// Verification of the journal: exactly which problems an intact, an altered,
// a shortened or a reordered journal reports.

#include "audit_fixture.h"

namespace vestrel::testing {
namespace {

// The tests damage copies of one intact journal and its state. Both members stay empty until
// five_changes() has run, so a test that uses them or hash_of() calls it first.
class JournalCheckTest : public AuditTest {
 protected:
  // Five audited changes through the whole path: savepoint, outbox, export.
  void five_changes() {
    for (const auto* name : {"General", "Missions", "Youth", "Children", "Building"}) create_fund(name);
    lines_ = file_lines(journal_file());
    ASSERT_EQ(lines_.size(), 5u);
    state_ = read_file(state_file());
  }
  // The index counts from 0 and the sequences from 1, so hash_of(4) is the stored hash of entry 5.
  std::string hash_of(std::size_t index) { return nlohmann::json::parse(lines_[index])["entryHash"]; }
  // Built by hand so that a test can claim a sequence and hash the journal does not have. The hash
  // goes in unescaped, so it must hold no quote or backslash.
  std::string state_text(std::uint64_t sequence, const std::string& hash) {
    return "{\n  \"sequence\": " + std::to_string(sequence) + ",\n  \"lastHash\": \"" + hash + "\"\n}";
  }

  std::vector<std::string> lines_;
  // The exact text the export left, put back before each case that brings no state of its own.
  std::string state_;
};

// Nothing has been exported, so absence itself counts as a valid, empty journal and not as a
// failure.
TEST_F(JournalCheckTest, NoJournalAndNoState) {
  const auto check = check_audit_journal(journal_dir());
  EXPECT_TRUE(check.is_valid());
  EXPECT_EQ(check.total_entries, 0u);
  EXPECT_EQ(check.last_sequence, 0u);
  EXPECT_EQ(check.last_hash, "");
  EXPECT_EQ(check.state_sequence, 0u);
  EXPECT_EQ(check.state_last_hash, "");
}

TEST_F(JournalCheckTest, NoJournalButAState) {
  std::filesystem::create_directories(journal_dir());
  // The missing file is the one problem expected; the made-up hash adds none.
  write_file(state_file(), state_text(4, "abc"));
  const auto check = check_audit_journal(journal_dir());
  EXPECT_EQ(check.problems, std::vector<std::string>{"Journal file is missing, but journal state expects entries."});
  EXPECT_EQ(check.state_sequence, 4u);
  EXPECT_EQ(check.total_entries, 0u);
}

TEST_F(JournalCheckTest, AnIntactJournalVerifies) {
  five_changes();
  expect_independently_valid_journal(journal_file(), 5);
  const auto check = check_audit_journal(journal_dir());
  EXPECT_TRUE(check.is_valid()) << ::testing::PrintToString(check.problems);
  EXPECT_EQ(check.total_entries, 5u);
  EXPECT_EQ(check.last_sequence, 5u);
  EXPECT_EQ(check.last_hash, hash_of(4));
  EXPECT_EQ(check.state_last_hash, check.last_hash);
  EXPECT_EQ(check.state_sequence, 5u);
}

TEST_F(JournalCheckTest, DamageIsReportedExactly) {
  five_changes();
  // The ordered form keeps the members in the order they were written, so the summary is the only
  // change. The stored entryHash stays as it was and no longer fits.
  auto edited = nlohmann::ordered_json::parse(lines_[1]);
  edited["summary"] = "Fund created: Mission trips";
  auto renumbered = nlohmann::ordered_json::parse(lines_[3]);
  renumbered["sequence"] = 9;

  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::string state;  // empty: keep the real state
    // Compared as a whole list, so an extra problem or another order fails the case.
    std::vector<std::string> problems;
    // This follows the last entry's sequence, not the number of lines: with the third line removed
    // four lines are left, and 5 is still expected.
    std::uint64_t total_entries;
  };
  const std::vector<Case> cases = {
      {"third line removed",
       {lines_[0], lines_[1], lines_[3], lines_[4]},
       "",
       {"Line 3 has sequence 4, but expected 3.", "Line 3 has an invalid previous hash link."},
       5},
      {"summary edited in place", {lines_[0], edited.dump(), lines_[2], lines_[3], lines_[4]}, "",
       {"Line 2 hash does not match its contents."}, 5},
      {"two lines swapped",
       {lines_[0], lines_[2], lines_[1], lines_[3], lines_[4]},
       "",
       {"Line 2 has sequence 3, but expected 2.", "Line 2 has an invalid previous hash link.",
        "Line 3 has sequence 2, but expected 4.", "Line 3 has an invalid previous hash link.",
        "Line 4 has sequence 4, but expected 3.", "Line 4 has an invalid previous hash link."},
       5},
      {"sequence changed",
       {lines_[0], lines_[1], lines_[2], renumbered.dump(), lines_[4]},
       "",
       {"Line 4 has sequence 9, but expected 4.", "Line 4 hash does not match its contents.",
        "Line 5 has sequence 5, but expected 10."},
       5},
      {"state one entry behind", lines_, state_text(4, hash_of(3)),
       {"Journal state sequence is 4, but the last journal entry is 5.",
        "Journal state last hash does not match the last journal entry hash."},
       5},
      {"state hash changed", lines_, state_text(5, std::string(64, '0')),
       {"Journal state last hash does not match the last journal entry hash."}, 5},
      {"last line removed", {lines_[0], lines_[1], lines_[2], lines_[3]}, "",
       {"Journal state sequence is 5, but the last journal entry is 4.",
        "Journal state last hash does not match the last journal entry hash."},
       4},
      {"blank lines counted but skipped",
       {lines_[0], "", "  ", "\u00a0\u2003", lines_[1], lines_[2], lines_[3], lines_[4]},
       "",
       {},
       5},
      {"line numbers count blank lines",
       {lines_[0], "\u3000", lines_[2], lines_[3], lines_[4]},
       "",
       {"Line 3 has sequence 3, but expected 2.", "Line 3 has an invalid previous hash link."},
       5},
  };
  for (const auto& c : cases) {
    // Both files are written anew each time, so no case inherits the damage of the one before.
    write_file(journal_file(), join_lines(c.lines));
    write_file(state_file(), c.state.empty() ? state_ : c.state);
    const auto check = check_audit_journal(journal_dir());
    EXPECT_EQ(check.problems, c.problems) << c.name;
    EXPECT_EQ(check.is_valid(), check.problems.empty());
    EXPECT_EQ(check.total_entries, c.total_entries) << c.name;
  }
}

TEST_F(JournalCheckTest, AnUnreadableLineIsReportedAndTheWalkGoesOn) {
  create_fund("A");
  create_fund("B");
  create_fund("C");
  const auto lines = file_lines(journal_file());
  write_file(journal_file(), join_lines({lines[0], "this is not json", lines[2]}));
  const auto check = check_audit_journal(journal_dir());
  ASSERT_EQ(check.problems.size(), 3u);
  // Only the start is compared, since the parser's own words follow.
  EXPECT_TRUE(check.problems[0].starts_with("Line 2 is not valid journal JSON: syntax error")) << check.problems[0];
  EXPECT_EQ(check.problems[1], "Line 3 has sequence 3, but expected 2.");
  EXPECT_EQ(check.problems[2], "Line 3 has an invalid previous hash link.");
  EXPECT_EQ(check.total_entries, 3u);

  // A repeated member is refused, not silently resolved.
  auto doubled = lines[1];
  // Inserted before the closing brace, so the line stays well-formed JSON with two summary
  // members.
  doubled.insert(doubled.size() - 1, R"(,"summary":"Fund created: Z")");
  write_file(journal_file(), join_lines({lines[0], doubled, lines[2]}));
  const auto again = check_audit_journal(journal_dir());
  ASSERT_FALSE(again.problems.empty());
  EXPECT_TRUE(again.problems[0].starts_with("Line 2 is not valid journal JSON: duplicate field `summary`"))
      << again.problems[0];
}

TEST_F(JournalCheckTest, AnUnreadableStateOrFileFailsTheCheck) {
  create_fund("A");
  const std::string good_state = read_file(state_file());
  // An empty state file is not treated like a missing one: the check throws instead of reporting a
  // problem.
  write_file(state_file(), "");
  EXPECT_THROW(check_audit_journal(journal_dir()), Failure);

  // A file that is not UTF-8 is not read at all, so there is no report.
  write_file(state_file(), good_state);
  const std::string line = file_lines(journal_file())[0];
  // The byte c3 opens a two-byte character, but a quote follows it. The first line is intact, and
  // still no report comes back.
  write_file(journal_file(), line + "\n{\"summary\":\"\xc3\"}\n");
  try {
    check_audit_journal(journal_dir());
    // Without this, a check that returned normally would pass the test.
    ADD_FAILURE() << "a journal that is not UTF-8 was checked";
  } catch (const Failure& error) {
    EXPECT_EQ(error.text(), "stream did not contain valid UTF-8");
  }
}

// Lines that another writer put in another valid form (key order, white
// space, escapes) read and verify as the program's own lines do.
TEST_F(JournalCheckTest, LinesInAnotherValidFormVerifyAlike) {
  five_changes();
  // The quotes, control characters, line separator and smallest integer are values whose written
  // form can vary between writers.
  append_journal_entry(journal_dir(), "update", "fund", INT64_MIN, "Quote \" back \\ tab\t nl\n \x01 \u2028 \xc3\xa9 /",
                       R"({"a":"\"b\""})", "", std::string("k-1"));
  append_journal_entry(journal_dir(), "void", "donation", -7, "", "", "{}", std::nullopt);
  // Read again because lines_ holds just the first five entries.
  auto lines = file_lines(journal_file());
  ASSERT_EQ(lines.size(), 7u);
  const auto intact = check_audit_journal(journal_dir());
  EXPECT_TRUE(intact.is_valid()) << ::testing::PrintToString(intact.problems);
  expect_independently_valid_journal(journal_file(), 7);

  lines[5] = nlohmann::json::parse(lines[5]).dump();  // keys in another order, \u0001 escaped as the library does
  lines[6] = "  " + lines[6] + "\t";
  lines[2].replace(lines[2].find("\"action\":\"create\""), 17, "\"action\":\"\\u0063reate\"");
  lines[3].replace(lines[3].find("\"sequence\":4"), 12, "\"sequence\" : 4");
  // A member the program does not write leaves the entry's hash valid.
  lines[4].insert(lines[4].size() - 1, ",\"note\":[1,{\"x\":null}]");
  write_file(journal_file(), join_lines(lines));
  const auto rewritten = check_audit_journal(journal_dir());
  EXPECT_TRUE(rewritten.is_valid()) << ::testing::PrintToString(rewritten.problems);
  EXPECT_EQ(rewritten.last_hash, intact.last_hash);
  EXPECT_EQ(rewritten.total_entries, 7u);

  // A changed value in such a line is still caught.
  lines[2].replace(lines[2].find("\\u0063reate"), 11, "\\u0064reate");
  write_file(journal_file(), join_lines(lines));
  EXPECT_EQ(check_audit_journal(journal_dir()).problems,
            std::vector<std::string>{"Line 3 hash does not match its contents."});
}

}  // namespace
}  // namespace vestrel::testing
