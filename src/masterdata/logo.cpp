// The church logo: a copy of the chosen image file in the `logos` folder.
#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "masterdata/masterdata.h"

namespace vestrel {
namespace {

// The text after the last full stop of the file name. A name without a full
// stop, a name whose only full stop is its first character, and an extension
// that is not valid text all count as "png"; a name ending in a full stop has
// the empty extension.
std::string logo_extension(const std::filesystem::path& path) {
  const std::string file_name = path.filename().string();
  if (file_name == "..") return "png";
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "png";
  std::string extension = file_name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return "png";
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return extension;
}

}  // namespace

std::string save_church_logo(const std::string& source_path, const std::string& session_token,
                             const std::function<std::filesystem::path()>& app_data_dir, DatabaseHandle& db,
                             SessionStore& sessions) {
  require_admin(session_token, sessions);
  // Held to the end, so a copy never runs beside another command's database work.
  auto guard = db.lock();
  // While a failed restore has left no books open, the logo folder belongs
  // to no books either.
  guard->require_books();

  const std::string trimmed = trim_text(source_path);
  if (trimmed.empty()) throw Failure("Logo path is required.");
  // The operating system reads a path only up to its first NUL byte, so a
  // path holding one would name some other file than the one checked below.
  if (trimmed.find('\0') != std::string::npos) throw Failure("Selected logo file was not found.");
  const std::filesystem::path source(trimmed);
  std::error_code error;
  if (!std::filesystem::is_regular_file(source, error)) throw Failure("Selected logo file was not found.");

  const std::string extension = logo_extension(source);
  static constexpr std::array<std::string_view, 6> kImageExtensions = {"png", "jpg", "jpeg", "webp", "gif", "svg"};
  if (std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) == kImageExtensions.end()) {
    throw Failure("Logo must be an image file: png, jpg, jpeg, webp, gif, or svg.");
  }

  const std::filesystem::path data_dir = app_data_dir();
  const std::filesystem::path logos = data_dir / std::string(kLogoFolderName);
  require_logos_in_reach(*guard, data_dir);
  create_private_folder(logos);

  const std::string file_name = "church-logo-" + std::to_string(now_unix()) + "." + extension;
  const std::filesystem::path destination = logos / file_name;
  // Copied beside the destination first and moved into place, so a failed copy
  // never leaves a half-written logo under the final name.
  File partial = File::create_beside(destination);
  try {
    partial.write_contents_of(source);
    partial.publish(destination);
  } catch (const Failure&) {
    partial.remove();
    throw;
  }
  return destination.string();
}

void require_logos_in_reach(Connection& connection, const std::filesystem::path& app_data_dir) {
  const std::filesystem::path logos = app_data_dir / std::string(kLogoFolderName);
  const auto target = link_target(logos);
  // A link that leads nowhere is refused where the folder is opened, with
  // its own sentence.
  if (!target || unreachable_link(logos)) return;
  const std::string named = connection.query_one("SELECT COALESCE(logo_path, '') FROM church_profile WHERE id = 1",
                                                 [](const Statement& row) { return row.text(0); });
  const std::filesystem::path logo(named);
  if (named.empty() || logo.parent_path().lexically_normal() != logos.lexically_normal() || something_at(logo)) return;
  const std::string name = logo.filename().string();
  if (books_kept_in_spanish(connection)) {
    throw Failure("La carpeta de logotipos " + logos.string() + ", un enlace a " + target->string() +
                  ", no contiene el logotipo de la iglesia " + name + ": conecte la unidad que la contiene.");
  }
  throw Failure("The logos folder " + logos.string() + ", a link to " + target->string() +
                ", does not hold the church's logo " + name + ": connect the drive that holds it.");
}

std::string save_church_logo(const std::string& source_path, const std::string& session_token,
                             const std::filesystem::path& app_data_dir, DatabaseHandle& db, SessionStore& sessions) {
  return save_church_logo(
      source_path, session_token, [&] { return app_data_dir; }, db, sessions);
}

}  // namespace vestrel
