// Donors, the church profile, departments and the church logo.
#include <fstream>

#include "support/book.h"

namespace vestrel::testing {
namespace {

// Checks what the master-data commands store, list, audit and refuse, against a fresh database in
// each test. Commands run with a session token of a chosen role, and the results are compared with
// the returned records, the newest audit row or the files on disk. Refusals are compared by their
// exact text, and bad input sent with an unfit role shows which check comes first. The logo test
// also replaces the process's clock, because the names of the copies are made from the current
// second.
TEST(Donors, TotalsCountPostedDonationsOfEveryYear) {
  Book book;
  create_donor({"  Ana  ", "", "555-0100", "Spanish"}, book.treasurer, book.db, book.sessions, book.journal);
  EXPECT_EQ(book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"email":"","name":"Ana","phone":"555-0100","preferredLanguage":"Spanish"})");
  EXPECT_EQ(book.text("SELECT summary FROM audit_logs ORDER BY id DESC LIMIT 1"), "Donor created: Ana");
  create_donor({"bob", "b@example.org", "", ""}, book.admin, book.db, book.sessions, book.journal);
  create_donor({"Carl", "", "", "English"}, book.admin, book.db, book.sessions, book.journal);
  create_donor({"Ana", "", "", ""}, book.admin, book.db, book.sessions, book.journal);  // names need not be unique
  // Two donors are named Ana by now; the lowest id is the one created first, and the donations
  // below go to that one.
  const std::int64_t ana = book.count("SELECT MIN(id) FROM donors WHERE name = 'Ana'");
  const std::int64_t bob = book.count("SELECT id FROM donors WHERE name = 'bob'");
  // Ana's posted gifts of two different years add up to 1000 + 250 = 1250, while the voided 9999
  // is left out. Bob has only a voided gift, so the total must be 0 and the donor must still be
  // listed.
  book.exec("INSERT INTO donations (donation_date, donor_id, fund, account, amount_cents, status) VALUES "
            "('2019-03-01', " + std::to_string(ana) + ", 'General', 'Bank', 1000, 'posted'),"
            "('2026-03-01', " + std::to_string(ana) + ", 'General', 'Bank', 250, 'posted'),"
            "('2026-03-02', " + std::to_string(ana) + ", 'General', 'Bank', 9999, 'voided'),"
            "('2026-03-02', " + std::to_string(bob) + ", 'General', 'Bank', 700, 'voided')");
  book.exec("UPDATE donors SET is_active = 0 WHERE name = 'Carl'");

  const auto donors = list_donors(book.viewer, book.db, book.sessions);
  ASSERT_EQ(donors.size(), 4u);
  // The order ignores letter case: both Anas, then bob, then Carl. By plain byte values Carl would
  // come before bob. The older Ana comes first of the two, which is why the total of 1250 is
  // looked for at index 0.
  EXPECT_EQ(donors[0].name, "Ana");
  EXPECT_EQ(donors[0].year_total_cents, 1250);
  EXPECT_EQ(donors[2].name, "bob");
  EXPECT_EQ(donors[2].year_total_cents, 0);
  EXPECT_EQ(donors[2].preferred_language, "");
  EXPECT_EQ(donors[3].name, "Carl");
  EXPECT_EQ(donors[3].status, "Inactive");

