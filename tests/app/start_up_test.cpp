// Start-up: one copy of the program per data folder, a start that needs no
// thread of its own, and a start that cannot use its folder or books names
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "audit/audit.h"
#include "support/program.h"
#include "support/second_mount.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

void add_donor(LiveDriver& driver, const std::string& token, const std::string& name) {
  driver.ok("create_donor", with_token(donor_input(name), token));
}

bool journal_is_valid(LiveDriver& driver, const std::string& token) {
  return driver.ok("verify_audit_journal_integrity", {{"sessionToken", token}})["isValid"] == true;
}

TEST(OneCopyPerDataFolder, ASecondCopyIsRefusedAndTouchesNothing) {
  TempDir dir;
  const fs::path data = dir / "data";
  LiveDriver first(data);
  const std::string token = set_up_church(first);
  add_donor(first, token, "Alice");

  // What a second copy must leave alone: the books, the journal, and a
  // restore of the first copy's still being staged, which a second start-up
  // would otherwise clear away as left over.
  fs::create_directories(data / ".restore-staging-encrypted-1767225600-0b1c2d3e-4f50-4617-8899-aabbccddeeff");
  std::ofstream(data / ".restore-staging-encrypted-1767225600-0b1c2d3e-4f50-4617-8899-aabbccddeeff" /
                "quenlow.sqlite3")
      << "staged";
  const auto before = folder_state(data);

  const ProgramRun second = run_driver(data, {"is_configured", "list_donors {\"sessionToken\":\"x\"}"});
  EXPECT_EQ(second.exit_status, app::kAlreadyOpenExitStatus);
  EXPECT_TRUE(second.lines.empty());
  EXPECT_EQ(second.standard_error, std::string(app::kAlreadyOpenText) + "\n");
  EXPECT_EQ(folder_state(data), before);

  // The first copy goes on as before, its journal whole.
  add_donor(first, token, "Bob");
  EXPECT_EQ(first.ok("list_donors", {{"sessionToken", token}}).size(), 2u);
  EXPECT_TRUE(journal_is_valid(first, token));
  EXPECT_EQ(first.finish(), 0);
}

TEST(OneCopyPerDataFolder, AKilledCopyLeavesTheFolderFree) {
  TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data / ".restore-staging-local-1-0b1c2d3e-4f50-4617-8899-aabbccddeeff");
  {
    LiveDriver first(data);
    const std::string token = set_up_church(first);
    add_donor(first, token, "Alice");
    first.kill();
  }
  LiveDriver next(data);
  const std::string token = next.ok("login", kLogin)["sessionToken"];
  EXPECT_EQ(next.ok("list_donors", {{"sessionToken", token}}).size(), 1u);
  EXPECT_TRUE(journal_is_valid(next, token));
  // Free again, the folder's leftovers are cleared as at any start.
  EXPECT_FALSE(fs::exists(data / ".restore-staging-local-1-0b1c2d3e-4f50-4617-8899-aabbccddeeff"));
}

TEST(OneCopyPerDataFolder, AClaimHoldsUntilItEnds) {
  TempDir dir;
  RecordingHost host(dir / "data");
  std::optional<app::DataFolderClaim> claim(app::claim_data_folder(host));
  EXPECT_EQ(claim->folder(), dir / "data");
  EXPECT_THROW(app::setup_app(host), app::AlreadyOpenError);
  EXPECT_EQ(failure_of([&] { app::claim_data_folder(host); }), std::string(app::kAlreadyOpenText));
  claim.reset();
  const auto state = app::setup_app(host);
  EXPECT_EQ(state->claim.folder(), dir / "data");
}

// Whatever else runs on the machine, a start-up with no thread to be had
// (too many processes for the user, say) answers as any other: every
// thread it would start only saves time.
TEST(StartUp, NoThreadToBeHadChangesNoAnswer) {
  TempDir dir;
  const fs::path data = dir / "data";
  ChildLimits one_task;
  one_task.one_task = true;
  {
    LiveDriver first(data, one_task);
    const std::string token = set_up_church(first);
    add_donor(first, token, "Alice");
    EXPECT_TRUE(journal_is_valid(first, token));
    EXPECT_EQ(first.finish(), 0);
  }
  // A start on a journal that is there: its keys would be read ahead.
  LiveDriver again(data, one_task);
  const std::string token = again.ok("login", kLogin)["sessionToken"];
  add_donor(again, token, "Bob");
  EXPECT_EQ(again.ok("list_donors", {{"sessionToken", token}}).size(), 2u);
  EXPECT_TRUE(journal_is_valid(again, token));
  EXPECT_EQ(again.finish(), 0);
}

