/*
 * Checks the platform layer's window-free helpers by calling them directly with fixed inputs and
 * comparing whole results. The tests share no state, and those that need the disk work in a
 * TempDir of their own. A refusal shows as nullopt or a null pointer, except for downloads, whose
 * reservation carries an error text beside an empty path. Order matters in the first download
 * test, where each claim leaves a file that later claims must step around.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/platform.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace vestrel::platform;

namespace {

// Leaves one byte in the file. A failed open goes unnoticed here, so the parent folder must exist
// first.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

}  // namespace

TEST(AppDataDir, JoinsTheIdentifierOrReportsUnknown) {
  EXPECT_EQ(app_data_dir_under("/home/ana/.local/share"), fs::path("/home/ana/.local/share/org.vestrel.desktop"));
  // Unset, empty and relative values all count as unknown, so no result depends on the working
  // directory.
  EXPECT_EQ(app_data_dir_under(nullptr), std::nullopt);
  EXPECT_EQ(app_data_dir_under(""), std::nullopt);
  EXPECT_EQ(app_data_dir_under("relative/dir"), std::nullopt);
}

TEST(Policy, AddsTheScriptHashes) {
  // The hash is passed with its quotes and lands after 'self' in script-src alone. The whole
  // policy is compared, so a change to another directive fails here too.
  EXPECT_EQ(content_security_policy("'sha256-abc='"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: http://asset.localhost; "
            "script-src 'self' 'sha256-abc='");
}

TEST(FrontendFiles, ServeTheStartPageDecompressed) {
  for (const char* path : {"/", "/index.html"}) {
    const ServedFile* page = frontend_file(path);
    ASSERT_NE(page, nullptr) << path;
    EXPECT_EQ(page->mime, "text/html");
    EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(page->bytes.find("type=\"module\" crossorigin"), std::string::npos);
  }
  const ServedFile* icon = frontend_file("/favicon.png");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->mime, "image/png");
  // A PNG file starts with a byte that is not text, so its letters sit at offsets 1 to 3.
  EXPECT_EQ(icon->bytes.substr(1, 3), "PNG");
  EXPECT_EQ(frontend_file("/missing.js"), nullptr);
  // The path is not normalized into /index.html, which would have been found.
  EXPECT_EQ(frontend_file("/../index.html"), nullptr);
  // The page's own start question is served beside it, before the module.
  const ServedFile* question = frontend_file("/start-question.js");
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->mime, "text/javascript");
  ASSERT_NE(frontend_file("/")->bytes.find("<script src=\"/start-question.js\"></script>"), std::string::npos);
  // A missing module tag would give npos, the largest offset, and pass here; the loop above is
  // what checks that the tag exists.
  EXPECT_LT(frontend_file("/")->bytes.find("/start-question.js"), frontend_file("/")->bytes.find("type=\"module\""));
}

TEST(LogoRequests, ServeOnlyRegularFilesInsideTheLogosFolder) {
  vestrel::testing::TempDir temp;
  const fs::path data = temp.path() / "data";
  fs::create_directories(data / "logos" / "nested");
  touch(data / "logos" / "church-logo-1.png");
  touch(data / "logos" / "nested" / "b.png");
  touch(temp.path() / "outside.png");
  fs::create_symlink(temp.path() / "outside.png", data / "logos" / "escape.png");
  fs::create_symlink(data / "logos" / "church-logo-1.png", data / "logos" / "alias.png");
  // This file exists, so requests for it below are refused for where it lies, not for being
  // absent.
  touch(data / "quenlow.sqlite3");

  // Served paths come back with links resolved, so the expected ones are built on the canonical
  // folder; a temporary folder reached through a link would otherwise compare unequal.
  const auto logos = fs::canonical(data / "logos");
  struct Case {
    fs::path request;
    std::optional<fs::path> served;
  };
  const Case cases[] = {
      {data / "logos" / "church-logo-1.png", logos / "church-logo-1.png"},
      {data / "logos" / "nested" / "b.png", logos / "nested" / "b.png"},
      {data / "logos" / "alias.png", logos / "church-logo-1.png"},  // a link that stays inside
      {data / "logos" / "escape.png", std::nullopt},                 // a link that leaves
      {data / "logos" / ".." / "quenlow.sqlite3", std::nullopt},
      {data / "quenlow.sqlite3", std::nullopt},
      {data / "logos", std::nullopt},
      {data / "logos" / "nested", std::nullopt},
      {data / "logos" / "missing.png", std::nullopt},
      {temp.path() / "outside.png", std::nullopt},
      {"logos/church-logo-1.png", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_logo_request(data, c.request.string()), c.served) << c.request;
  }
  // The requested file exists, but this data folder does not, so there is no logos folder to hold
  // it.
  EXPECT_EQ(resolve_logo_request(temp.path() / "no-data-yet", (data / "logos" / "church-logo-1.png").string()),
            std::nullopt);
}

TEST(Downloads, ClaimAFreeNameByCreatingTheFile) {
  vestrel::testing::TempDir temp;
  const fs::path dir = temp.path();
  std::ofstream(dir / "kept.csv") << "kept";
  fs::create_symlink(dir / "nowhere.csv", dir / "dangling.csv");
  const std::set<fs::path> held_by_running{dir / "held.csv"};
  struct Case {
    std::string suggested;
    fs::path claimed;
  };
  // The cases share one folder and run in order. The number goes before the extension, or at the
  // end without one; folder parts are dropped, and an empty name becomes "download".
  const Case cases[] = {
      {"donors.csv", dir / "donors.csv"},
      {"donors.csv", dir / "donors (1).csv"},  // the first claim made the file
      {"donors.csv", dir / "donors (2).csv"},
      {"kept.csv", dir / "kept (1).csv"},
      {"dangling.csv", dir / "dangling (1).csv"},  // a link counts as taken, even to nothing
      {"held.csv", dir / "held (1).csv"},          // no file, but a running download holds it
      {"../../etc/passwd", dir / "passwd"},
      {"", dir / "download"},
      {"README", dir / "README"},
      {"README", dir / "README (1)"},
  };
  for (const auto& c : cases) {
    const DownloadReservation reservation = reserve_download_path(dir, c.suggested, held_by_running);
    EXPECT_EQ(reservation.path, c.claimed) << c.suggested;
    EXPECT_EQ(reservation.error, "") << c.suggested;
    EXPECT_TRUE(fs::is_regular_file(c.claimed)) << c.claimed;
    // A claim is an empty placeholder that keeps the name taken until the download writes to it.
    EXPECT_EQ(fs::file_size(c.claimed), 0u) << c.claimed;
  }
  std::string kept;
  std::getline(std::ifstream(dir / "kept.csv"), kept);
  EXPECT_EQ(kept, "kept");
  EXPECT_FALSE(fs::exists(dir / "held.csv"));
  // Creating a file through the dangling link would have made its target.
  EXPECT_FALSE(fs::exists(dir / "nowhere.csv"));
}

TEST(Downloads, ReportWhyNoNameCouldBeClaimed) {
  vestrel::testing::TempDir temp;
  std::ofstream(temp.path() / "not-a-folder") << "x";
  for (const fs::path& folder : {temp.path() / "missing", temp.path() / "not-a-folder"}) {
    const DownloadReservation reservation = reserve_download_path(folder, "report.csv", {});
    EXPECT_EQ(reservation.path, fs::path()) << folder;
    // Searching backwards from position 0 tests for a prefix: the wanted path and a colon, with
    // the system's reason after it.
    EXPECT_EQ(reservation.error.rfind((folder / "report.csv").string() + ": ", 0), 0u) << reservation.error;
  }
  EXPECT_EQ(reserve_download_path(temp.path() / "missing", "r.csv", {}).error,
            (temp.path() / "missing" / "r.csv").string() + ": No such file or directory");
}

TEST(Paths, JoinLikeTheFrontEndExpects) {
  EXPECT_EQ(join_paths({"/home/ana/Downloads", "report.csv"}), "/home/ana/Downloads/report.csv");
  // An absolute part discards what came before it, so "/a" is lost; an empty part adds nothing.
  EXPECT_EQ(join_paths({"/a", "/b", "c"}), "/b/c");
  EXPECT_EQ(join_paths({"/a", "", "c"}), "/a/c");
  EXPECT_EQ(join_paths({}), "");
}

TEST(ImageTypes, FollowTheExtension) {
  // The extension is matched whatever its case, and a name without one gets the general binary
  // type.
  EXPECT_EQ(image_mime_type("a/logo.PNG"), "image/png");
  EXPECT_EQ(image_mime_type("logo.jpeg"), "image/jpeg");
  EXPECT_EQ(image_mime_type("logo"), "application/octet-stream");
}
