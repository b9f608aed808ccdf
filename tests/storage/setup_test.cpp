/*
 * Runs the program's driver on prepared data folders and judges it from outside, by exit status,
 * answer lines, standard error and what is left on disk. The start-up tests differ in what they
 * put in the folder first: nothing, something of the wrong kind, or folders with modes of their
 * own. The list given to a run holds its command lines; an empty list leaves start-up alone to be
 * seen. Another test sends unknown commands and compares their answers.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "app/app.h"
#include "storage/storage.h"
#include "support/program.h"

namespace vestrel {
namespace {

TEST(Setup, FirstRunCreatesTheDatabaseAndJournalFolderButNoLogos) {
  testing::TempDir dir;
  // Neither of the two levels exists yet, so start-up has to create the parent as well.
  const auto data = dir / "data" / "org.vestrel.desktop";
  const auto run = testing::run_driver(data, {});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "quenlow.sqlite3"));
  EXPECT_TRUE(std::filesystem::is_directory(data / ".audit-journal"));
  EXPECT_FALSE(std::filesystem::exists(data / "logos"));

  // The second start finds the finished books, and an unchanged size shows that it did not make
  // the file grow.
  const auto size = std::filesystem::file_size(data / "quenlow.sqlite3");
  const auto again = testing::run_driver(data, {});
  ASSERT_EQ(again.exit_status, 0) << again.standard_error;
  EXPECT_EQ(std::filesystem::file_size(data / "quenlow.sqlite3"), size);
  EXPECT_FALSE(std::filesystem::exists(data / "logos"));
}

TEST(Setup, ADatabaseThatCannotBeOpenedEndsStartUp) {
  testing::TempDir dir;
  // Makes a folder at the very name of the database file.
  std::filesystem::create_directories(dir / "quenlow.sqlite3");
  // A command is sent so that the empty answer list below means something: start-up ended before
  // any line was answered.
  const auto run = testing::run_driver(dir.path(), {"is_configured"});
  EXPECT_EQ(run.exit_status, app::kStartUpFailedExitStatus);
  EXPECT_TRUE(run.lines.empty());
  // The sentence names the books and what stands there (the rest, what to
  // do, tests/app/start_up_test.cpp holds): the engine is never asked.
  EXPECT_EQ(run.standard_error.rfind(std::string(app::kSetupFailurePrefix) + "Vestrel cannot use the books " +
                                         (dir / "quenlow.sqlite3").string() + ": it is a folder, not a file. ",
                                     0),
            0u)
      << run.standard_error;
}

TEST(Setup, ADataFolderThatCannotBeCreatedEndsStartUp) {
  testing::TempDir dir;
  // The unnamed stream closes at the end of the statement, so the file is on disk before the run.
  // A path below a regular file cannot be created, which the system reports as ENOTDIR.
  std::ofstream(dir / "taken") << "x";
  const auto run = testing::run_driver(dir / "taken" / "data", {});
  EXPECT_EQ(run.exit_status, app::kStartUpFailedExitStatus);
  // The sentence names the folder and the call's own text (the rest, what
  // to do, tests/app/start_up_test.cpp holds).
  EXPECT_EQ(run.standard_error.rfind(std::string(app::kSetupFailurePrefix) + "Vestrel cannot use the data folder " +
                                         (dir / "taken" / "data").string() + ": " + io_error_text(ENOTDIR) + ". ",
                                     0),
            0u)
      << run.standard_error;
}

TEST(Setup, AFileStandingWhereAFolderBelongsEndsStartUpWithFileExists) {
  testing::TempDir dir;
  std::ofstream(dir / "data") << "x";
  std::filesystem::create_directories(dir / "other");
  std::ofstream(dir / "other" / ".audit-journal") << "x";
  // Pairs the data folder of a run with the words its sentence must use. In the first case the
  // file stands in place of the data folder itself, in the second in place of the journal folder
  // inside a good one. The file has the wanted name here, not that of a parent, hence EEXIST and
  // not ENOTDIR.
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {dir / "data", "the data folder " + (dir / "data").string()},
      {dir / "other", "the folder " + (dir / "other" / ".audit-journal").string()}};
  for (const auto& [data, folder] : cases) {
    const auto run = testing::run_driver(data, {"is_configured"});
    EXPECT_EQ(run.exit_status, app::kStartUpFailedExitStatus) << data;
    EXPECT_TRUE(run.lines.empty()) << data;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with"; text after this sentence is allowed.
    EXPECT_EQ(run.standard_error.rfind(
                  std::string(app::kSetupFailurePrefix) + "Vestrel cannot use " + folder + ": " + io_error_text(EEXIST) +
                      ". A file stands at its name: move that file away.",
                  0),
              0u)
        << run.standard_error;
  }
}

// A data folder, and a journal folder in it, that the user has made keep
// their modes; what the program adds is private.
TEST(Setup, FoldersThatAreThereKeepTheirModes) {
  testing::TempDir dir;
  const auto data = dir / "data";
  std::filesystem::create_directories(data / ".audit-journal");
  for (const auto& folder : {data, data / ".audit-journal"}) {
    // Set explicitly, because the mode a new folder gets depends on the umask. 0750 lets the group
    // in, so a start that made the folders private would show.
    std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0750));
  }
  const auto run = testing::run_driver(data, {});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  // `permissions()` carries no file type bits, so the value compares directly with an octal mode.
  const auto mode = [](const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions());
  };
  EXPECT_EQ(mode(data), 0750u);
  EXPECT_EQ(mode(data / ".audit-journal"), 0750u);
  // The database did not exist before the run, so its mode is the program's own choice: read and
  // write for the owner alone.
  EXPECT_EQ(mode(data / "quenlow.sqlite3"), 0600u);
}

TEST(Driver, EachLineGetsOneAnswerLine) {
  testing::TempDir dir;
  // Three ways to miss a command: an unknown name, a name with a capital letter, and a name
  // followed by arguments. The last answer names "login_" without the "{}", so the name ends at
  // the space.
  const auto run = testing::run_driver(dir.path(), {"no_such_command", "Login", "login_ {}"});
  // An unknown command is a failed answer, not a failed run: the driver goes on to the next line
  // and still ends with 0.
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{testing::failure_line(app::command_not_found_text("no_such_command")),
                                                 testing::failure_line(app::command_not_found_text("Login")),
                                                 testing::failure_line(app::command_not_found_text("login_"))}));
}

}  // namespace
}  // namespace vestrel
