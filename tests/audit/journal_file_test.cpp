// The journal line, the hash chain and the state file.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "audit_fixture.h"
#include "support/test_support.h"
#include "support/syntax_errors.h"
#include "support/value_names.h"
#include "support/whole_values.h"

namespace vestrel::testing {
namespace {

using JournalFileTest = AuditTest;

// The folder handed to the append lies three levels below the temporary one and none of those
// levels exists, so the append itself has to make the parents. The journal line and the state file
// are then read separately and compared with each other, because the next append depends on the
// two agreeing.
TEST_F(JournalFileTest, FirstAppendCreatesFolderFileAndState) {
  const auto folder = temp_.path() / "not" / "yet" / "there";
  append_journal_entry(folder, "create", "fund", 7, "Fund created: Missions", "", R"({"name":"Missions"})",
                       std::string("6f1c1a2e-8a59-4a8b-9d3c-0c6b1a7e5f10"));

  const auto last = expect_independently_valid_journal(folder / "audit-journal.jsonl", 1);
  // The first entry has nothing before it, so its link in the chain is the empty text rather than
  // a missing or null member.
  EXPECT_EQ(last["previousHash"], "");
  EXPECT_EQ(last["createdAtUnix"], 1'767'225'600u);
  EXPECT_EQ(last["afterJson"], R"({"name":"Missions"})");  // a string, never a nested object
  EXPECT_EQ(last["eventKey"], "6f1c1a2e-8a59-4a8b-9d3c-0c6b1a7e5f10");

  const auto state = read_journal_state(folder);
  EXPECT_EQ(state.sequence, 1u);
  EXPECT_EQ(state.last_hash, last["entryHash"].get<std::string>());
  // A SHA-256 digest is 32 bytes, which at two hex digits a byte gives 64 characters.
  EXPECT_EQ(state.last_hash.size(), 64u);
}

// The line is compared as text and not as parsed JSON, so the order of the members, the lack of
// spaces and the choice of escapes are all fixed here. A change that yields equivalent JSON still
// fails.
TEST_F(JournalFileTest, LineFormatIsExact) {
  AuditJournalEntry entry;
  entry.sequence = 3;
  entry.created_at_unix = 1'700'000'000;
  entry.action = "update";
  entry.entity_type = "fund";
  entry.entity_id = -12;
  entry.summary = "Quote \" slash / back \\ tab\t nl\n cr\r bell\x07 del\x7f \xc3\xa9";
  entry.before_json = R"({"a":1})";
  entry.after_json = "";
  entry.previous_hash = "ab";
  entry.entry_hash = "cd";
  // With no event key set, the line closes right after entryHash: the member is left out, not
  // written as null. The bytes 7F, C3 and A9 stand in an ordinary literal because a raw one would
  // keep their escapes as text.
  EXPECT_EQ(journal_entry_line(entry),
            R"({"sequence":3,"createdAtUnix":1700000000,"action":"update","entityType":"fund","entityId":-12,)"
            R"("summary":"Quote \" slash / back \\ tab\t nl\n cr\r bell\u0007 del)"
            "\x7f \xc3\xa9"
            R"(","beforeJson":"{\"a\":1}","afterJson":"","previousHash":"ab","entryHash":"cd"})");
  entry.event_key = "k";
  EXPECT_TRUE(journal_entry_line(entry).ends_with(R"("entryHash":"cd","eventKey":"k"})"));
}

// The hashed text is not the journal line. Its members are sorted by name and entryHash is left
// out, since a hash cannot cover itself. The expected digests come from a separate SHA-256 helper
// over text spelled out by hand, so a change in the hashed form shows up even if writer and
// checker change together.
TEST_F(JournalFileTest, HashCoversEventKeyOnlyWhenPresent) {
  AuditJournalEntry entry;
  entry.sequence = 1;
  entry.created_at_unix = 5;
  entry.action = "restore";
  entry.entity_type = "backup";
  entry.summary = "Local backup restored";
  const std::string without_key = journal_entry_hash(entry);
  EXPECT_EQ(without_key,
            sha256_hex_openssl(R"({"action":"restore","afterJson":"","beforeJson":"","createdAtUnix":5,"entityId":0,)"
                               R"("entityType":"backup","previousHash":"","sequence":1,)"
                               R"("summary":"Local backup restored"})"));
  // A key adds a member to the hashed text, sorted in between entityType and previousHash,
  // although the journal line carries it at the very end.
  entry.event_key = "e";
  EXPECT_EQ(journal_entry_hash(entry),
            sha256_hex_openssl(R"({"action":"restore","afterJson":"","beforeJson":"","createdAtUnix":5,"entityId":0,)"
                               R"("entityType":"backup","eventKey":"e","previousHash":"","sequence":1,)"
                               R"("summary":"Local backup restored"})"));
  entry.entry_hash = "ignored";
  EXPECT_EQ(journal_entry_hash(entry), journal_entry_hash(entry));
}

TEST_F(JournalFileTest, AwkwardTextsSurviveAWriteAndReadBack) {
  const std::string summary = "Line one\nline \"two\"\r\n\ttabbed \\ \x01 end";
  append_journal_entry(journal_dir(), "export", "report", -3, summary, "", "", std::nullopt);
  const auto lines = file_lines(journal_file());
  // The summary holds two line feeds, so a single line in the file proves that they were escaped.
  // The test stops here otherwise, as lines[0] is used next.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("eventKey"), std::string::npos);
  const auto entry = parse_journal_entry(lines[0]);
  EXPECT_EQ(entry.summary, summary);
  EXPECT_EQ(entry.entity_id, -3);
  EXPECT_FALSE(entry.event_key.has_value());
  // The hash is worked out again from the parsed fields, so a text altered by escaping or parsing
  // would no longer match the hash stored when the line was written.
  EXPECT_EQ(entry.entry_hash, journal_entry_hash(entry));
  expect_independently_valid_journal(journal_file(), 1);
}

TEST_F(JournalFileTest, StateFileHasFourLinesAndNoFinalLineFeed) {
  for (int i = 0; i < 3; ++i) append_journal_entry(journal_dir(), "create", "donor", i, "Donor", "", "", std::nullopt);
  const auto last = expect_independently_valid_journal(journal_file(), 3);
  // The comparison covers the two-space indent and the missing line feed after the closing brace.
  // The sequence is 3 because counting starts at 1, while the loop's i only serves as the entity
  // id.
  EXPECT_EQ(read_file(state_file()),
            "{\n  \"sequence\": 3,\n  \"lastHash\": \"" + last["entryHash"].get<std::string>() + "\"\n}");
  // No temporary state file is left behind.
  std::size_t files = 0;
  for (const auto& item : std::filesystem::directory_iterator(journal_dir())) {
    (void)item;
    ++files;
  }
  // The journal and the state file are the two. A temporary file left by one of the three state
  // writes would make it more.
  EXPECT_EQ(files, 2u);
}

TEST_F(JournalFileTest, ReadingTheState) {
  // The expected sequence and hash are looked at only when the error is empty; in the failing rows
  // they are placeholders.
  struct Case {
    std::string content;
    std::uint64_t sequence;
    std::string hash;
    std::string error;  // start of the failure text; empty when it reads
  };
  // A state may be an object, where unknown members are skipped, or an array giving sequence and
  // hash in that order. A repeated member is refused even when both values are equal, as the
  // second lastHash row shows, and text after the closing brace is refused too.
  const std::vector<Case> cases = {
      {R"({"sequence": 5, "lastHash": "h5", "other": [1, {"x": 2}]})", 5, "h5", ""},
      {" \n [7, \"h7\"] \n", 7, "h7", ""},
      {R"({"sequence": 5})", 0, "", "missing field `lastHash` at line 1"},
      {R"({"sequence": 5, "lastHash": "a", "sequence": 6})", 0, "", "duplicate field `sequence`"},
      {R"({"lastHash": "a", "lastHash": "a", "sequence": 1})", 0, "", "duplicate field `lastHash`"},
      {R"({"sequence": -1, "lastHash": "a"})", 0, "", "invalid value: integer `-1`, expected u64"},
      {R"({"sequence": "5", "lastHash": "a"})", 0, "", "invalid type: string \"5\", expected u64"},
      {R"({"sequence": 5, "lastHash": null})", 0, "", "invalid type: null, expected a string"},
      {R"({"sequence": 5, "lastHash": "a"} x)", 0, "", "syntax error"},
      {"", 0, "", "syntax error"},
      {R"([5])", 0, "", "invalid length 1, expected struct AuditJournalStateSnapshot with 2 elements"},
      {"{\n  \"sequence\": 1.5,\n  \"lastHash\": \"\"\n}", 0, "",
       "invalid type: floating point `1.5`, expected u64 at line 2"},
  };
  // No append has run in this test, so the folder has to be made before the state file can be
  // written by hand.
  std::filesystem::create_directories(journal_dir());
  for (const auto& c : cases) {
    write_file(state_file(), c.content);
    if (c.error.empty()) {
      const auto state = read_journal_state(journal_dir());
      EXPECT_EQ(state.sequence, c.sequence) << c.content;
      EXPECT_EQ(state.last_hash, c.hash) << c.content;
    } else {
      try {
        read_journal_state(journal_dir());
        ADD_FAILURE() << "read: " << c.content;
      } catch (const Failure& error) {
        EXPECT_TRUE(error.text().starts_with(c.error) || error.text().find(c.error) != std::string::npos)
            << c.content << " -> " << error.text();
      }
    }
  }
  // A missing file is not a failure, unlike the empty file in the table: it reads as sequence 0
  // with an empty hash. That is the starting point from which a first entry gets sequence 1 and an
  // empty previousHash.
  std::filesystem::remove(state_file());
  const auto missing = read_journal_state(journal_dir());
  EXPECT_EQ(missing.sequence, 0u);
  EXPECT_EQ(missing.last_hash, "");
}

TEST_F(JournalFileTest, ReadingAJournalLine) {
  const std::string good =
      R"({"sequence":1,"createdAtUnix":2,"action":"a","entityType":"t","entityId":-4,"summary":"s",)"
      R"("beforeJson":"","afterJson":"","previousHash":"","entryHash":"h"})";
  const auto entry = parse_journal_entry("  " + good + " ");
  EXPECT_EQ(entry.entity_id, -4);
  EXPECT_FALSE(entry.event_key);

  // Cuts the closing brace off the good line and adds members after the existing ten, so a
  // repeated name comes second and the line stays well-formed JSON.
  auto with = [&](const std::string& extra) { return good.substr(0, good.size() - 1) + "," + extra + "}"; };
  // A null key counts as no key, the same as leaving the member out.
  EXPECT_FALSE(parse_journal_entry(with(R"("eventKey":null)")).event_key);
  EXPECT_EQ(parse_journal_entry(with(R"("eventKey":"k","future":{"a":[1]})")).event_key, "k");
  // The array form gives the fields by position, with the event key as the eleventh element.
  EXPECT_EQ(parse_journal_entry(R"([1,2,"a","t",3,"s","","","","h","k"])").event_key, "k");

  // The key may be left out of an object but not out of an array: ten elements are too few, and a
  // twelfth is trailing text. The entity id 9223372036854775808 is one more than the largest
  // signed 64-bit integer, so it is refused rather than wrapped round to a negative number.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {with(R"("summary":"changed")"), "duplicate field `summary` at line 1 column"},
      {with(R"("eventKey":"a","eventKey":"b")"), "duplicate field `eventKey`"},
      {with(R"("eventKey":5)"), "invalid type: integer `5`, expected a string"},
      {R"({"sequence":1})", "missing field `createdAtUnix`"},
      {good.substr(0, 40), "syntax error"},
      {R"("text")", "invalid type: string \"text\", expected struct AuditJournalEntry"},
      {R"([1,2,"a","t",3,"s","","","","h"])", "invalid length 10"},
      {R"([1,2,"a","t",3,"s","","","","h",null,7])", "trailing characters"},
      {R"({"sequence":1,"createdAtUnix":2,"action":"a","entityType":"t","entityId":9223372036854775808,)"
       R"("summary":"s","beforeJson":"","afterJson":"","previousHash":"","entryHash":"h"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& [line, text] : refused) {
    try {
      parse_journal_entry(line);
      ADD_FAILURE() << "read: " << line;
    } catch (const Failure& error) {
      EXPECT_NE(error.text().find(text), std::string::npos) << line << " -> " << error.text();
    }
  }
}

TEST_F(JournalFileTest, ReadingNamesValuesSkipsAnyNumberAndCountsPlacesFromOne) {
  const std::string good =
      R"({"sequence":1,"createdAtUnix":2,"action":"a","entityType":"t","entityId":-4,"summary":"s",)"
      R"("beforeJson":"","afterJson":"","previousHash":"","entryHash":"h"})";
  // Gives the failure text, or "read" when the line was accepted, so that an unexpected success
  // shows up as a plain mismatch in the comparisons below.
  const auto refusal_of = [](const std::string& line) {
    try {
      parse_journal_entry(line);
      return std::string("read");
    } catch (const Failure& error) {
      return error.text();
    }
  };
  // Searches from the end, so that only the closing place is cut off. A text without a place is
  // returned whole, because substr then gets npos as its length.
  const auto without_place = [](std::string text) { return text.substr(0, text.rfind(" at line ")); };
  // Where a string is expected (the action), and strings where an integer is.
  for (const auto& [json, name] : kValueNamesBesideStrings) {
    std::string line = good;
    // The first "a" with quotes on both sides is the value of action, so its three characters are
    // replaced and the rest of the line stays valid.
    line.replace(line.find(R"("a")"), 3, json);
    EXPECT_EQ(without_place(refusal_of(line)), "invalid type: " + std::string(name) + ", expected a string");
  }
  for (const auto& [json, name] : kStringValueNames) {
    EXPECT_EQ(without_place(refusal_of(R"({"sequence":)" + std::string(json) + "}")),
              "invalid type: " + std::string(name) + ", expected u64");
  }

  // A member of another name is skipped whatever number it holds.
  const std::string digits(400, '9');
  // Each of these is too large for a double, whose limit is near 1.8e308, and one sits inside
  // nested values.
  const std::vector<std::string> skipped_values = {"1e400", "-" + digits, "[{\"a\":[-1e400]}]", "1.5E+99999"};
  for (const std::string& skipped : skipped_values) {
    // The unknown member is put first, so the reader has to get past it before it reaches a field
    // it needs; the entity id shows that it did.
    EXPECT_EQ(parse_journal_entry(R"({"future":)" + skipped + "," + good.substr(1)).entity_id, -4) << skipped;
  }
  // Where an integer is wanted, the oversized number is named as inf. Where it is skipped, the
  // failure is about the stray character after it instead. In the first row the number fills
  // columns 13 to 17 and the place given is 18, since a number ends only when the next character
  // is seen.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"sequence":1e400})", "invalid type: floating point `inf`, expected u64 at line 1 column 18"},
      {R"({"future":1e400 x})", "syntax error while parsing object - invalid literal; last read: '1e400 x'; "
                                "expected '}' at line 1 column 17"},
      {R"({"future":[1e400,-1e400,` )", "syntax error while parsing value - invalid literal; last read: '-1e400,`' "
                                        "at line 1 column 25"},
  };
  for (const auto& [line, text] : refused) EXPECT_EQ(refusal_of(line), text) << line;

