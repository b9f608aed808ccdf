// The frame's own commands: saving a text file, printing, quitting.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <span>
#include <sstream>

#include "app/frame.h"
#include "app_fixture.h"
#include "support/second_mount.h"

namespace vestrel::testing {
namespace {

using nlohmann::json;

// Checks the commands that save a text file, print the window and quit, each sent through the
// fixture's call or call_raw. The save tests go through one helper that adds the path, contents
// and current session token, then compare three things: the answer, the bytes and names left on
// disk, and the rows in audit_logs. Most set up files or links first, so that a refused or failed
// save can be shown to have changed nothing. Printing and quitting are checked on the fixture's
// host, which records what it was asked. The last test covers the white space trimming by itself.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Replaces whatever the file held. The stream is a temporary, destroyed at the end of the
// statement, so the bytes are flushed and the file closed before a caller goes on to save over it
// or link to it.
void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// Sorted because a directory iterator gives no fixed order. Hidden names are listed too, so a
// temporary file left behind by a save would show up in the comparisons.
std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Saves into an exports folder that stands beside the data folder, both under the fixture's
// temporary folder. The token is read at each save, so a test that assigns a new one changes who
// saves from then on.
class SaveTextFileTest : public AppTest {
 protected:
  // The exports path is declared further down, but member initializers run before the
  // constructor's body, so it is set by the time the folder is made.
  SaveTextFileTest() { std::filesystem::create_directory(exports); }
  // The extra keys come in by value and the three fixed keys are set last, so path, contents and
  // sessionToken win over the same keys in extra.
  app::Answer save(const std::string& path, const std::string& contents, json extra = json::object()) {
    extra["path"] = path;
    extra["contents"] = contents;
    extra["sessionToken"] = token;
    return call("save_text_file", extra);
  }
  // Each path is refused as inside the data folder, and an audited export
  // onto it records nothing; a failure names the path.
  void expect_inside(std::span<const std::filesystem::path> paths) {
    for (const auto& path : paths) {
      // The audit texts here are ones an ordinary export may record, so the refusal can only come
      // from the path.
      EXPECT_EQ(failure_text(save(path.string(), "date,amount\n", {{"auditAction", "export"},
                                                                    {"auditEntityType", "audit_log"},
                                                                    {"auditSummary", "Audit log exported"}})),
                "Choose a folder outside the application data folder.")
          << path;
    }
    // Counts the whole table, not just the rows of these saves, so a test must call this before it
    // records any audit row of its own.
    EXPECT_EQ(state->db.lock()->query_one("SELECT COUNT(*) FROM audit_logs",
                                          [](const Statement& row) { return row.integer(0); }),
              0);
  }
  const std::filesystem::path exports = folder.path() / "exports";
};

TEST_F(SaveTextFileTest, WritesExactlyTheBytesOfTheContents) {
  const auto target = exports / "report.csv";
  // The literal is split after \xad because a hex escape takes in every hex digit that follows,
  // and the e of "ezmo" is one. The samples are saved over each other in this order: "x" and then
  // the empty text follow longer contents, so a save that did not cut the old file short would
  // leave a tail.
  const std::vector<std::string> samples = {"Fecha,Monto\r\nD\xc3\xad" "ezmo,\"1,250.00\"\n", "x", "", "no line end",
                                            std::string(200000, 'z')};
  for (const std::string& contents : samples) {
    const app::Answer answer = save(target.string(), contents);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(read_file(target), contents);
  }
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(folder_entries(exports), std::vector<std::string>{"report.csv"});
}

TEST_F(SaveTextFileTest, ReplacingAFileKeepsItsPermissions) {
  const auto target = exports / "kept.csv";
  write_file(target, "old contents that are longer than the new ones");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(save(target.string(), "new").ok);
  EXPECT_EQ(read_file(target), "new");
  struct stat info{};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the permission bits. The mode 0640
  // differs from the 0644 a new file usually gets, so a replacement that forgot to carry the mode
  // over would be seen.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(SaveTextFileTest, ALinkKeepsPointingAtTheFileItNames) {
  const auto real = exports / "real.csv";
  const auto link = exports / "link.csv";
  write_file(real, "old");
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(save(link.string(), "new").ok);
  // Moving a finished file onto the link's own name would leave a regular file here and "old" in
  // real.csv; the two checks together rule that out.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(real), "new");
}

TEST_F(SaveTextFileTest, ADeviceIsWrittenToNotReplaced) {
  ASSERT_TRUE(save("/dev/null", "discarded").ok);
  // Run as root, a save that renamed a new file into place would turn the device into a regular
  // file for the whole system.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(SaveTextFileTest, ABlankPathIsRefusedAndNothingIsWritten) {
  // The last sample is an ideographic space, a plain space and a no-break space in UTF-8, so blank
  // is judged by Unicode white space and not just ASCII.
  for (const char* path : {"", "   ", "\t\n", "\xe3\x80\x80 \xc2\xa0"}) {
    EXPECT_EQ(failure_text(save(path, "data")), "No file path selected.");
  }
  EXPECT_TRUE(folder_entries(exports).empty());
}

TEST_F(SaveTextFileTest, AMissingFolderFailsWithTheSystemText) {
  const auto target = exports / "missing" / "report.csv";
  EXPECT_EQ(failure_text(save(target.string(), "data")), io_error_text(ENOENT));
  // The save must not make the missing folder on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
}

TEST_F(SaveTextFileTest, AFolderInPlaceOfTheFileIsRefused) {
  std::filesystem::create_directory(exports / "taken");
  EXPECT_EQ(failure_text(save((exports / "taken").string(), "data")), io_error_text(EISDIR));
  EXPECT_EQ(folder_entries(exports), std::vector<std::string>{"taken"});
}

// The system refuses to let the file grow past a limit: the write fails part
// way, as on a full disk.
class FileSizeLimit {
 public:
  // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG instead, so the handler is set before the limit. Both hold
  // for the whole process, not just for the save.
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    // Only the soft limit is lowered. The hard limit stays as it was, because an unprivileged
    // process could not raise it again in the destructor.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Undone in reverse: the limit is lifted before the signal gets its old handler back, so no
  // write can meet the limit while the signal would end the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  sighandler_t previous_handler_;
};

TEST_F(SaveTextFileTest, AWriteThatFailsPartWayKeepsTheOldFile) {
  const auto target = exports / "ledger.csv";
  const std::string old_contents = "date,amount\n2026-01-04,100\n";
  write_file(target, old_contents);
  std::string failure;
  {
    // 100000 bytes against a limit of 4096 fail after the first part is written. The block ends
    // the limit before the checks below, and the destructor also runs if the assertion inside
    // leaves the test early.
    FileSizeLimit limit(4096);
    const app::Answer answer = save(target.string(), std::string(100000, 'x'));
    ASSERT_FALSE(answer.ok);
    failure = failure_text(answer);
  }
  EXPECT_EQ(failure, io_error_text(EFBIG));
  EXPECT_EQ(read_file(target), old_contents);
  // The partly written file must be gone as well, not just kept away from the target's name.
  EXPECT_EQ(folder_entries(exports), std::vector<std::string>{"ledger.csv"});
}

TEST_F(SaveTextFileTest, AuditKeysMayBeAbsentOrNull) {
  const auto target = (exports / "a.csv").string();
  EXPECT_TRUE(save(target, "1", {{"auditAction", nullptr},
                                 {"auditEntityType", nullptr},
                                 {"auditEntityId", nullptr},
                                 {"auditSummary", nullptr}})
                  .ok);
  // An entity id with no action, type or summary asks for no audit row, so it is accepted and the
  // file is saved.
  EXPECT_TRUE(save(target, "2", {{"auditEntityId", 12}}).ok);
  // The summary is blank once trimmed, which counts as absent, so no row is asked for. With a real
  // summary the type "report" would be refused, as the table of refused cases further down shows.
  EXPECT_TRUE(save(target, "3", {{"auditAction", " export "}, {"auditEntityType", "report"}, {"auditSummary", " "}})
                  .ok);
  EXPECT_EQ(read_file(target), "3");
}

TEST_F(SaveTextFileTest, AnAuditedSaveRecordsTheTrimmedTextsAfterTheFile) {
  const auto target = (exports / "audited.csv").string();
  ASSERT_TRUE(save(target, "1", {{"auditAction", " export "},
                                 {"auditEntityType", "\tconference_report "},
                                 {"auditSummary", " CSV export\n"}})
                  .ok);
  ASSERT_TRUE(save(target, "2", {{"auditAction", "export"},
                                 {"auditEntityType", "monthly_board_report"},
                                 {"auditEntityId", 12},
                                 {"auditSummary", "Board report exported"}})
                  .ok);
  EXPECT_EQ(read_file(target), "2");
  auto connection = state->db.lock();
  const auto rows = connection->query(
      "SELECT action, entity_type, entity_id, summary, before_json, after_json FROM audit_logs ORDER BY id",
      [](const Statement& row) {
        // Joins the columns so that one comparison covers a row. The first save gave no entity id,
        // which reads back as 0, and neither save stores a before or after text, so both rows end
        // in two empty columns: "export|conference_report|0|CSV export||".
        return row.text(0) + "|" + row.text(1) + "|" + std::to_string(row.integer(2)) + "|" + row.text(3) + "|" +
               row.text(4) + "|" + row.text(5);
      });
  EXPECT_EQ(rows, (std::vector<std::string>{"export|conference_report|0|CSV export||",
                                            "export|monthly_board_report|12|Board report exported||"}));
}

TEST_F(SaveTextFileTest, OnlyAnExportOfTheScreensCanBeRecordedAndAnythingElseWritesNothing) {
  const auto target = exports / "forged.csv";
  // One Viewer session serves both halves of the test: its made-up rows are refused, and its real
  // exports are recorded.
  token = open_session(state->sessions, "vic", "Viewer");
  // Every case gives all three texts, so each asks for an audit row. Trimming does not rescue
  // them: " Export" becomes "Export", which still differs in case, and a zero-width space is not
  // white space, so it stays.
  const struct {
    const char* action;
    const char* entity_type;
    const char* summary;
  } refused[] = {
      {"void", "donation", "Donation voided: made up"},
      {"create", "donation", "Donation voided: made up"},
      {" Export", "donation", "Donation voided: made up"},
      {"exported", "donation", "Donation voided: made up"},
      {"export\u200b", "donation", "Donation voided: made up"},
      // An export, but of something no screen records.
      {"export", "donation", "Voided donation 1: duplicate entry"},
      {"export", "report", "CSV export"},
      {"export", "Audit_log", "Audit log exported"},
      {"export", "audit_log\u200b", "Audit log exported"},
      // A summary of more than one line could carry a made-up row.
      {"export", "audit_log", "Audit log exported\n2026-01-04,void,donation,1,made up"},
      {"export", "conference_report", "Conference report\rexported"},
      {"export", "monthly_board_report", "Board report\r\nexported"},
  };
  for (const auto& c : refused) {
    const app::Answer answer = save(target.string(), "x", {{"auditAction", c.action},
                                                          {"auditEntityType", c.entity_type},
                                                          {"auditEntityId", 1},
                                                          {"auditSummary", c.summary}});
    EXPECT_EQ(failure_text(answer), "Only an export can be recorded with a saved file.")
        << c.action << " " << c.entity_type << " " << c.summary;
  }
  // The audit texts are judged before the file is written; otherwise a refused save would still
  // leave its contents behind.
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(state->db.lock()->query_one("SELECT COUNT(*) FROM audit_logs",
                                        [](const Statement& row) { return row.integer(0); }),
            0);
  // Each of the screens' exports, and a save that asks for no audit row, go
  // through as before.
  for (const char* entity_type : {"audit_log", "conference_report", "monthly_board_report"}) {
    EXPECT_TRUE(save(target.string(), "1", {{"auditAction", "\texport "}, {"auditEntityType", entity_type},
                                            {"auditSummary", "CSV export"}})
                    .ok)
        << entity_type;
  }
  // A forbidden action passes here because the summary is blank, and a type that no screen records
  // passes on the next line because the summary is missing. Without all three texts there is no
  // row to judge.
  EXPECT_TRUE(save(target.string(), "2", {{"auditAction", "void"}, {"auditSummary", " "}}).ok);
  EXPECT_TRUE(save(target.string(), "3", {{"auditAction", "export"}, {"auditEntityType", "donation"}}).ok);
  EXPECT_EQ(read_file(target), "3");
  // Three rows for the three screen types; the last two saves changed the file but added none.
  EXPECT_EQ(state->db.lock()->query_one("SELECT COUNT(*) FROM audit_logs",
                                        [](const Statement& row) { return row.integer(0); }),
            3);
}

TEST_F(SaveTextFileTest, NothingIsSavedInsideTheDataFolder) {
  token = open_session(state->sessions, "vic", "Viewer");
  const std::filesystem::path data = host.app_data_dir();
  const auto database = data / "quenlow.sqlite3";
  const auto logo = data / "logos" / "church-logo-1.png";
  // Taken before the links are made and the saves tried, to compare with the books afterwards.
  const std::string books = read_file(database);
  std::filesystem::create_directory(data / "logos");
  write_file(logo, "PNG");
  std::filesystem::create_symlink(database, exports / "books-link.csv");
  std::filesystem::create_directory_symlink(data / "logos", exports / "logos-link");
  // A hard link is the books' file itself, under a name outside.
  std::filesystem::create_hard_link(database, exports / "books-hard-link.csv");
  std::filesystem::create_hard_link(logo, exports / "logo-hard-link.png");
  // Covers files that exist, names that do not exist yet, a path that climbs out of exports with
  // "..", and both kinds of link. For a new name such as logos-link/new.csv there is no file to
  // look at, so the folder it would go in has to decide.
  const std::filesystem::path inside[] = {
      database,
      data,
      data / "export.csv",
      data / ".audit-journal" / "audit-journal.jsonl",
      exports / ".." / "data" / "logos" / "new.csv",
      exports / "books-link.csv",  // links are followed to where they lead
      exports / "logos-link" / "new.csv",
      exports / "books-hard-link.csv",
      exports / "logo-hard-link.png",
  };
  expect_inside(inside);
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not the bytes of
  // two databases.
  EXPECT_TRUE(read_file(database) == books) << "the books changed";
  EXPECT_EQ(read_file(exports / "logo-hard-link.png"), "PNG");
  // Equal bytes alone would not show that the link survived; this checks that both names still
  // lead to the same file.
  EXPECT_TRUE(std::filesystem::equivalent(logo, exports / "logo-hard-link.png"));
  EXPECT_FALSE(std::filesystem::exists(data / "export.csv"));
  EXPECT_FALSE(std::filesystem::exists(data / "logos" / "new.csv"));
  // A folder beside the data folder whose name merely starts the same is outside.
  const std::filesystem::path beside = data.string() + "-exports";
  std::filesystem::create_directory(beside);
  EXPECT_TRUE(save((beside / "report.csv").string(), "x").ok);
  EXPECT_EQ(read_file(beside / "report.csv"), "x");
}

// The database, the journal file and the logos folder may be links the user
// put in the data folder, to files and a folder elsewhere: the program
// reaches its own files through them, so what they lead to is inside, by
// either name.
TEST_F(SaveTextFileTest, TheBooksFilesALinkInTheDataFolderLeadsToAreInside) {
  token = open_session(state->sessions, "vic", "Viewer");
  const std::filesystem::path data = host.app_data_dir();
  const std::filesystem::path far = folder.path() / "far";
  std::filesystem::create_directories(far / "logos");
  // The open books keep the file they opened, whatever its name.
  std::filesystem::rename(data / "quenlow.sqlite3", far / "books.sqlite3");
  std::filesystem::create_symlink(far / "books.sqlite3", data / "quenlow.sqlite3");
  write_file(far / "journal.jsonl", "JOURNAL\n");
  write_file(far / "logos" / "church-logo-1.png", "PNG");
  // A symbolic link cannot be made over an existing name, so the journal file, and below it the
  // logos folder, are removed first. Neither removal fails if there was nothing there.
  std::filesystem::remove(data / ".audit-journal" / "audit-journal.jsonl");
  std::filesystem::create_symlink(far / "journal.jsonl", data / ".audit-journal" / "audit-journal.jsonl");
  std::filesystem::remove_all(data / "logos");
  std::filesystem::create_directory_symlink(far / "logos", data / "logos");
  // Both pictures are taken after the last link is made, so any difference at the end comes from
  // the refused saves.
  const std::map<std::string, std::string> data_before = folder_state(data);
  const std::map<std::string, std::string> far_before = folder_state(far);
  const std::filesystem::path inside[] = {
      far / "books.sqlite3",
      data / ".audit-journal" / "audit-journal.jsonl",
      far / "journal.jsonl",
      data / "logos" / "church-logo-1.png",
      far / "logos" / "church-logo-1.png",
      far / "logos" / "new.csv",
  };
  expect_inside(inside);
  EXPECT_EQ(folder_state(data), data_before);
  EXPECT_EQ(folder_state(far), far_before);
}

// A second mount of the data folder has a path of its own; what the file
// and its folder are, by device and inode, puts them inside.
TEST_F(SaveTextFileTest, NothingIsSavedInsideASecondMountOfTheDataFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount a folder again";
  token = open_session(state->sessions, "vic", "Viewer");
  const std::filesystem::path data = host.app_data_dir();
  const std::string books = read_file(data / "quenlow.sqlite3");
  const std::filesystem::path second = folder.path() / "second";
  const SecondMount mount(data, second);
  // Without the mount, these paths would lie in an ordinary folder outside the data folder, and
  // the checks below would mean nothing.
  ASSERT_TRUE(mount.mounted());
  // The first file exists and can be recognised by itself; the second does not, so only its folder
  // can tell that it is inside.
  for (const auto& path : {second / "quenlow.sqlite3", second / "export.csv"}) {
    EXPECT_EQ(failure_text(save(path.string(), "Date,Amount\n")), "Choose a folder outside the application data folder.")
        << path;
  }
  EXPECT_EQ(read_file(data / "quenlow.sqlite3"), books);
  EXPECT_FALSE(std::filesystem::exists(data / "export.csv"));
}

TEST_F(SaveTextFileTest, APathWithANulByteIsRefusedAndNothingIsWritten) {
  // The byte is added as a one-character string because appending the literal "\0" would add
  // nothing. System calls read a path up to its first NUL, so without the refusal the save would
  // land in report.csv and drop the ".txt" unnoticed.
  const std::string path = (exports / "report.csv").string() + std::string(1, '\0') + ".txt";
  EXPECT_EQ(failure_text(save(path, "data")), "Invalid argument (os error 22)");
  EXPECT_TRUE(folder_entries(exports).empty());
}

TEST_F(SaveTextFileTest, TheSessionIsCheckedBeforeThePath) {
  // Either path would fail by itself with a different text, one as blank and one for its missing
  // folder, so seeing the session's text shows which check comes first.
  for (const char* path : {"   ", "/never/written.csv"}) {
    const app::Answer answer =
        call("save_text_file", {{"path", path}, {"contents", "x"}, {"sessionToken", "not-a-session"}});
    EXPECT_EQ(failure_text(answer), "Session expired. Please sign in again.") << path;
  }
}

TEST_F(SaveTextFileTest, MalformedAuditKeysAreArgumentErrors) {
  const std::string prefix = "invalid args `auditEntityId` for command `save_text_file`: ";
  // The values are JSON as written. 9223372036854775808 is one more than the largest signed 64-bit
  // integer; 12.0 is refused although it is whole, and -0 is read as a floating point number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12.5", "invalid type: floating point `12.5`, expected i64"},
      {"true", "invalid type: boolean `true`, expected i64"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"-0", "invalid type: floating point `-0.0`, expected i64"},
      {"12.0", "invalid type: floating point `12.0`, expected i64"},
      {"\"12\"", "invalid type: string \"12\", expected i64"},
      {"[]", "invalid type: sequence, expected i64"},
  };
  const auto target = exports / "never.csv";
  for (const auto& [value, reason] : cases) {
    // Built as text so that the value reaches the parser exactly as spelled. The path is put in
    // without escaping, so it must hold no quote or backslash.
    const std::string arguments = R"({"path":")" + target.string() +
                                  R"(","contents":"x","sessionToken":")" + token + R"(","auditEntityId":)" + value + "}";
    EXPECT_EQ(failure_text(call_raw("save_text_file", arguments)), prefix + reason) << value;
  }
  EXPECT_EQ(failure_text(save(target.string(), "x", {{"auditAction", 5}})),
            "invalid args `auditAction` for command `save_text_file`: invalid type: integer `5`, expected a string");
  EXPECT_FALSE(std::filesystem::exists(target));
  // The extremes of the signed range are fine.
  for (const char* value : {"9223372036854775807", "-9223372036854775808"}) {
    // With no action, type or summary given, these calls test only that the id can be read.
    const std::string arguments = R"({"path":")" + target.string() +
                                  R"(","contents":"x","sessionToken":")" + token + R"(","auditEntityId":)" + value + "}";
    EXPECT_TRUE(call_raw("save_text_file", arguments).ok) << value;
  }
}

