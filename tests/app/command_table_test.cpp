// Every command name dispatches, reads its arguments in its own order and
// stops at the first missing one; the body runs only once all of its
// arguments read fine.
#include <set>

#include "app/command_kit.h"
#include "app_fixture.h"

namespace vestrel::testing {
namespace {

using nlohmann::json;

// A request value that reads as each record (array form, every field).
json sample_input(std::string_view record) {
  // Built once, on first use. The arrays are positional: each element fills the field at the same
  // place, so a sample must follow its record's field order and length. For example,
  // [1,"n","Admin"] gives UpdateUserInput its id, full name and role. Records made up of strings
  // alone are filled with the right number of "x".
  static const std::map<std::string, json, std::less<>> samples = {
      {"AcceptLegalTermsInput", json::parse(R"(["v1","English",true])")},
      {"InitialSetupInput", json(std::vector<std::string>(13, "x"))},
      {"LoginInput", json::parse(R"(["u","p"])")},
      {"ChangePasswordInput", json::parse(R"(["u","p","q"])")},
      {"ResetPasswordWithRecoveryInput", json::parse(R"(["u","k","q"])")},
      {"NewUserInput", json::parse(R"(["n","u","p","Admin"])")},
      {"UpdateUserInput", json::parse(R"([1,"n","Admin"])")},
      {"IdInput", json::parse("[1]")},
      {"UpdateChurchProfileInput", json(std::vector<std::string>(10, "x"))},
      {"NewFundInput", json::parse(R"(["n","d",null])")},
      {"UpdateFundInput", json::parse(R"([1,"n","d","local"])")},
      {"UpdateFundScopeInput", json::parse(R"([1,"local"])")},
      {"NewAccountInput", json::parse(R"(["n","Checking",0,"d"])")},
      {"UpdateAccountInput", json::parse(R"([1,"n","Checking","d"])")},
      {"NewDonorInput", json::parse(R"(["n","e","p","English"])")},
      {"MonthlySummaryInput", json::parse("[2026,1]")},
      {"MonthlyCloseInput", json::parse(R"([2026,1,"n"])")},
      {"AnnualSummaryInput", json::parse("[2026]")},
      {"AnnualCloseInput", json::parse(R"([2026,"n"])")},
      {"AnnualStatementsInput", json::parse(R"([2026,"English",null])")},
      {"NewDonationInput", json::parse(R"(["2026-01-04",1,null,"f","a",100,"r"])")},
      {"UpdateDonationInput", json::parse(R"([1,"2026-01-04",1,null,"f","a",100,"r"])")},
      {"IdReasonInput", json::parse(R"([1,"r"])")},
      {"NewWeeklyBatchInput", json(std::vector<std::string>(5, "x"))},
      {"CloseWeeklyBatchInput", json::parse(R"([1,100,"n"])")},
      {"NewExpenseInput", json::parse(R"(["d","p","f","a",100,"c","r","n"])")},
      {"UpdateExpenseInput", json::parse(R"([1,"d","p","f","a",100,"c","r","n"])")},
      {"NewInternalTransferInput", json::parse(R"(["d","f","g","a","b",100,"r","n"])")},
      {"UpdateInternalTransferInput", json::parse(R"([1,"d","f","g","a","b",100,"r","n"])")},
      {"NewConferenceRemittanceInput", json::parse(R"(["d","f","a",100,"c","r","n"])")},
      {"NewConferenceRemittanceBatchInput", json::parse(R"(["d","a","c","r","n",[["f",100,"n"]]])")},
      {"BackupPasswordInput", json::parse(R"(["password1"])")},
  };
  // at() throws std::out_of_range for a record without a sample, so a new record name in the rows
  // below needs an entry above. It takes the map's own key type, hence the copy into a string.
  return samples.at(std::string(record));
}

// One expected command. The tests compare it by position with the real table and use it to build
// up a valid payload key by key.
struct Row {
  std::string name;
  // The order matters, because the tests add these keys one at a time and expect the next one to
  // be reported as missing. With create_encrypted_backup, an empty object is refused for
  // destinationDir, then for input, then for sessionToken.
  std::vector<std::string> keys;  // the JSON-valued required keys, in reading order
  // This picks a sample and need not be the struct name shown in errors: archive_fund uses IdInput
  // here, while its error text speaks of FundStatusInput. It stays empty when the command reads no
  // `input`, as sample_input is then not called.
  std::string record;             // sample kind for `input`, if read
};

// The commands and what their wrappers read from the payload, in order.
const std::vector<Row>& rows() {
  // A new command has to go in at the same position as in command_table(), since the two are
  // compared index by index. The table is static, so references to its rows stay valid while the
  // tests loop over them.
  static const std::vector<Row> table = {
      {"is_configured", {}, ""},
      {"has_accepted_legal_terms", {}, ""},
      {"accept_legal_terms", {"input"}, "AcceptLegalTermsInput"},
      {"quit_app", {}, ""},
      {"print_current_window", {}, ""},
      {"create_initial_setup", {"input"}, "InitialSetupInput"},
      {"login", {"input"}, "LoginInput"},
      {"logout", {"sessionToken"}, ""},
      {"update_church_profile", {"input", "sessionToken"}, "UpdateChurchProfileInput"},
      {"change_password", {"input", "sessionToken"}, "ChangePasswordInput"},
      {"reset_password_with_recovery", {"input"}, "ResetPasswordWithRecoveryInput"},
      {"rotate_password_recovery_key", {"sessionToken"}, ""},
      {"list_users", {"sessionToken"}, ""},
      {"create_user", {"input", "sessionToken"}, "NewUserInput"},
      {"deactivate_user", {"input", "sessionToken"}, "IdInput"},
      {"reactivate_user", {"input", "sessionToken"}, "IdInput"},
      {"update_user", {"input", "sessionToken"}, "UpdateUserInput"},
      {"list_donors", {"sessionToken"}, ""},
      {"create_donor", {"input", "sessionToken"}, "NewDonorInput"},
      {"list_donations", {"sessionToken"}, ""},
      {"list_expenses", {"sessionToken"}, ""},
      {"list_internal_transfers", {"sessionToken"}, ""},
      {"create_internal_transfer", {"input", "sessionToken"}, "NewInternalTransferInput"},
      {"update_internal_transfer", {"input", "sessionToken"}, "UpdateInternalTransferInput"},
      {"create_expense", {"input", "sessionToken"}, "NewExpenseInput"},
      {"update_expense", {"input", "sessionToken"}, "UpdateExpenseInput"},
      {"void_expense", {"input", "sessionToken"}, "IdReasonInput"},
      {"create_donation", {"input", "sessionToken"}, "NewDonationInput"},
      {"update_donation", {"input", "sessionToken"}, "UpdateDonationInput"},
      {"void_donation", {"input", "sessionToken"}, "IdReasonInput"},
      {"list_weekly_batches", {"sessionToken"}, ""},
      {"create_weekly_batch", {"input", "sessionToken"}, "NewWeeklyBatchInput"},
      {"close_weekly_batch", {"input", "sessionToken"}, "CloseWeeklyBatchInput"},
      {"reopen_weekly_batch", {"input", "sessionToken"}, "IdReasonInput"},
      {"get_conference_report", {"input", "sessionToken"}, "MonthlySummaryInput"},
      {"list_conference_remittances", {"sessionToken"}, ""},
      {"create_conference_remittance", {"input", "sessionToken"}, "NewConferenceRemittanceInput"},
      {"list_conference_remittance_batches", {"sessionToken"}, ""},
      {"create_conference_remittance_batch", {"input", "sessionToken"}, "NewConferenceRemittanceBatchInput"},
      {"void_conference_remittance_batch", {"input", "sessionToken"}, "IdReasonInput"},
      {"list_monthly_close_statuses", {"sessionToken"}, ""},
      {"get_monthly_summary", {"input", "sessionToken"}, "MonthlySummaryInput"},
      {"get_annual_summary", {"input", "sessionToken"}, "AnnualSummaryInput"},
      {"close_year", {"input", "sessionToken"}, "AnnualCloseInput"},
      {"reopen_year", {"input", "sessionToken"}, "AnnualCloseInput"},
      {"get_annual_donor_statements", {"input", "sessionToken"}, "AnnualStatementsInput"},
      {"close_month", {"input", "sessionToken"}, "MonthlyCloseInput"},
      {"reopen_month", {"input", "sessionToken"}, "MonthlyCloseInput"},
      {"get_storage_locations", {"sessionToken"}, ""},
      {"create_local_backup", {"destinationDir", "sessionToken"}, ""},
      {"create_encrypted_backup", {"destinationDir", "input", "sessionToken"}, "BackupPasswordInput"},
      {"restore_local_backup", {"backupDir", "sessionToken"}, ""},
      {"restore_encrypted_backup", {"backupFile", "input", "sessionToken"}, "BackupPasswordInput"},
      {"save_church_logo", {"sourcePath", "sessionToken"}, ""},
      {"list_audit_logs", {"sessionToken"}, ""},
      {"verify_audit_journal_integrity", {"sessionToken"}, ""},
      {"get_audit_journal_status", {"sessionToken"}, ""},
      {"list_funds", {"sessionToken"}, ""},
      {"create_fund", {"input", "sessionToken"}, "NewFundInput"},
      {"update_fund", {"input", "sessionToken"}, "UpdateFundInput"},
      {"update_fund_scope", {"input", "sessionToken"}, "UpdateFundScopeInput"},
      {"archive_fund", {"input", "sessionToken"}, "IdInput"},
      {"reactivate_fund", {"input", "sessionToken"}, "IdInput"},
      {"save_text_file", {"path", "contents", "sessionToken"}, ""},
      {"list_accounts", {"sessionToken"}, ""},
      {"create_account", {"input", "sessionToken"}, "NewAccountInput"},
      {"update_account", {"input", "sessionToken"}, "UpdateAccountInput"},
      {"archive_account", {"input", "sessionToken"}, "IdInput"},
      {"reactivate_account", {"input", "sessionToken"}, "IdInput"},
  };
  return table;
}

class CommandTableTest : public AppTest {
 protected:
  // Gives a value that reads without error for the key, though the command's body may still refuse
  // it. Keys other than `input` all take strings; the one made for sessionToken is a path and
  // matches no opened session, so commands that check their session turn it down.
  json value_for(const Row& row, const std::string& key) {
    if (key == "input") return sample_input(row.record);
    // Paths that a real body might touch stay inside the test folder.
    return (folder.path() / ("arg-" + key)).string();
  }
};

TEST_F(CommandTableTest, TheTableHoldsExactlyTheSixtyNineCommandsInOrder) {
  const auto table = app::commands::command_table();
  // Both sizes are asserted before the loop, so a missing row ends the test here instead of
  // indexing past the end.
  ASSERT_EQ(table.size(), 69u);
  ASSERT_EQ(rows().size(), 69u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, rows()[i].name) << "row " << i + 1;
    // The bounds are the shortest and longest names in the table: "login" has 5 characters and
    // "create_conference_remittance_batch" has 34. A command with a name outside this range needs
    // them changed.
    EXPECT_GE(table[i].name.size(), 5u);
    EXPECT_LE(table[i].name.size(), 34u);
    names.insert(table[i].name);
  }
  // A set drops duplicates, so 69 entries mean that no name occurs twice.
  EXPECT_EQ(names.size(), 69u);
}

TEST_F(CommandTableTest, EveryCommandReadsItsArgumentsInOrderBeforeItsBodyRuns) {
  // All rows share one backend, so each body runs on whatever the bodies of earlier rows left
  // behind.
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    json arguments = json::object();
    for (const std::string& key : row.keys) {
      // All keys before this one are already present and valid, so the error has to name this key.
      // A command that read its arguments in another order would name a different one.
      EXPECT_EQ(failure_text(call(row.name, arguments)), "invalid args `" + key + "` for command `" + row.name +
                                                             "`: command " + row.name + " missing required key " +
                                                             key);
      arguments[key] = value_for(row, key);
    }
    // Unread keys are ignored. Once every argument reads, the body runs and
    // answers for itself (with these made-up values, usually a refusal).
    arguments["someOtherKey"] = json::array({1, 2});
    const app::Answer answer = call(row.name, arguments);
    if (!answer.ok) {
      const std::string text = failure_text(answer);
      // Searching backwards from position 0 only finds a match at the very start. The short prefix
      // covers both "invalid args" for a single argument and "invalid arguments" for the whole
      // text, so any other failure must come from the body.
      EXPECT_EQ(text.rfind("invalid arg", 0), std::string::npos) << text;
    }
    // A byte payload stops at the first JSON-valued argument, if any.
    if (!row.keys.empty()) {
      // Only the first key is expected, even for commands with several, because reading stops
      // there. Commands without keys have nothing to refuse and are skipped.
      EXPECT_EQ(failure_text(call_raw(row.name, std::nullopt)),
                "invalid args `" + row.keys.front() + "` for command `" + row.name + "`: command " + row.name +
                    " expected a value for key " + row.keys.front() + " but the IPC call used a bytes payload");
    }
  }
}

