// The church logo: a copy of the chosen image file in the `logos` folder.
#include <algorithm>
#include <array>
#include <system_error>

#include "masterdata/masterdata.h"

namespace vestrel {
namespace {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not text.
    if (length >= 3) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
          (lead == 0xF4 && second > 0x8F)) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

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

  const std::filesystem::path logos = app_data_dir() / std::string(kLogoFolderName);
  std::filesystem::create_directories(logos, error);
  if (error) throw Failure(io_error_text(error));

  const std::string file_name = "church-logo-" + std::to_string(now_unix()) + "." + extension;
  const std::filesystem::path destination = logos / file_name;
  // Copied beside the destination first and moved into place, so a failed copy
  // never leaves a half-written logo under the final name.
  const std::filesystem::path partial = logos / (file_name + ".partial");
  std::filesystem::copy_file(source, partial, std::filesystem::copy_options::overwrite_existing, error);
  if (!error) std::filesystem::rename(partial, destination, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw Failure(io_error_text(error));
  }
  return destination.string();
}

std::string save_church_logo(const std::string& source_path, const std::string& session_token,
                             const std::filesystem::path& app_data_dir, DatabaseHandle& db, SessionStore& sessions) {
  return save_church_logo(
      source_path, session_token, [&] { return app_data_dir; }, db, sessions);
}

}  // namespace vestrel