TEST_F(AppTest, PrintCurrentWindowAsksTheWindowAndPassesItsFailureOn) {
  EXPECT_EQ(call_raw("print_current_window", "{}").json, "null");
  EXPECT_EQ(host.prints, 1);
  // Set only after the successful print has been counted. The host's words must come back as the
  // answer's failure, unchanged.
  host.print_failure = "the web view is gone";
  EXPECT_EQ(failure_text(call_raw("print_current_window", "{}")), "the web view is gone");
}

TEST_F(AppTest, QuitAppAsksForExitWithStatusZero) {
  const app::Answer answer = call_raw("quit_app", "{}");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  // The command asks the host to exit and still answers, which is why the test can go on; exactly
  // one request, with status 0, is expected.
  EXPECT_EQ(host.exit_codes, std::vector<int>{0});
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(app::trim_white_space(" \t a b \n"), "a b");
  EXPECT_EQ(app::trim_white_space("\xe2\x80\x83x\xe3\x80\x80"), "x");  // em space, ideographic space
  // Next line (U+0085) and no-break space (U+00A0) both count as white space, so nothing is left.
  EXPECT_EQ(app::trim_white_space("\xc2\x85\xc2\xa0"), "");
  EXPECT_EQ(app::trim_white_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // zero-width space is not white space
  // An accented letter of two bytes comes back whole.
  EXPECT_EQ(app::trim_white_space("\xc3\xa9"), "\xc3\xa9");
}

}  // namespace
}  // namespace vestrel::testing
