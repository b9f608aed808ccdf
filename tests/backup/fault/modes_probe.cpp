// modes-probe: one life of the program, for the test of the modes of what it
// creates. Under the umask given (octal), with the fault shim armed, which
// notes every file and folder created and its mode right after: set-up on a
// data folder that does not exist yet, the church, a logo, a local and an
// encrypted backup, a saved export, a restore of each backup, and a restart
// with a change after it. Prints one line per answer ("logo ok <json>",
// "restore-local err <json>", ...).
//
//   modes-probe UMASK ROOT
//
// In ROOT: the data folder goes to data/org.vestrel.desktop, the backups to
// backups/, the export to documents/; picture.png is the logo chosen.
#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "correct horse battery";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: modes-probe UMASK ROOT\n";
    return 2;
  }
  ::umask(static_cast<mode_t>(std::stoul(argv[1], nullptr, 8)));
  const fs::path root = argv[2];
  const fs::path data_dir = root / "data" / "org.vestrel.desktop";
  const fs::path backups = root / "backups";
  const fs::path documents = root / "documents";
  fs::create_directories(backups);
  fs::create_directories(documents);
  std::ofstream(root / "picture.png", std::ios::binary) << "PNGDATA";

  using Arm = void (*)(int);
  const auto arm = reinterpret_cast<Arm>(dlsym(RTLD_DEFAULT, "vestrel_fault_arm"));
  if (arm == nullptr) {
    std::cerr << "modes-probe: the fault shim is not loaded\n";
    return 2;
  }
  arm(1);
  std::unique_ptr<vestrel::testing::InProcessApp> program;
  std::string token;
  const auto call = [&](const std::string& label, std::string_view name, nlohmann::json arguments) {
    if (!token.empty()) arguments["sessionToken"] = token;
    const vestrel::app::Answer answer = program->call(name, arguments);
    std::cout << label << (answer.ok ? " ok " : " err ") << answer.json << std::endl;
    return answer.ok ? nlohmann::json::parse(answer.json) : nlohmann::json();
  };
  // Restores end every session: the first Admin signs in again after each.
  const auto sign_in = [&] {
    token = vestrel::open_session(program->state->sessions, "ada", std::string(vestrel::kRoleAdmin));
  };
  const auto start = [&] {
    try {
      program = std::make_unique<vestrel::testing::InProcessApp>(data_dir);
    } catch (const vestrel::app::SetupError& error) {
      std::cout << "setup err " << nlohmann::json(error.text()).dump() << std::endl;
      arm(0);
      std::exit(3);
    }
  };

  start();
  call("terms", "accept_legal_terms",
       {{"input", {{"termsVersion", std::string(vestrel::kCurrentTermsVersion)}, {"language", "English"},
                   {"accepted", true}}}});
  token = call("church", "create_initial_setup", {{"input", vestrel::testing::initial_setup_input()}})
              .value("sessionToken", "");
  call("logo", "save_church_logo", {{"sourcePath", (root / "picture.png").string()}});
  const nlohmann::json folder = call("backup-local", "create_local_backup", {{"destinationDir", backups.string()}});
  const nlohmann::json file = call("backup-encrypted", "create_encrypted_backup",
                                   {{"destinationDir", backups.string()}, {"input", {{"password", kPassword}}}});
  call("export", "save_text_file",
       {{"path", (documents / "export.csv").string()},
        {"contents", "when,what\n"},
        {"auditAction", "export"},
        {"auditEntityType", "audit_log"},
        {"auditSummary", "Audit log exported"}});
  call("restore-local", "restore_local_backup", {{"backupDir", folder.is_string() ? folder : ""}});
  sign_in();
  call("restore-encrypted", "restore_encrypted_backup",
       {{"backupFile", file.is_string() ? file : ""}, {"input", {{"password", kPassword}}}});
  program.reset();
  token.clear();
  start();
  sign_in();
  call("fund", "create_fund", {{"input", vestrel::testing::fund_input("Missions")}});
  program.reset();
  arm(0);
  return 0;
}
