// restore-probe: one restore under fault injection, for the restore fault
// test. Starts the program on a data folder, opens a session for the first Admin,
// arms the fault shim (when it is loaded), runs the restore, disarms, and
// then asks for both kinds of backup with the same session. Prints one line
// per answer ("restore ok <json>", "local err <json>", ...) and the shim's
// call counts.
//
//   restore-probe DATA_DIR local|encrypted SOURCE BACKUP_DIR PASSWORD
//
// With VESTREL_PROBE_LOGO set, a logo is saved before the backups, as a user
// would go on after a failed restore ("logo"); with
// VESTREL_PROBE_RESTORE_AGAIN set, the same restore is asked for again
// ("again").
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app.h"
#include "support/program.h"

namespace {

void print(const std::string& label, const vestrel::app::Answer& answer) {
  std::cout << label << (answer.ok ? " ok " : " err ") << answer.json << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: restore-probe DATA_DIR local|encrypted SOURCE BACKUP_DIR PASSWORD\n";
    return 2;
  }
  const std::string kind = argv[2];
  const std::string source = argv[3];
  const std::string backup_dir = argv[4];
  const std::string password = argv[5];
  std::unique_ptr<vestrel::testing::InProcessApp> program;
  try {
    program = std::make_unique<vestrel::testing::InProcessApp>(argv[1]);
  } catch (const vestrel::app::SetupError& error) {
    std::cout << "setup err " << nlohmann::json(error.text()).dump() << "\n";
    return 3;
  }
  const auto call = [&](std::string_view name, const nlohmann::json& arguments) {
    return program->call(name, arguments);
  };
  const std::string token = vestrel::open_session(program->state->sessions, "ada", std::string(vestrel::kRoleAdmin));

  using Arm = void (*)(int);
  using Count = long (*)(const char*);
  const auto arm = reinterpret_cast<Arm>(dlsym(RTLD_DEFAULT, "vestrel_fault_arm"));
  const auto count = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "vestrel_fault_count"));
  if (arm) arm(1);
  const auto restored =
      kind == "local"
          ? call("restore_local_backup", {{"backupDir", source}, {"sessionToken", token}})
          : call("restore_encrypted_backup",
                 {{"backupFile", source}, {"input", {{"password", password}}}, {"sessionToken", token}});
  if (arm) arm(0);
  print("restore", restored);
  if (count) {
    std::cout << "counts";
    for (const char* name :
         {"rename", "mkdir", "unlink", "open", "write", "pwrite", "fsync", "read", "chmod", "truncate", "link"}) {
      std::cout << " " << name << "=" << count(name);
    }
    std::cout << "\n";
  }
  if (std::getenv("VESTREL_PROBE_LOGO") != nullptr) {
    const std::string picture = backup_dir + "/later-logo.png";
    std::ofstream(picture, std::ios::binary) << "a logo saved after the restore";
    print("logo", call("save_church_logo", {{"sourcePath", picture}, {"sessionToken", token}}));
  }
  // Asked for by a test of books that a failed restore left away: the same
  // restore again, which must wait for a start.
  if (std::getenv("VESTREL_PROBE_RESTORE_AGAIN") != nullptr) {
    print("again", kind == "local" ? call("restore_local_backup", {{"backupDir", source}, {"sessionToken", token}})
                                   : call("restore_encrypted_backup", {{"backupFile", source},
                                                                       {"input", {{"password", password}}},
                                                                       {"sessionToken", token}}));
  }
  const auto local = call("create_local_backup", {{"destinationDir", backup_dir}, {"sessionToken", token}});
  print("local", local);
  // Both backups read the same connection: once the local one has shown
  // what it holds, the encrypted one adds only its key derivation.
  if (local.ok) return 0;
  print("encrypted", call("create_encrypted_backup", {{"destinationDir", backup_dir},
                                                      {"input", {{"password", password}}},
                                                      {"sessionToken", token}}));
  return 0;
}
