/*
 * Checks that accepting the legal terms refuses a missing consent or a wrong version without
 * storing anything, and that a good acceptance is kept as a single row which counts only while its
 * version is the current one.
 */
#include "command_fixture.h"

namespace vestrel {
namespace {

using testing::failure_text;

class LegalTermsTest : public testing::AccessCommandTest {};

TEST_F(LegalTermsTest, AcceptanceChecksAndStorage) {
  EXPECT_FALSE(has_accepted_legal_terms(db_));
  struct Case {
    std::string version;
    bool accepted;
    std::string error;
  };
  // The first case is wrong in both ways and shows that consent is tested before the version; the
  // last shows that a matching prefix is not enough.
  for (const Case& c : {Case{"1999-01-01.1", false, "Legal terms must be accepted before using this application."},
                        Case{"2026-05-22.0", true, "Legal terms version does not match this application version."},
                        Case{"2026-05-22.1x", true, "Legal terms version does not match this application version."}}) {
    AcceptLegalTermsInput input{c.version, "English", c.accepted};
    EXPECT_EQ(failure_text([&] { accept_legal_terms(input, db_); }), c.error) << c.version;
  }
  EXPECT_EQ(count("legal_acceptances"), 0);

  // The version is trimmed before the comparison, and a blank language does not block acceptance.
  AcceptLegalTermsInput input{" 2026-05-22.1\t", "  ", true};
  EXPECT_TRUE(accept_legal_terms(input, db_));
  input.language = " Spanish ";
  EXPECT_TRUE(accept_legal_terms(input, db_));
  // The second acceptance overwrote the first, language included.
  EXPECT_EQ(count("legal_acceptances"), 1);
  EXPECT_EQ(scalar<std::string>("SELECT terms_version FROM legal_acceptances"), "2026-05-22.1");
  EXPECT_EQ(scalar<std::string>("SELECT accepted_language FROM legal_acceptances"), "Spanish");
  EXPECT_TRUE(has_accepted_legal_terms(db_));

  db_.lock()->execute("UPDATE legal_acceptances SET terms_version = '2025-01-01.1'");
  EXPECT_FALSE(has_accepted_legal_terms(db_));
}

}  // namespace
}  // namespace vestrel