  const std::int64_t rows = book.audit_rows();
  // The blank name would be refused as well, so getting the role's text shows that the role is
  // checked first.
  EXPECT_EQ(failure_of([&] { create_donor({" ", "", "", ""}, book.viewer, book.db, book.sessions, book.journal); }),
            std::string(kAdminOrTreasurerRequiredText));
  EXPECT_EQ(failure_of([&] { create_donor({" ", "", "", ""}, book.admin, book.db, book.sessions, book.journal); }),
            "Donor name is required.");
  EXPECT_EQ(book.audit_rows(), rows);
}

// Spaces surround the name, date format and logo path to show trimming; phone, email and language
// are empty to show that they may be.
UpdateChurchProfileInput profile_input() {
  return {" New Hope ", "2 Elm St", "Salem", "OR", "97301", "", "", "", "  DD/MM/YYYY ", " /tmp/none.png "};
}

TEST(ChurchProfile, UpdateStoresTrimmedValuesAndAuditsWholeRecords) {
  Book book;
  const ChurchProfile stored =
      update_church_profile(profile_input(), book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(stored.church_name, "New Hope");
  EXPECT_EQ(stored.date_format, "DD/MM/YYYY");
  EXPECT_EQ(stored.default_language, "");
  EXPECT_EQ(stored.logo_path, "/tmp/none.png");
  EXPECT_EQ(book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"), records::write_json(stored));
  // The profile's snapshot holds the whole record in the order of its fields, unlike the donor
  // snapshot, whose keys are sorted. Changing the order of the record's fields therefore changes
  // this text.
  EXPECT_EQ(book.text("SELECT before_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"churchName":"Grace Chapel","address":"1 Main St","city":"Springfield","state":"IL",)"
            R"("zipCode":"62701","phone":"555-0100","email":"office@example.org","defaultLanguage":"English",)"
            R"("dateFormat":"YYYY-MM-DD","logoPath":""})");
  EXPECT_EQ(book.text("SELECT summary || '/' || entity_type || '/' || entity_id FROM audit_logs "
                      "ORDER BY id DESC LIMIT 1"),
            "Church profile updated/church_profile/1");

  // A date format that is not matched exactly, letter case included, is stored as Auto instead of
  // being refused: dd/mm/yyyy fails where DD/MM/YYYY above was kept.
  for (const char* format : {"dd/mm/yyyy", "YYYY/MM/DD", "Auto", ""}) {
    auto input = profile_input();
    input.date_format = format;
    EXPECT_EQ(update_church_profile(input, book.admin, book.db, book.sessions, book.journal).date_format, "Auto");
  }
  const std::int64_t rows = book.audit_rows();
  auto blank = profile_input();
  blank.church_name = "   ";
  EXPECT_EQ(failure_of([&] { update_church_profile(blank, book.admin, book.db, book.sessions, book.journal); }),
            "Church name, address, city, state, and zip code are required.");
  // The same blank input from a Treasurer gets the role's refusal, not the one about missing
  // fields.
  EXPECT_EQ(failure_of([&] { update_church_profile(blank, book.treasurer, book.db, book.sessions, book.journal); }),
            std::string(kAdminRequiredText));
  EXPECT_EQ(book.audit_rows(), rows);
}

TEST(Departments, SeededListInNameOrder) {
  // The departments are there once the database is opened, so the test needs no setup and no
  // session. Youth is made inactive to show that such departments stay in the list.
  Book book(false);
  book.exec("UPDATE departments SET is_active = 0 WHERE name = 'Youth'");
  const auto departments = load_departments(*book.db.lock());
  std::vector<std::string> seen;
  for (const Department& d : departments) seen.push_back(d.name + "/" + d.status);
  EXPECT_EQ(seen, (std::vector<std::string>{"Building/Active", "Children/Active", "General/Active",
                                            "Missions/Active", "Youth/Inactive"}));
}

TEST(ChurchLogo, CopiesImagesUnderATimedName) {
  Book book;
  const auto data_dir = book.dir.path() / "appdata";
  // The content names its source. Several cases end in the same .png copy within one second, so
  // only the content can show that the latest source replaced the one before.
  const auto write = [&](const std::string& name) {
    const auto path = book.dir.path() / name;
    std::ofstream(path, std::ios::binary) << "img:" << name;
    return path.string();
  };
  // A clock that stands still, so every copy of the loop is named by one second.
  const std::int64_t second = now_unix();
  set_clock_source([second] { return std::chrono::system_clock::time_point(std::chrono::seconds(second)); });
  struct Case {
    std::string file;
    std::string answer;  // the extension of the copy, or the refusal
  };
  const std::vector<Case> cases = {
      {"Logo.PNG", "png"},  {"crest.JPEG", "jpeg"}, {"crest.jpg", "jpg"},
      {"crest", "png"},     {".png", "png"},
      // An extension that is not valid UTF-8 (a surrogate, an overlong form) counts as none.
      {"crest.\xED\xA0\x80", "png"}, {"crest.\xE0\x80\xAF", "png"},        {"crest.", "Logo must be an image file: png, jpg, jpeg, webp, gif, or svg."},
      {"crest.tif", "Logo must be an image file: png, jpg, jpeg, webp, gif, or svg."},
      {"crest.png.zip", "Logo must be an image file: png, jpg, jpeg, webp, gif, or svg."},
  };
  for (const Case& c : cases) {
    const std::string source = "  " + write(c.file) + " ";
    std::string answer;
    const std::string failure = failure_of([&] {
      answer = save_church_logo(source, book.admin, data_dir, book.db, book.sessions);
    });
    // The longest extension expected here, jpeg, has four characters, so a longer answer can only
    // be a refusal text.
    if (c.answer.size() > 5) {
      EXPECT_EQ(failure, c.answer) << c.file;
      continue;
    }
    ASSERT_EQ(failure, "") << c.file;
    const auto expected = data_dir / "logos" / ("church-logo-" + std::to_string(second) + "." + c.answer);
    EXPECT_EQ(answer, expected.string());
    std::ifstream copied(expected, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "img:" + c.file);
  }
  EXPECT_EQ(failure_of([&] { save_church_logo("   ", book.admin, data_dir, book.db, book.sessions); }),
            "Logo path is required.");
  // A folder exists at this path, but it is not a file and gets the same answer as a missing one.
  EXPECT_EQ(failure_of([&] { save_church_logo(book.dir.path().string(), book.admin, data_dir, book.db, book.sessions); }),
            "Selected logo file was not found.");
  // A NUL byte would cut the path short and copy another file than the one named.
  const std::string cut_short = write("crest.tif") + std::string(1, '\0') + ".png";
  // The NUL is appended as a one-character string because a plain literal would end there. The
  // part before it names a file that does exist, so a shortened path would be found.
  EXPECT_EQ(failure_of([&] { save_church_logo(cut_short, book.admin, data_dir, book.db, book.sessions); }),
            "Selected logo file was not found.");
  EXPECT_EQ(failure_of([&] { save_church_logo("", book.treasurer, data_dir, book.db, book.sessions); }),
            std::string(kAdminRequiredText));
  // The data folder is asked for only after the path has passed its checks.
  bool asked = false;
  EXPECT_EQ(failure_of([&] {
              save_church_logo(
                  "/no/such/file.png", book.admin,
                  [&]() -> std::filesystem::path {
                    asked = true;
                    throw Failure("unknown path");
                  },
                  book.db, book.sessions);
            }),
            "Selected logo file was not found.");
  EXPECT_FALSE(asked);
  // A save in a later second adds a file and leaves the earlier copies (and
  // no partial file) behind.
  set_clock_source([second] { return std::chrono::system_clock::time_point(std::chrono::seconds(second + 1)); });
  const auto logos = data_dir / "logos";
  EXPECT_EQ(save_church_logo(write("crest.jpg"), book.admin, data_dir, book.db, book.sessions),
            (logos / ("church-logo-" + std::to_string(second + 1) + ".jpg")).string());
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(logos)) files.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order. After sorting, .jpeg precedes .jpg, and the later
  // second follows the earlier one.
  std::sort(files.begin(), files.end());
  const std::string at = "church-logo-" + std::to_string(second);
  const std::string next = "church-logo-" + std::to_string(second + 1);
  EXPECT_EQ(files, (std::vector<std::string>{at + ".jpeg", at + ".jpg", at + ".png", next + ".jpg"}));
  // The clock source outlives the test body, so it is cleared for the tests that run after this
  // one in the same process.
  set_clock_source(nullptr);
  // Neither the setup done by Book nor saving a logo writes an audit row.
  EXPECT_EQ(book.audit_rows(), 0);
}

}  // namespace
}  // namespace vestrel::testing
