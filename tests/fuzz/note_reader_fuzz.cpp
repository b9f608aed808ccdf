// Fuzzes the reader of a restore's note on its own: any bytes end in a
// reading (this version's note, an earlier version's, or a damaged one with
// its folders found by name), never in an exception or a crash. A note read
// as this version's names plain folders of the data folder and every item
// in its order, and reads back the same from the text this version writes
// of it. A broken property aborts.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "backup/internal.h"
#include "backup/note.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
namespace backup = vestrel::backup;
using vestrel::fuzzing::finding;

bool same(const backup::InstallNote& a, const backup::InstallNote& b) {
  if (a.staging != b.staging || a.safety != b.safety || a.checked != b.checked || a.items.size() != b.items.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (a.items[i].name != b.items[i].name || a.items[i].previous != b.items[i].previous ||
        a.items[i].installed != b.items[i].installed) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A data folder with a staging folder and its safety folder, which a
  // damaged note's reading finds by their names.
  static const fs::path books = [] {
    const fs::path folder = vestrel::fuzzing::scratch_folder() / "books";
    fs::create_directories(folder / ".rs-0123abcd");
    fs::create_directories(folder / "restore-safety-local-1797600000-0123abcd-1111-4222-8333-444455556666");
    return folder;
  }();
  backup::NoteReading reading;
  try {
    reading = backup::read_note_text(std::span(data, size), books);
  } catch (const std::exception& error) {
    finding(std::string("the reader threw: ") + error.what());
  }
  if (!reading.note) {
    finding("no reading, though the data folder holds a staging folder");
  }
  const backup::InstallNote& note = *reading.note;
  if (note.checked != reading.unchecked_because.empty()) finding("a note checked and refused at once");
  if (note.staging.parent_path() != books || note.safety.parent_path() != books) {
    finding("a folder outside the data folder: " + note.staging.native() + ", " + note.safety.native());
  }
  if (!backup::is_restore_staging_name(note.staging.filename().native()) ||
      !backup::is_safety_folder_name(note.safety.filename().native())) {
    finding("a folder not of a restore's names");
  }
  const std::vector<std::string> names = backup::item_names("quenlow.sqlite3");
  if (note.items.size() != names.size()) finding("not every item");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (note.items[i].name != names[i]) finding("an item out of its order: " + note.items[i].name);
  }
  if (note.checked) {
    if (!backup::is_staging_folder_name(note.staging.filename().native())) finding("an earlier staging name checked");
    const std::string text = backup::note_text(note);
    const backup::NoteReading again =
        backup::read_note_text(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), books);
    if (!again.note || !same(*again.note, note)) finding("the note reads back otherwise: " + text);
  }
  return 0;
}