  std::filesystem::create_directories(journal_dir());
  const std::vector<std::pair<std::string, std::string>> states = {
      // A place at a line's start is its column 1.
      {"{\"sequence\": 1,\n", "syntax error while parsing object key - unexpected end of input; expected string "
                               "literal at line 2 column 1"},
      {"[\n-1, \"h\"]", "invalid value: integer `-1`, expected u64 at line 2 column 3"},
  };
  for (const auto& [state, answer] : states) {
    write_file(state_file(), state);
    EXPECT_EQ(failure_of([&] { read_journal_state(journal_dir()); }), answer) << state;
  }
}

TEST_F(JournalFileTest, ReadingStopsWhereEveryReaderStops) {
  // The message and place must match in full, since the table is held against the exact failure
  // text.
  for (const SyntaxErrorCase& c : kSyntaxErrors) {
    EXPECT_EQ(failure_of([&] { parse_journal_entry(std::string(c.text)); }), std::string(c.message) + c.place())
        << c.text;
  }
  // A whole value of the wrong kind, as a line and as the state file.
  std::filesystem::create_directories(journal_dir());
  // The same value goes through both readers, and the refusals differ only in the name of the
  // structure that was expected.
  for (const WholeValuePlace& c : kWholeValuePlaces) {
    EXPECT_EQ(failure_of([&] { parse_journal_entry(std::string(c.text)); }), c.refusal("AuditJournalEntry"))
        << c.text;
    write_file(state_file(), std::string(c.text));
    EXPECT_EQ(failure_of([&] { read_journal_state(journal_dir()); }), c.refusal("AuditJournalStateSnapshot"))
        << c.text;
  }
}

// A byte-order mark is not JSON: before the state file or before a journal
// line it is refused with the reader's text for a stray byte.
TEST_F(JournalFileTest, AByteOrderMarkIsInvalidJson) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string refusal =
      "syntax error while parsing value - invalid literal; last read: '\xEF\xBB\xBF' at line 1 column 1";
  append_journal_entry(journal_dir(), "create", "fund", 1, "Fund created: A", "", "", std::string("k1"));
  const std::string state = read_file(state_file());
  const std::string line = file_lines(journal_file())[0];

