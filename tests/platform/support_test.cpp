#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace vestrel::platform;

namespace {

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

}  // namespace

TEST(AppDataDir, JoinsTheIdentifierOrReportsUnknown) {
  EXPECT_EQ(app_data_dir_under("/home/ana/.local/share"), fs::path("/home/ana/.local/share/org.vestrel.desktop"));
  EXPECT_EQ(app_data_dir_under(nullptr), std::nullopt);
  EXPECT_EQ(app_data_dir_under(""), std::nullopt);
  EXPECT_EQ(app_data_dir_under("relative/dir"), std::nullopt);
}

TEST(Policy, AddsTheScriptHashes) {
  EXPECT_EQ(content_security_policy("'sha256-abc='"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: http://asset.localhost; "
            "script-src 'self' 'sha256-abc='");
}

TEST(FrontendFiles, ServeTheStartPageDecompressed) {
  for (const char* path : {"/", "/index.html"}) {
    auto page = frontend_file(path);
    ASSERT_TRUE(page.has_value()) << path;
    EXPECT_EQ(page->mime, "text/html");
    EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(page->bytes.find("type=\"module\" crossorigin"), std::string::npos);
  }
  auto icon = frontend_file("/favicon.png");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->mime, "image/png");
  EXPECT_EQ(icon->bytes.substr(1, 3), "PNG");
  EXPECT_EQ(frontend_file("/missing.js"), std::nullopt);
  EXPECT_EQ(frontend_file("/../index.html"), std::nullopt);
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
  touch(data / "quenlow.sqlite3");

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
  EXPECT_EQ(resolve_logo_request(temp.path() / "no-data-yet", (data / "logos" / "church-logo-1.png").string()),
            std::nullopt);
}

TEST(Downloads, PickAFreeName) {
  vestrel::testing::TempDir temp;
  const fs::path dir = temp.path();
  EXPECT_EQ(free_download_path(dir, "donors.csv"), dir / "donors.csv");
  touch(dir / "donors.csv");
  EXPECT_EQ(free_download_path(dir, "donors.csv"), dir / "donors (1).csv");
  touch(dir / "donors (1).csv");
  EXPECT_EQ(free_download_path(dir, "donors.csv"), dir / "donors (2).csv");
  EXPECT_EQ(free_download_path(dir, "../../etc/passwd"), dir / "passwd");
  EXPECT_EQ(free_download_path(dir, ""), dir / "download");
  touch(dir / "README");
  EXPECT_EQ(free_download_path(dir, "README"), dir / "README (1)");
}

TEST(Paths, JoinLikeTheFrontEndExpects) {
  EXPECT_EQ(join_paths({"/home/ana/Downloads", "report.csv"}), "/home/ana/Downloads/report.csv");
  EXPECT_EQ(join_paths({"/a", "/b", "c"}), "/b/c");
  EXPECT_EQ(join_paths({"/a", "", "c"}), "/a/c");
  EXPECT_EQ(join_paths({}), "");
}

TEST(ImageTypes, FollowTheExtension) {
  EXPECT_EQ(image_mime_type("a/logo.PNG"), "image/png");
  EXPECT_EQ(image_mime_type("logo.jpeg"), "image/jpeg");
  EXPECT_EQ(image_mime_type("logo"), "application/octet-stream");
}