// The driver as a user runs it: where the tests run as root, without the
// power to pass over a file's modes.
std::vector<std::string> driver_as_the_user(const fs::path& data) {
  std::vector<std::string> command;
  if (::geteuid() == 0) command = {"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search"};
  command.insert(command.end(), {VESTREL_CMD_PATH, "--data-dir", data.string()});
  return command;
}

// Books kept in Spanish, made by a first start in `data`.
void make_spanish_books(const fs::path& data) {
  nlohmann::json setup = initial_setup_input();
  setup["defaultLanguage"] = "Spanish";
  LiveDriver first(data);
  set_up_church(first, setup);
  EXPECT_EQ(first.finish(), 0);
}

// The books' name in `data`.
fs::path books_in(const fs::path& data) { return data / std::string(kDatabaseFileName); }

struct FailedStartCase {
  const char* what;
  // Makes what the start meets, given the test's folder; answers the data
  // folder, or nothing where the case cannot be made here.
  std::function<std::optional<fs::path>(const fs::path& dir)> make;
  // The sentence, given the data folder.
  std::function<std::string(const fs::path& data)> sentence;
};

// A start that cannot use the data folder or the books says which and what
// to do, in the books' language where it can read it, in both where it
// cannot: on standard error, as the window's dialog shows it.
TEST(StartUp, AStartThatCannotUseItsFolderOrBooksNamesThem) {
  const auto both = [](const std::string& english, const std::string& spanish) { return english + " " + spanish; };
  const std::vector<FailedStartCase> cases = {
      {"a file on the data folder's way",
       [](const fs::path& dir) -> std::optional<fs::path> {
         std::ofstream(dir / "file") << "a file";
         return dir / "file" / "data";
       },
       [&](const fs::path& data) {
         return both("Vestrel cannot use the data folder " + data.string() +
                         ": Not a directory (os error 20). A file stands where one of the folders on its way should "
                         "be: move that file away. Then start Vestrel again.",
                     "Vestrel no puede usar la carpeta de datos " + data.string() +
                         ": Not a directory (os error 20). Hay un archivo donde debería estar una de las carpetas "
                         "de su ruta: quite ese archivo. Después inicie Vestrel de nuevo.");
       }},
      {"a file at the data folder's name",
       [](const fs::path& dir) -> std::optional<fs::path> {
         std::ofstream(dir / "data") << "a file";
         return dir / "data";
       },
       [&](const fs::path& data) {
         return both("Vestrel cannot use the data folder " + data.string() +
                         ": File exists (os error 17). A file stands at its name: move that file away. Then start "
                         "Vestrel again.",
                     "Vestrel no puede usar la carpeta de datos " + data.string() +
                         ": File exists (os error 17). Hay un archivo con su nombre: quite ese archivo. Después "
                         "inicie Vestrel de nuevo.");
       }},
      {"a data folder the user cannot enter",
       [](const fs::path& dir) -> std::optional<fs::path> {
         fs::create_directories(dir / "data");
         fs::permissions(dir / "data", fs::perms::none);
         return dir / "data";
       },
       [&](const fs::path& data) {
         return both("Vestrel cannot use the data folder " + data.string() +
                         ": Permission denied (os error 13). Give your account access to it and to the folders it "
                         "is in, or use the account that owns them. Then start Vestrel again.",
                     "Vestrel no puede usar la carpeta de datos " + data.string() +
                         ": Permission denied (os error 13). Dé a su cuenta acceso a ella y a las carpetas que la "
                         "contienen, o use la cuenta a la que pertenecen. Después inicie Vestrel de nuevo.");
       }},
      // The church's language is read from the books, which can be read.
      {"read-only books kept in Spanish",
       [](const fs::path& dir) -> std::optional<fs::path> {
         make_spanish_books(dir / "data");
         fs::permissions(dir / "data" / std::string(kDatabaseFileName), fs::perms::owner_read);
         fs::permissions(dir / "data", fs::perms::owner_read | fs::perms::owner_exec);
         return dir / "data";
       },
       [](const fs::path& data) {
         return "Vestrel no puede escribir en los libros " + (data / std::string(kDatabaseFileName)).string() +
                ": attempt to write a readonly database. Dé a su cuenta permiso de escritura en el archivo y en la "
                "carpeta de datos " +
                data.string() +
                " (una unidad montada de solo lectura debe montarse para escritura). Después inicie Vestrel de "
                "nuevo.";
       }},
      // What stands at the books' name is no file: looked at, never opened
      // (a named pipe would hold the start for ever), and the books'
      // language cannot be read from it.
      {"a folder at the books' name",
       [](const fs::path& dir) -> std::optional<fs::path> {
         fs::create_directories(books_in(dir / "data"));
         return dir / "data";
       },
       [&](const fs::path& data) {
         const std::string books = books_in(data).string();
         return both("Vestrel cannot use the books " + books +
                         ": it is a folder, not a file. Move it away, and put the books' file in its place (without "
                         "one, Vestrel starts new, empty books, into which a backup can be restored). Then start "
                         "Vestrel again.",
                     "Vestrel no puede usar los libros " + books +
                         ": es una carpeta, no un archivo. Quite de ahí esa carpeta y ponga en su lugar el archivo "
                         "de los libros (sin él, Vestrel empieza unos libros nuevos y vacíos, en los que se puede "
                         "restaurar una copia de seguridad). Después inicie Vestrel de nuevo.");
       }},
      {"a named pipe at the books' name",
       [](const fs::path& dir) -> std::optional<fs::path> {
         fs::create_directories(dir / "data");
         EXPECT_EQ(::mkfifo(books_in(dir / "data").c_str(), 0600), 0);
         return dir / "data";
       },
       [&](const fs::path& data) {
         const std::string books = books_in(data).string();
         return both("Vestrel cannot use the books " + books +
                         ": it is a named pipe, not a file. Move it away, and put the books' file in its place "
                         "(without one, Vestrel starts new, empty books, into which a backup can be restored). Then "
                         "start Vestrel again.",
                     "Vestrel no puede usar los libros " + books +
                         ": es una tubería con nombre, no un archivo. Quite de ahí esa tubería y ponga en su lugar "
                         "el archivo de los libros (sin él, Vestrel empieza unos libros nuevos y vacíos, en los que "
                         "se puede restaurar una copia de seguridad). Después inicie Vestrel de nuevo.");
       }},
      {"the books a link to /dev/null",
       [](const fs::path& dir) -> std::optional<fs::path> {
         fs::create_directories(dir / "data");
         fs::create_symlink("/dev/null", books_in(dir / "data"));
         return dir / "data";
       },
       [&](const fs::path& data) {
         const std::string books = books_in(data).string();
         return both("Vestrel cannot use the books " + books +
                         ": it is a link to /dev/null, which is a device, not a file. Mend the link so that it "
                         "leads to the books' file. Then start Vestrel again.",
                     "Vestrel no puede usar los libros " + books +
                         ": es un enlace a /dev/null, que es un dispositivo, no un archivo. Repare el enlace para "
                         "que lleve al archivo de los libros. Después inicie Vestrel de nuevo.");
       }},
      // Nor is a side file of the books opened when it is no file; the
      // books themselves still tell their language.
      {"a named pipe at the rollback journal's name beside Spanish books",
       [](const fs::path& dir) -> std::optional<fs::path> {
         make_spanish_books(dir / "data");
         EXPECT_EQ(::mkfifo((books_in(dir / "data").native() + "-journal").c_str(), 0600), 0);
         return dir / "data";
       },
       [](const fs::path& data) {
         const std::string books = books_in(data).string();
         return "Vestrel no puede usar los libros " + books + ": " + books +
                "-journal es una tubería con nombre, no un archivo. Quite de ahí esa tubería. Después inicie "
                "Vestrel de nuevo.";
       }},
      // Books that are no database (any other file at their name) cannot
      // tell their language, though they were kept in Spanish.
      {"Spanish books overwritten by a file that is no database",
       [](const fs::path& dir) -> std::optional<fs::path> {
         make_spanish_books(dir / "data");
         std::ofstream(books_in(dir / "data"), std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
         return dir / "data";
       },
       [&](const fs::path& data) {
         const std::string books = books_in(data).string();
         return both("Vestrel cannot use the books " + books +
                         ": file is not a database. The file holds no books of Vestrel's, or they are damaged. Move "
                         "it away, and put the books' file in its place (without one, Vestrel starts new, empty "
                         "books, into which a backup can be restored). Then start Vestrel again.",
                     "Vestrel no puede usar los libros " + books +
                         ": file is not a database. El archivo no contiene libros de Vestrel, o están dañados. "
                         "Quite de ahí ese archivo y ponga en su lugar el archivo de los libros (sin él, Vestrel "
                         "empieza unos libros nuevos y vacíos, en los que se puede restaurar una copia de "
                         "seguridad). Después inicie Vestrel de nuevo.");
       }},
      // Books the account may not open at all.
      {"books the account cannot open",
       [](const fs::path& dir) -> std::optional<fs::path> {
         make_spanish_books(dir / "data");
         fs::permissions(books_in(dir / "data"), fs::perms::none);
         return dir / "data";
       },
       [&](const fs::path& data) {
         const std::string books = books_in(data).string();
         return both("Vestrel cannot use the books " + books + ": unable to open database file: " + books +
                         ". Give your account access to the file and to the data folder " + data.string() +
                         ", or use the account that owns them. Then start Vestrel again.",
                     "Vestrel no puede usar los libros " + books + ": unable to open database file: " + books +
                         ". Dé a su cuenta acceso al archivo y a la carpeta de datos " + data.string() +
                         ", o use la cuenta a la que pertenecen. Después inicie Vestrel de nuevo.");
       }},
      // A disk of its own, filled before the first start.
      {"a full disk",
       [](const fs::path& dir) -> std::optional<fs::path> {
         static std::optional<PrivateMount> disk;
         disk.reset();
         disk.emplace("tmpfs", dir / "disk", "tmpfs", 0, "size=64k,mode=0700");
         if (!disk->mounted()) return std::nullopt;
         std::ofstream filler(dir / "disk" / "filler", std::ios::binary);
         const std::string block(4096, 'x');
         while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
         }
         return dir / "disk" / "data";
       },
       [&](const fs::path& data) {
         const std::string books = (data / std::string(kDatabaseFileName)).string();
         return both("Vestrel cannot write the books " + books +
                         ": database or disk is full. The disk they are on is full: free some space on it. Then "
                         "start Vestrel again.",
                     "Vestrel no puede escribir en los libros " + books +
                         ": database or disk is full. El disco en el que están está lleno: libere espacio en él. "
                         "Después inicie Vestrel de nuevo.");
       }},
  };
  for (const FailedStartCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::optional<fs::path> data = c.make(dir.path());
    if (!data) {
      std::cout << "skipped, it takes root: " << c.what << std::endl;
      continue;
    }
    const ProgramRun run = run_program(driver_as_the_user(*data), {"is_configured"});
    EXPECT_EQ(run.exit_status, app::kStartUpFailedExitStatus);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.standard_error, std::string(app::kSetupFailurePrefix) + c.sentence(*data) + "\n");
    // The folder can be removed again.
    std::error_code ignored;
    if (fs::is_directory(*data, ignored)) fs::permissions(*data, fs::perms::owner_all, ignored);
  }
}