  write_file(state_file(), bom + state);
  EXPECT_EQ(failure_of([&] { read_journal_state(journal_dir()); }), refusal);
  // The good state goes back before the journal is damaged, so the problems found below come from
  // the journal line alone.
  write_file(state_file(), state);

  EXPECT_EQ(failure_of([&] { parse_journal_entry(bom + line); }), refusal);
  EXPECT_EQ(parse_journal_entry(line).event_key, "k1");
  write_file(journal_file(), bom + line + "\n");
  const auto check = check_audit_journal(journal_dir());
  // One bad line yields three problems: it does not count as an entry, so the journal's last
  // sequence is 0 while the state says 1, and the state's hash has no entry to match.
  EXPECT_EQ(check.problems, (std::vector<std::string>{
                                "Line 1 is not valid journal JSON: " + refusal,
                                "Journal state sequence is 1, but the last journal entry is 0.",
                                "Journal state last hash does not match the last journal entry hash."}));
}

// Nothing may hide after a NUL byte: the library would take it for the end
// of the text, but a journal line or state that goes on after one is invalid.
TEST_F(JournalFileTest, ANulByteIsInvalidJson) {
  using namespace std::string_literals;
  append_journal_entry(journal_dir(), "create", "fund", 1, "Fund created: A", "", "", std::string("k1"));
  const std::string state = read_file(state_file());
  const std::string line = file_lines(journal_file())[0];
  // The reader's own text for a stray byte after the value, whose quotation
  // of what it read last ends with the NUL.
  const std::string refusal =
      "syntax error while parsing value - invalid literal; last read: '\"k1\"}<U+0000>'; expected end of input at "
      "line 1 column " +
      std::to_string(line.size() + 1);

  // The s suffix matters: a plain literal would end at its first NUL, and the text after it would
  // never reach the reader.
  EXPECT_EQ(failure_of([&] { parse_journal_entry(line + "\0 any text"s); }), refusal);
  EXPECT_EQ(failure_of([&] { parse_journal_entry(line + "\0"s); }), refusal);
  // A NUL inside a value is refused as well. The bracket, the 1 and the comma take columns 1 to 3,
  // so it stands at column 4.
  EXPECT_EQ(failure_of([&] { parse_journal_entry("[1,\0 2]"s); }),
            "syntax error while parsing value - invalid literal; last read: '1,<U+0000>' at line 1 column 4");

  // Read before the state is spoiled, because the expected text quotes the hash and the damaged
  // file can no longer be read.
  const std::string last_hash = read_journal_state(journal_dir()).last_hash;
  write_file(state_file(), state + "\0 {}"s);
  EXPECT_EQ(failure_of([&] { read_journal_state(journal_dir()); }),
            "syntax error while parsing value - invalid literal; last read: '\"" + last_hash +
                "\"<U+000A>}<U+0000>'; expected end of input at line 4 column 2");
  write_file(state_file(), state);

  write_file(journal_file(), line + "\0 any text\n"s);
  EXPECT_EQ(check_audit_journal(journal_dir()).problems,
            (std::vector<std::string>{"Line 1 is not valid journal JSON: " + refusal,
                                      "Journal state sequence is 1, but the last journal entry is 0.",
                                      "Journal state last hash does not match the last journal entry hash."}));
}