TEST_F(CommandTableTest, NamesMatchByteForByte) {
  // The explicit length of 6 keeps the NUL byte in the name. Without it the string would end at
  // "login" and match a real command.
  const std::vector<std::string> wrong = {" login",     "Login",       "login ",     "",
                                         "list_fund",  "list_fundss", "LIST_FUNDS", std::string("login\0", 6),
                                         "quit_app\n"};
  for (const std::string& name : wrong) {
    // An unknown name yields no answer at all, which lets the caller tell it apart from a command
    // that ran and failed.
    EXPECT_FALSE(app::dispatch_command(name, "{}", host, *state).has_value()) << name;
  }
  // The name goes into the text unchanged, so its own leading space makes two spaces after
  // "Command".
  EXPECT_EQ(app::command_not_found_text(" login"), "Command  login not found");
  // The required input is missing, yet there is an answer: a known name gives a value even when
  // the command fails.
  EXPECT_TRUE(app::dispatch_command("login", "{}", host, *state).has_value());
}

TEST_F(CommandTableTest, ArgumentErrorsNameTheFirstBadArgument) {
  struct Case {
    std::string command;
    // nullopt stands for a byte payload, as in call_raw.
    std::optional<std::string> arguments;
    std::string expected;
  };
  // Reading goes in order and stops at the first bad argument, so create_user with {} names input
  // and says nothing of sessionToken. Payloads that are valid JSON but not an object, such as []
  // or null, count as having no keys. A key that is present but unsuitable gets an error on its
  // type, fields or length instead.
  const std::vector<Case> cases = {
      {"create_user", "{}",
       "invalid args `input` for command `create_user`: command create_user missing required key input"},
      {"create_user", R"({"input":["n","u","p","Admin"],"sessionToken":null})",
       "invalid args `sessionToken` for command `create_user`: invalid type: null, expected a string"},
      {"create_fund", R"({"input":null,"sessionToken":"t"})",
       "invalid args `input` for command `create_fund`: invalid type: null, expected struct NewFundInput"},
      {"get_conference_report", R"({"input":{"year":2026},"sessionToken":"t"})",
       "invalid args `input` for command `get_conference_report`: missing field `month`"},
      {"archive_fund", R"({"input":[],"sessionToken":"t"})",
       "invalid args `input` for command `archive_fund`: invalid length 0, expected struct FundStatusInput with 1 "
       "element"},
      {"list_users", "[]",
       "invalid args `sessionToken` for command `list_users`: command list_users missing required key sessionToken"},
      {"create_fund", R"([{"input":["n","d",null]}])",
       "invalid args `input` for command `create_fund`: command create_fund missing required key input"},
      {"list_users", "null",
       "invalid args `sessionToken` for command `list_users`: command list_users missing required key sessionToken"},
      {"logout", R"({"sessionToken":5})",
       "invalid args `sessionToken` for command `logout`: invalid type: integer `5`, expected a string"},
      {"create_encrypted_backup", "{}",
       "invalid args `destinationDir` for command `create_encrypted_backup`: command create_encrypted_backup missing "
       "required key destinationDir"},
      {"list_funds", std::nullopt,
       "invalid args `sessionToken` for command `list_funds`: command list_funds expected a value for key "
       "sessionToken but the IPC call used a bytes payload"},
      {"save_text_file", std::nullopt,
       "invalid args `path` for command `save_text_file`: command save_text_file expected a value for key path but "
       "the IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.arguments.value_or("<bytes>"));
    EXPECT_EQ(failure_text(call_raw(c.command, c.arguments)), c.expected);
  }
}

TEST_F(CommandTableTest, CommandsWithoutJsonArgumentsRunOnAByteOrArrayPayload) {
  EXPECT_TRUE(call_raw("print_current_window", std::nullopt).ok);
  EXPECT_TRUE(call_raw("print_current_window", "[1,2]").ok);
  // Counting the prints shows that the body ran for both payloads; an ok answer alone would not.
  EXPECT_EQ(host.prints, 2);
  // The exit request goes to the recording host, so the test process carries on after it.
  EXPECT_TRUE(call_raw("quit_app", std::nullopt).ok);
  const app::Answer configured = call_raw("is_configured", std::nullopt);
  ASSERT_TRUE(configured.ok) << configured.json;
  // The fixture opens a session but sets up no church, so the answer is the JSON text for false.
  EXPECT_EQ(configured.json, "false");
}

TEST_F(CommandTableTest, ArgumentTextThatIsNotJsonIsRefusedWithoutRunningTheCommand) {
  // quit_app and is_configured read no arguments, yet they must be refused as well: the text has
  // to parse as a whole before the command is run.
  for (const char* command : {"list_funds", "quit_app", "is_configured"}) {
    // Besides cut-off and plain text, the list has a second value after a complete one and a
    // string with the byte 0xFF, which is not valid UTF-8.
    for (const char* text : {"{", "{\"sessionToken\":", "not json", "", "{} {}", "{\"a\":\"\xff\"}"}) {
      SCOPED_TRACE(std::string(command) + " " + text);
      const std::string failure = failure_text(call_raw(command, text));
      // Only the start is compared, since the rest is the parser's own description and differs
      // with each text.
      EXPECT_EQ(failure.rfind("invalid arguments for command `" + std::string(command) + "`: ", 0), 0u) << failure;
    }
  }
  // quit_app was among the commands tried, so an empty list shows that its body did not run for
  // any of the bad texts.
  EXPECT_TRUE(host.exit_codes.empty());
}

TEST_F(CommandTableTest, ArgumentTextNeverComesBackInTheAnswer) {
  const std::string secret = "correct horse battery";
  // The password is put where the parser meets it in three ways: the text ends inside the string,
  // a raw control character breaks the string, or a byte-order mark spoils the text from its first
  // byte.
  const std::vector<std::string> texts = {
      R"({"input":{"username":"ada","password":")" + secret,
      R"({"input":{"username":"ada","password":")" + secret + "\x01\"}}",
      "\xEF\xBB\xBF" R"({"input":{"username":"ada","password":")" + secret + "\"}}",
  };
  for (const std::string& text : texts) {
    const std::string failure = failure_text(call_raw("login", text));
    EXPECT_EQ(failure.rfind("invalid arguments for command `login`: [json.exception.parse_error.101] parse error", 0),
              0u)
        << failure;
    // The JSON library's own message quotes what it read last, which here could include the
    // password. Looking for a word from the middle of it also catches a partial quote, and "last
    // read" catches the quoting part itself.
    EXPECT_EQ(failure.find("horse"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("last read"), std::string::npos) << failure;
  }
  // Left to itself, the JSON library skips a leading UTF-8 byte-order mark. Here the mark is
  // refused, and the error points to the first byte.
  EXPECT_EQ(failure_text(call_raw("list_funds", "\xEF\xBB\xBF{}")),
            "invalid arguments for command `list_funds`: [json.exception.parse_error.101] parse error at line 1, "
            "column 1: syntax error while parsing value - invalid literal");
  // The length of 11 keeps the NUL and the text after it: two braces, the NUL, a space and seven
  // letters. The JSON library takes a NUL for the end of input, so without a separate refusal {}
  // would be accepted and the rest ignored. Column 3 is the NUL's place.
  EXPECT_EQ(failure_text(call_raw("list_funds", std::string("{}\0 garbage", 11))),
            "invalid arguments for command `list_funds`: [json.exception.parse_error.101] parse error at line 1, "
            "column 3: syntax error while parsing value - invalid literal; expected end of input");
}

TEST_F(CommandTableTest, ANumberBeyondADoubleOnlyFailsTheArgumentThatReadsIt) {
  // A double ends near 1.8e308, so 1e400 does not fit, and the JSON library by default rejects the
  // whole text for such a number. Here it does no harm in `note`, which list_funds does not read.
  // The fixture's real Admin token lets the command succeed.
  const app::Answer funds = call_raw("list_funds", R"({"sessionToken":")" + token + R"(","note":1e400})");
  EXPECT_TRUE(funds.ok) << funds.json;
  // The same kind of number in a field that is read turns into negative infinity and is refused as
  // a floating point value where an integer is needed. The error names input, the argument that
  // holds it, although the session token is valid.
  EXPECT_EQ(failure_text(call_raw("get_annual_summary", R"({"input":{"year":-1e400},"sessionToken":")" + token + "\"}")),
            "invalid args `input` for command `get_annual_summary`: invalid type: floating point `-inf`, expected i64");
}

}  // namespace
}  // namespace vestrel::testing