// A named pipe where the journal or its state belongs, found by the start
// or put there while the program runs, holds nothing up: the start and
// every command answer (the change with the journal's warning, the check
// with the pipe's sentence), the program ends with its input, and once the
// file is back the events still pending go out to it.
TEST(StartUp, ANamedPipeAtTheJournalsNamesHoldsNothingUp) {
  const struct {
    const char* what;
    std::string_view name;
    bool before_the_start;
  } cases[] = {
      {"the journal, at the start", kJournalFileName, true},
      {"the journal's state, at the start", kJournalStateFileName, true},
      {"the journal, while the program runs", kJournalFileName, false},
      {"the journal's state, while the program runs", kJournalStateFileName, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path file = data / std::string(kJournalFolderName) / std::string(c.name);
    {
      LiveDriver first(data);
      add_donor(first, set_up_church(first), "Alice");
      EXPECT_EQ(first.finish(), 0);
    }
    const std::string kept = file_text(file);
    const auto plant_pipe = [&] {
      fs::remove(file);
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    };
    if (c.before_the_start) plant_pipe();
    {
      LiveDriver again(data);
      const std::string token = again.ok("login", kLogin)["sessionToken"];
      if (!c.before_the_start) plant_pipe();
      add_donor(again, token, "Bob");
      EXPECT_EQ(again.send("verify_audit_journal_integrity", {{"sessionToken", token}}),
                failure_line(file.string() + " is a named pipe, not a file: move it away."));
      EXPECT_EQ(again.finish(), 0);
    }
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << kept;
    LiveDriver back(data);
    const std::string token = back.ok("login", kLogin)["sessionToken"];
    EXPECT_TRUE(journal_is_valid(back, token));
    EXPECT_EQ(back.ok("list_donors", {{"sessionToken", token}}).size(), 2u);
    EXPECT_EQ(back.finish(), 0);
    EXPECT_EQ(journal_lines(data), 2);
  }
}

}  // namespace
}  // namespace vestrel::testing