TEST_F(JournalFileTest, AFailedStateWriteKeepsTheOldState) {
  append_journal_entry(journal_dir(), "create", "fund", 1, "Fund created: A", "", "", std::nullopt);
  const std::string before = read_file(state_file());
  // A folder in the way of the state file makes the rename fail.
  const auto other = temp_.path() / "other";
  std::filesystem::create_directories(other / "journal-state.json" / "blocker");
  EXPECT_THROW(write_journal_state(other, AuditJournalStateSnapshot{2, "x"}), Failure);
  std::size_t leftovers = 0;
  // Only regular files are counted, because the blocking directory is meant to stay. A temporary
  // file not removed after the failed rename would be counted.
  for (const auto& item : std::filesystem::directory_iterator(other)) leftovers += item.is_regular_file() ? 1 : 0;
  EXPECT_EQ(leftovers, 0u);
  EXPECT_EQ(read_file(state_file()), before);
}

}  // namespace
}  // namespace vestrel::testing

namespace vestrel::testing {
namespace {

TEST_F(JournalFileTest, AFailedWriteLeavesNoPartOfALine) {
  append_journal_entry(journal_dir(), "create", "fund", 1, "Fund created: A", "", "", std::nullopt);
  const std::string journal_before = read_file(journal_file());
  const std::string state_before = read_file(state_file());

  // In a child process whose file size limit lets only part of the next line
  // through, the write fails half-way.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is on a file's size, not on the bytes written, so the journal's present size plus
    // 20 lets just 20 bytes of the next line in. SIGXFSZ is ignored because it would otherwise
    // kill the child; the write then returns an error that the append can handle.
    const rlimit limit{static_cast<rlim_t>(journal_before.size() + 20), static_cast<rlim_t>(journal_before.size() + 20)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      // The line must be longer than the 20 bytes allowed, or the write would succeed and the
      // child would end with 0.
      append_journal_entry(journal_dir(), "create", "fund", 2, "Fund created: B with a long enough summary", "", "",
                           std::nullopt);
    } catch (const Failure&) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended by itself, so death by a signal stops
  // the test here. The child leaves through _exit, which keeps it from running the rest of the
  // tests or the fixture's clean-up a second time.
  ASSERT_TRUE(WIFEXITED(status));
  // The code 3 says that the append reported a Failure.
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // The bytes that got through must have been taken off again, or the next append would continue a
  // broken line. The state must not have moved on either, since it would then name an entry that
  // the journal lacks.
  EXPECT_EQ(read_file(journal_file()), journal_before);
  EXPECT_EQ(read_file(state_file()), state_before);
  EXPECT_TRUE(check_audit_journal(journal_dir()).is_valid());
}

}  // namespace
}  // namespace vestrel::testing
