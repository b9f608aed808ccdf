// The books are their owner's alone: every folder and file the program
// creates for them, the temporary ones included, is 0700 or 0600 whatever
// the umask, while a document the user saves follows the umask; and on a file
// system without modes nothing fails for it. A probe program lives one life
// of the program (set-up, a logo, both backups, an export, both restores, a
// restart) under the fault shim, which notes every file and folder created,
// with its mode right after its creation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "support/program.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

struct Created {
  bool folder = false;
  mode_t mode = 0;
  std::string path;  // relative to the probe's root
};

struct Life {
  std::map<std::string, bool> answers;  // label -> ok
  std::vector<Created> created;
  std::string output;
};

// One life of the program in `root` under `mask`, with the shim's settings
// `environment` added.
Life live(const fs::path& root, const std::string& mask, std::vector<std::string> environment = {}) {
  const fs::path log = root.parent_path() / (root.filename().string() + ".created");
  environment.push_back("LD_PRELOAD=" + std::string(VESTREL_FAULT_SHIM_PATH));
  environment.push_back("VESTREL_FAULT_LOG=" + log.string());
  const ProgramRun probe = run_program({VESTREL_MODES_PROBE_PATH, mask, root.string()}, {}, environment);
  Life life;
  for (const std::string& line : probe.lines) {
    // "<label> ok <json>" or "<label> err <json>"
    const std::size_t space = line.find(' ');
    life.answers[line.substr(0, space)] = space != std::string::npos && line.compare(space, 4, " ok ") == 0;
    life.output += line + "\n";
  }
  life.output += probe.standard_error;
  std::ifstream in(log);
  for (std::string kind, mode, path; in >> kind >> mode && std::getline(in >> std::ws, path);) {
    const std::string prefix = root.string() + "/";
    if (path.rfind(prefix, 0) != 0) continue;  // SQLite's and the system's own temporary files
    life.created.push_back(Created{kind == "folder", static_cast<mode_t>(std::stoul(mode, nullptr, 8)),
                                   path.substr(prefix.size())});
  }
  return life;
}

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

const std::vector<std::string> kLabels = {"terms",  "church",        "logo",              "backup-local", "backup-encrypted",
                                          "export", "restore-local", "restore-encrypted", "fund"};

void expect_every_answer_ok(const Life& life, const std::string& what) {
  for (const std::string& label : kLabels) {
    EXPECT_TRUE(life.answers.count(label) && life.answers.at(label)) << what << ": " << label << "\n" << life.output;
  }
}

TEST(PrivateBooks, EveryPathOfTheBooksIsTheOwnersAloneAndAnExportFollowsTheUmask) {
  const struct {
    const char* mask;
    mode_t document;
  } cases[] = {{"022", 0644}, {"002", 0664}};
  // Paths the life must have created, so that the modes below cover them:
  // the data folder and its missing parent, the database, the journal's
  // temporary state file, the logo's partial copy, the two backups' own
  // files, both restores' staging and safety folders and the staged files,
  // and the export's temporary file.
  const std::vector<std::string> expected_paths = {
      "data",
      "data/org.vestrel.desktop",
      "data/org.vestrel.desktop/quenlow.sqlite3",
      R"(data/org\.vestrel\.desktop/\.audit-journal/\.journal-state-.*\.tmp)",
      R"(data/org\.vestrel\.desktop/logos/\.church-logo-[0-9]+\.png-[0-9a-f]{16}\.partial)",
      R"(backups/vestrel-backup-[0-9]+/\.part-[0-9a-f]{8})",
      R"(backups/vestrel-backup-[0-9]+/README\.txt)",
      R"(backups/vestrel-backup-[0-9]+/logos/church-logo-[0-9]+\.png)",
      R"(data/org\.vestrel\.desktop/\.snap-[0-9a-f]{8})",
      R"(backups/\.vestrel-encrypted-backup-.*\.partial)",
      R"(data/org\.vestrel\.desktop/\.rs-[0-9a-f]{8}/db)",
      R"(data/org\.vestrel\.desktop/\.\.restore-in-progress\.json-[0-9a-f]{16}\.partial)",
      R"(data/org\.vestrel\.desktop/\.rs-[0-9a-f]{8}/\.entries\.spool)",
      R"(data/org\.vestrel\.desktop/\.rs-[0-9a-f]{8}/logos/church-logo-[0-9]+\.png)",
      R"(data/org\.vestrel\.desktop/restore-safety-local-[^/]*)",
      R"(data/org\.vestrel\.desktop/restore-safety-encrypted-[^/]*)",
      R"(documents/\.export\.csv-[0-9a-f]{16}\.partial)",
  };
  for (const auto& c : cases) {
    TempDir scratch;
    const fs::path root = scratch / "root";
    const Life life = live(root, c.mask);
    expect_every_answer_ok(life, c.mask);

    const auto expected_mode = [&](const std::string& relative, bool folder) -> mode_t {
      if (relative.rfind("documents/", 0) == 0) return c.document;
      return folder ? 0700 : 0600;
    };
    for (const Created& made : life.created) {
      EXPECT_EQ(made.mode, expected_mode(made.path, made.folder))
          << "umask " << c.mask << ": created " << (made.folder ? "folder " : "file ") << made.path;
    }
    for (const std::string& pattern : expected_paths) {
      const std::regex wanted(pattern);
      EXPECT_TRUE(std::any_of(life.created.begin(), life.created.end(),
                              [&](const Created& made) { return std::regex_match(made.path, wanted); }))
          << "umask " << c.mask << ": nothing created like " << pattern;
    }

    // What stays, renamed into place or not.
    std::size_t seen = 0;
    for (const fs::path& top : {root / "data", root / "backups"}) {
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const bool folder = entry.is_directory();
        EXPECT_EQ(mode_of(entry.path()), folder ? 0700 : 0600)
            << "umask " << c.mask << ": " << fs::relative(entry.path(), root).string();
        ++seen;
      }
    }
    EXPECT_GT(seen, 20u);
    EXPECT_EQ(mode_of(root / "data"), 0700) << c.mask;
    EXPECT_EQ(mode_of(root / "documents" / "export.csv"), c.document) << c.mask;
  }
}

// A FAT memory stick gives what is made there a mode of its own and refuses
// to change one; mounted for everyone, it shows one owner for every file,
// not this account (so does an NTFS or SMB drive, or a bindfs view). The
// shim makes every file system so for the whole life: a folder the program
// has just made is its own, whoever it shows as its owner.
TEST(PrivateBooks, AFileSystemWithoutModesFailsNothing) {
  TempDir scratch;
  const std::string another_owner = std::to_string(::geteuid() + 1);
  const Life life = live(scratch / "root", "022", {"VESTREL_FAULT_FAT=1", "VESTREL_FAULT_OWNER=" + another_owner});
  expect_every_answer_ok(life, "without modes");
  EXPECT_TRUE(std::any_of(life.created.begin(), life.created.end(),
                          [](const Created& made) { return !made.folder && made.mode == 0644; }))
      << life.output;
}

}  // namespace
}  // namespace vestrel::testing
