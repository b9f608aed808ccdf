// The parts of the window layer that need no display: folders, the policy,
// the compiled-in files, logo requests and download names.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <brotli/decode.h>

#include "platform/embedded.h"
#include "platform/platform.h"

namespace vestrel::platform {

namespace fs = std::filesystem;

// A relative folder is refused as well as a missing one, since it would depend on the working
// directory. "/home/u/.local/share" gives "/home/u/.local/share/org.vestrel.desktop".
std::optional<fs::path> app_data_dir_under(const char* user_data_dir) {
  if (user_data_dir == nullptr || *user_data_dir == '\0') return std::nullopt;
  fs::path base(user_data_dir);
  if (!base.is_absolute()) return std::nullopt;
  return base / std::string(kAppIdentifier);
}

// The script directive must stay last in the text: the hashes are appended to the end and so join
// whichever directive stands there.
std::string content_security_policy(std::string_view script_hashes) {
  std::string policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: http://asset.localhost; "
      "script-src 'self'";
  if (!script_hashes.empty()) {
    policy += ' ';
    policy += script_hashes;
  }
  return policy;
}

namespace {

using DecodedFiles = std::map<std::string, ServedFile, std::less<>>;

// A file that does not decompress to its recorded size is left out, and
// its path answers as missing.
const DecodedFiles& decoded_files() {
  // A static local is initialised once even when threads race for it: a second caller blocks here
  // until the map is complete. The map is const afterwards, so it is read without a lock.
  static const DecodedFiles files = [] {
    DecodedFiles decoded;
    for (const auto& file : embedded::files()) {
      ServedFile served{file.mime, std::string(file.original_size, '\0')};
      // Passed in as the buffer's capacity and returned as the bytes written: longer output fails
      // the call, and shorter output is caught by the size comparison.
      size_t decoded_size = served.bytes.size();
      const auto result = BrotliDecoderDecompress(file.size, file.data, &decoded_size,
                                                  reinterpret_cast<uint8_t*>(served.bytes.data()));
      if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.original_size) continue;
      decoded.emplace(file.path, std::move(served));
    }
    return decoded;
  }();
  return files;
}

}  // namespace

void prepare_frontend_files() { static_cast<void>(decoded_files()); }

const ServedFile* frontend_file(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  const DecodedFiles& files = decoded_files();
  const auto found = files.find(request_path);
  // The pointer stays valid for the life of the process because the map never changes, which lets
  // the window serve these bytes without copying them.
  return found == files.end() ? nullptr : &found->second;
}

namespace {

// Compares whole components, not characters: "/d/logos-old/a.png" is not inside "/d/logos", though
// the text begins alike.
bool is_inside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return c != candidate.end();  // the root itself is not inside
}

}  // namespace

std::optional<fs::path> resolve_logo_request(const fs::path& app_data_dir, std::string_view decoded_path) {
  if (decoded_path.empty() || decoded_path.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path requested{std::string(decoded_path)};
  if (!requested.is_absolute()) return std::nullopt;
  for (const auto& part : requested) {
    if (part == "..") return std::nullopt;
  }
  std::error_code error;
  // Both paths are made canonical before they are compared, so a link inside the folder that leads
  // out is refused. A missing folder or file fails here too.
  const fs::path root = fs::canonical(app_data_dir / "logos", error);
  if (error) return std::nullopt;
  const fs::path target = fs::canonical(requested, error);
  if (error) return std::nullopt;
  if (!is_inside(root, target)) return std::nullopt;
  if (!fs::is_regular_file(target, error) || error) return std::nullopt;
  return target;
}

std::string image_mime_type(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

DownloadReservation reserve_download_path(const fs::path& folder, std::string_view suggested_name,
                                          const std::set<fs::path>& held) {
  // Only the last component of the suggestion counts: a download never picks
  // its own folder.
  fs::path name = fs::path(std::string(suggested_name)).filename();
  if (name.empty() || name == "." || name == "..") name = "download";
  // Only the last extension is split off: "report.tar.gz" is retried as "report.tar (1).gz".
  const std::string stem = name.stem().string();
  const std::string extension = name.extension().string();
  for (int n = 0;; ++n) {
    const fs::path candidate = n == 0 ? folder / name : folder / (stem + " (" + std::to_string(n) + ")" + extension);
    if (held.count(candidate) != 0) continue;
    // O_EXCL also refuses a symbolic link, dangling or not, at that name.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return {candidate, ""};
    }
    // Saved at once, since building the message below may change errno.
    const int error = errno;
    // Only a taken name moves on to the next number. Any other error, such as a missing folder,
    // would recur for each number and the loop would not end.
    if (error != EEXIST) return {fs::path(), candidate.string() + ": " + std::generic_category().message(error)};
  }
}

std::string join_paths(const std::vector<std::string>& parts) {
  fs::path joined;
  for (const auto& part : parts) {
    // Appending an empty part would add a trailing separator: "/a" and "" give "/a", not "/a/".
    if (part.empty()) continue;
    joined /= part;
  }
  return joined.string();
}

}  // namespace vestrel::platform
