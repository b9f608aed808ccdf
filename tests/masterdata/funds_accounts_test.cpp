// Funds and accounts: check order, uniqueness, archive rules and snapshots.
#include "support/book.h"

namespace vestrel::testing {
namespace {

// Checks the two registers, funds and accounts, through their commands: creating, editing,
// archiving, reactivating and looking up by name. A test builds its own database, runs commands
// under a role's token and reads the newest audit row straight after, since a further audited
// command would push that row out of first place. States that the commands would refuse to
// produce, such as clashing names, are written with direct SQL. Row counts taken before and after
// show which calls leave the audit log untouched, and deliberately doubled mistakes show the order
// of the checks.
NewFundInput new_fund(std::string name, std::optional<std::string> scope = std::nullopt, std::string description = "") {
  return NewFundInput{std::move(name), std::move(description), std::move(scope)};
}

// The opening balance is in cents and the description is always empty, so a test names only what
// it varies.
NewAccountInput new_account(std::string name, std::string type = "Checking", std::int64_t opening = 0) {
  return NewAccountInput{std::move(name), std::move(type), opening, ""};
}

// Joins name and state and keeps the list's order, so one comparison covers order, state and
// unexpected extra funds.
std::vector<std::string> fund_names(const std::vector<Fund>& funds) {
  std::vector<std::string> names;
  for (const Fund& fund : funds) names.push_back(fund.name + "/" + fund.status);
  return names;
}

TEST(Funds, CreateTrimsNormalisesScopeAndAuditsSortedSnapshot) {
  Book book;
  struct Case {
    std::optional<std::string> scope;
    std::string stored;
  };
  // The scope is trimmed and then matched with its letter case: "  conference " is kept as
  // conference, but Conference is not recognised. Missing and unrecognised scopes become local
  // rather than being refused.
  const std::vector<Case> cases = {{std::nullopt, "local"}, {"  conference ", "conference"},
                                   {"Conference", "local"}, {"custom", "custom"}, {"other", "local"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "Fund " + std::to_string(++n);
    const auto funds = create_fund(new_fund("  " + name + "  ", c.scope, " note "), book.treasurer, book.db,
                                   book.sessions, book.journal);
    // Searching for the name without its padding finds nothing unless the name was trimmed before
    // it was stored.
    const auto it = std::find_if(funds.begin(), funds.end(), [&](const Fund& f) { return f.name == name; });
    ASSERT_NE(it, funds.end());
    EXPECT_EQ(it->fund_scope, c.stored);
    EXPECT_EQ(it->description, "note");
    EXPECT_FALSE(it->is_default);
    EXPECT_EQ(it->status, "Active");
  }
  create_fund(new_fund("General"), book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"description":"","fundScope":"local","name":"General"})");
  // A creation has no earlier state, so its before column reads as empty text.
  EXPECT_EQ(book.text("SELECT before_json FROM audit_logs ORDER BY id DESC LIMIT 1"), "");
  EXPECT_EQ(book.text("SELECT summary FROM audit_logs ORDER BY id DESC LIMIT 1"), "Fund created: General");
}

TEST(Funds, RefusalsAndTheirOrder) {
  Book book;
  create_fund(new_fund("General"), book.admin, book.db, book.sessions, book.journal);
  create_fund(new_fund("Missions"), book.admin, book.db, book.sessions, book.journal);
  const std::int64_t general = book.count("SELECT id FROM funds WHERE name = 'General'");
  const std::int64_t before = book.audit_rows();

  // Role first, then the blank name, then the database checks.
  EXPECT_EQ(failure_of([&] { create_fund(new_fund("  "), book.viewer, book.db, book.sessions, book.journal); }),
            std::string(kAdminOrTreasurerRequiredText));
  // A tab counts as blank too, so this name is empty after trimming.
  EXPECT_EQ(failure_of([&] { create_fund(new_fund(" \t "), book.admin, book.db, book.sessions, book.journal); }),
            "Fund name is required.");
  // Uniqueness ignores ASCII letter case, so general clashes with the stored General.
  EXPECT_EQ(failure_of([&] { create_fund(new_fund("general"), book.admin, book.db, book.sessions, book.journal); }),
            "Another fund already uses this name.");
  // The name check comes before the existence check.
  EXPECT_EQ(failure_of([&] {
              update_fund({9999, "MISSIONS", "", "local"}, book.admin, book.db, book.sessions, book.journal);
            }),
            "Another fund already uses this name.");
  EXPECT_EQ(failure_of([&] {
              update_fund({9999, "Fresh", "", "local"}, book.admin, book.db, book.sessions, book.journal);
            }),
            "Fund was not found.");
  // These three commands take no name, so an unknown id is the first thing wrong with them.
  for (const auto& body : std::vector<std::function<void()>>{
           [&] { update_fund_scope({9999, "conference"}, book.admin, book.db, book.sessions, book.journal); },
           [&] { archive_fund(9999, book.admin, book.db, book.sessions, book.journal); },
           [&] { reactivate_fund(9999, book.admin, book.db, book.sessions, book.journal); }}) {
    EXPECT_EQ(failure_of(body), "Fund was not found.");
  }
  EXPECT_EQ(book.audit_rows(), before);

  // A fund may keep its own name or change only its letter case.
  const auto funds =
      update_fund({general, "GENERAL", " d ", " custom"}, book.admin, book.db, book.sessions, book.journal);
  // The name check has to leave out the fund being edited; otherwise General could not become
  // GENERAL, nor be saved under its own name.
  EXPECT_EQ(fund_names(funds), (std::vector<std::string>{"GENERAL/Active", "Missions/Active"}));
  EXPECT_EQ(book.text("SELECT before_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"description":"","fundScope":"local","name":"General","status":"Active"})");
  EXPECT_EQ(book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"description":"d","fundScope":"custom","name":"GENERAL","status":"Active"})");
}

TEST(Funds, ArchiveKeepsOneActiveFundAndProtectsDefaults) {
  Book book;
  create_fund(new_fund("General"), book.admin, book.db, book.sessions, book.journal);
  const std::int64_t general = book.count("SELECT id FROM funds WHERE name = 'General'");
  // General is the only active fund after the setup, so archiving it would leave none to post to.
  EXPECT_EQ(failure_of([&] { archive_fund(general, book.admin, book.db, book.sessions, book.journal); }),
            "At least one active fund is required.");

  create_fund(new_fund("Building"), book.admin, book.db, book.sessions, book.journal);
  const std::int64_t building = book.count("SELECT id FROM funds WHERE name = 'Building'");
  // Building is active as well now, so General may go. The call also shows that a Treasurer may
  // archive.
  auto funds = archive_fund(general, book.treasurer, book.db, book.sessions, book.journal);
  EXPECT_EQ(fund_names(funds), (std::vector<std::string>{"Building/Active", "General/Inactive"}));
  EXPECT_EQ(book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"name":"General","status":"Inactive"})");
  // Two funds exist, but the archived one does not count towards the one that must stay active.
  EXPECT_EQ(failure_of([&] { archive_fund(building, book.admin, book.db, book.sessions, book.journal); }),
            "At least one active fund is required.");

  // Archiving an archived fund, or reactivating an active one, changes nothing.
  std::int64_t rows = book.audit_rows();
  // Building is the only active fund here, yet this call is not refused: a fund already archived
  // is left alone before the active funds are counted. Counting first would turn this harmless
  // repeat into a failure.
  archive_fund(general, book.admin, book.db, book.sessions, book.journal);
  reactivate_fund(building, book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(book.audit_rows(), rows);

  // An archived fund is still edited and stays archived; lookups never find it.
  funds = update_fund({general, "General", "x", "local"}, book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(fund_names(funds), (std::vector<std::string>{"Building/Active", "General/Inactive"}));
  EXPECT_EQ(book.text("SELECT before_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"description":"","fundScope":"local","name":"General","status":"Inactive"})");
  EXPECT_EQ(book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"description":"x","fundScope":"local","name":"General","status":"Inactive"})");
  // The lookup treats an archived fund and an unknown name alike, with one text for both.
  EXPECT_EQ(failure_of([&] { find_active_fund(*book.db.lock(), "General"); }), "Fund was not found or is inactive.");

  // The archived name is still taken; a clash also stops its revival.
  EXPECT_EQ(failure_of([&] { create_fund(new_fund("GENERAL"), book.admin, book.db, book.sessions, book.journal); }),
            "Another fund already uses this name.");
  // The clash is made by direct SQL because update_fund would refuse it. Reactivation has to
  // compare names again, since the stored names may have changed while the fund was archived.
  book.exec("UPDATE funds SET name = 'GENERAL' WHERE id = " + std::to_string(building));
  EXPECT_EQ(failure_of([&] { reactivate_fund(general, book.admin, book.db, book.sessions, book.journal); }),
            "Another fund already uses this name.");
  // With the clash gone, the same reactivation goes through, so the name was the only obstacle.
  book.exec("UPDATE funds SET name = 'Building' WHERE id = " + std::to_string(building));
  funds = reactivate_fund(general, book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(fund_names(funds), (std::vector<std::string>{"Building/Active", "General/Active"}));

  // A default fund is refused before its state is looked at, archived or not.
  book.exec("UPDATE funds SET is_default = 1, is_active = 0 WHERE id = " + std::to_string(general));
  rows = book.audit_rows();
  // The fund is already inactive, which for an ordinary fund would end quietly without a change.
  // The refusal shows that the default flag is looked at before that.
  EXPECT_EQ(failure_of([&] { archive_fund(general, book.admin, book.db, book.sessions, book.journal); }),
            "Default funds cannot be archived.");
  EXPECT_EQ(book.audit_rows(), rows);
}

TEST(Funds, ScopeChangeAlwaysAuditsAndLookupsAreExact) {
  Book book;
  create_fund(new_fund("Conference Tithe", "conference"), book.admin, book.db, book.sessions, book.journal);
  create_fund(new_fund("\xC3\x89glise"), book.admin, book.db, book.sessions, book.journal);
  // Non-ASCII letters are not folded: É and é are different names.
  create_fund(new_fund("\xC3\xA9glise"), book.admin, book.db, book.sessions, book.journal);
  const std::int64_t id = book.count("SELECT id FROM funds WHERE name = 'Conference Tithe'");
  // The scope is the one already stored, yet a row is written with equal snapshots. Archiving
  // differs: repeating it writes nothing.
  update_fund_scope({id, "conference"}, book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(book.text("SELECT before_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"));
  EXPECT_EQ(book.text("SELECT summary FROM audit_logs ORDER BY id DESC LIMIT 1"),
            "Fund destination updated: Conference Tithe");
  // Scopes are matched with their letter case here as well, so CONFERENCE is stored as local,
  // without an error.
  const auto funds = update_fund_scope({id, "CONFERENCE"}, book.admin, book.db, book.sessions, book.journal);
  // The fund is at the front because its ASCII name sorts before the two that start with a
  // non-ASCII letter.
  EXPECT_EQ(funds.front().fund_scope, "local");

  // The lock is held from here to the end of the test, so what follows works on this connection
  // and calls nothing that locks book.db again.
  auto connection = book.db.lock();
  const ActiveFund found = find_active_fund(*connection, "  Conference Tithe ");
  EXPECT_EQ(found.id, id);
  EXPECT_EQ(found.name, "Conference Tithe");
  EXPECT_EQ(found.fund_scope, "local");
  // A lookup trims the name but then wants its exact letter case, whereas the uniqueness check
  // ignores case. A name that clashes on creation may therefore still not be found.
  EXPECT_EQ(failure_of([&] { find_active_fund(*connection, "conference tithe"); }),
            "Fund was not found or is inactive.");
}

TEST(Accounts, TypesBalancesAndSnapshots) {
  Book book;
  // Pairs of the type given and the type stored. Types are trimmed and matched with their letter
  // case; anything else, empty text included, becomes Checking.
  const std::vector<std::pair<std::string, std::string>> types = {
      {" Savings ", "Savings"}, {"savings", "Checking"}, {"", "Checking"}, {"Cash", "Cash"},
      {"External", "External"}, {"Other", "Other"},      {"SAVINGS", "Checking"}};
  int n = 0;
  for (const auto& [given, stored] : types) {
    const std::string name = "Acct " + std::to_string(++n);
    // Names are numbered because they must be unique, and the opening balance is negative to show
    // that an overdrawn start is accepted.
    const auto accounts =
        create_account(new_account(name, given, -250), book.admin, book.db, book.sessions, book.journal);
    const auto it = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.name == name; });
    ASSERT_NE(it, accounts.end());
    EXPECT_EQ(it->account_type, stored) << given;
    EXPECT_EQ(it->opening_balance_cents, -250);
  }
  create_account(new_account("  Petty cash ", "Cash", 500), book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"accountType":"Cash","description":"","name":"Petty cash","openingBalanceCents":500})");
  EXPECT_EQ(book.text("SELECT summary FROM audit_logs ORDER BY id DESC LIMIT 1"), "Account created: Petty cash");
  const std::int64_t petty = book.count("SELECT id FROM accounts WHERE name = 'Petty cash'");
  // Repeating the stored values still writes an update with equal snapshots.
  update_account({petty, "Petty cash", "Cash", ""}, book.admin, book.db, book.sessions, book.journal);
  // The update input carries no opening balance, but the snapshot still shows 500: the amount
  // comes from the stored account and is not reset by an edit.
  EXPECT_EQ(book.text("SELECT before_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"accountType":"Cash","description":"","name":"Petty cash","openingBalanceCents":500,"status":"Active"})");
  EXPECT_EQ(book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            book.text("SELECT before_json FROM audit_logs ORDER BY id DESC LIMIT 1"));
}

TEST(Accounts, RefusalsAndArchiveRules) {
  Book book;
  const std::int64_t rows0 = book.audit_rows();
  EXPECT_EQ(failure_of([&] { create_account(new_account(" "), book.admin, book.db, book.sessions, book.journal); }),
            "Account name is required.");
  create_account(new_account("Cash"), book.admin, book.db, book.sessions, book.journal);
  const std::int64_t cash = book.count("SELECT id FROM accounts WHERE name = 'Cash'");
  // Cash is the only active account so far, and the same rule as for funds keeps it from being
  // archived.
  EXPECT_EQ(failure_of([&] { archive_account(cash, book.admin, book.db, book.sessions, book.journal); }),
            "At least one active account is required.");
  EXPECT_EQ(failure_of([&] { create_account(new_account("CASH"), book.admin, book.db, book.sessions, book.journal); }),
            "Another account already uses this name.");
  create_account(new_account("Bank"), book.admin, book.db, book.sessions, book.journal);
  // No account has the id 777, but the name clashes with Bank, and the clash is reported first.
  // With a free name, the next call reaches the missing account.
  EXPECT_EQ(failure_of([&] {
              update_account({777, "bank", "Checking", ""}, book.admin, book.db, book.sessions, book.journal);
            }),
            "Another account already uses this name.");
  EXPECT_EQ(failure_of([&] {
              update_account({777, "Vault", "Checking", ""}, book.admin, book.db, book.sessions, book.journal);
            }),
            "Account was not found.");
  // The two rows come from creating Cash and Bank; the five refusals in between add none.
  EXPECT_EQ(book.audit_rows(), rows0 + 2);

  // Changing only the letter case of its own name is allowed.
  update_account({cash, "CASH", "Cash", ""}, book.admin, book.db, book.sessions, book.journal);
  auto accounts = archive_account(cash, book.treasurer, book.db, book.sessions, book.journal);
  // The list is sorted by name, not by state: Bank comes before CASH, which stays in the list
  // after being archived.
  EXPECT_EQ(accounts.front().name, "Bank");
  EXPECT_EQ(accounts.back().status, "Inactive");
  const std::int64_t rows = book.audit_rows();
  // Bank is the only active account now, so this repeat also shows that the unchanged state is
  // noticed before active accounts are counted.
  archive_account(cash, book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(book.audit_rows(), rows);

  // The guard sits in a unique_ptr so that the lock can be given up in the middle of the test. The
  // double star goes through the pointer and then the guard to reach the connection.
  auto connection_guard = std::make_unique<DatabaseHandle::Guard>(book.db.lock());
  EXPECT_EQ(failure_of([&] { find_active_account(**connection_guard, "CASH"); }),
            "Account was not found or is inactive.");
  EXPECT_EQ(find_active_account(**connection_guard, " Bank ").name, "Bank");
  EXPECT_EQ(failure_of([&] { find_active_account(**connection_guard, "bank"); }),
            "Account was not found or is inactive.");
  // Must come before the next command, which is given book.db and needs the lock for itself.
  connection_guard.reset();

  accounts = reactivate_account(cash, book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(accounts.back().status, "Active");
  // The snapshots of a state change hold the name and the state alone, not the whole account as
  // those of an edit do.
  EXPECT_EQ(book.text("SELECT before_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"name":"CASH","status":"Inactive"})");
  // An active account whose stored name now clashes is refused too, and nothing is written.
  const std::int64_t before_clash = book.audit_rows();
  book.exec("UPDATE accounts SET name = 'cash' WHERE name = 'Bank'");
  // The account is active already, which without a clash would end quietly. The refusal shows that
  // names are compared before the state is.
  EXPECT_EQ(failure_of([&] { reactivate_account(cash, book.admin, book.db, book.sessions, book.journal); }),
            "Another account already uses this name.");
  book.exec("UPDATE accounts SET name = 'Bank' WHERE name = 'cash'");
  EXPECT_EQ(book.audit_rows(), before_clash);
  // A Viewer lists but does not change.
  EXPECT_EQ(list_accounts(book.viewer, book.db, book.sessions).size(), 2u);
  EXPECT_EQ(failure_of([&] { archive_account(cash, book.viewer, book.db, book.sessions, book.journal); }),
            std::string(kAdminOrTreasurerRequiredText));
  // An unknown token is answered as an expired session, not as a missing role.
  EXPECT_EQ(failure_of([&] { list_accounts("nope", book.db, book.sessions); }), std::string(kSessionExpiredText));
}

TEST(Funds, ListsSortIgnoringAsciiCase) {
  Book book;
  // Created out of order and in mixed case: plain byte order would give Banana, apple, cherry,
  // because capitals come before small letters.
  for (const char* name : {"cherry", "Banana", "apple"}) {
    create_fund(new_fund(name), book.admin, book.db, book.sessions, book.journal);
  }
  EXPECT_EQ(fund_names(list_funds(book.viewer, book.db, book.sessions)),
            (std::vector<std::string>{"apple/Active", "Banana/Active", "cherry/Active"}));
}

TEST(Funds, ANameThatIsNotValidUtf8CanBeChangedAndRepaired) {
  Book book;
  // Bytes an older program could have stored: a lone 0xFF, a three-byte
  // sequence cut short, a surrogate.
  book.exec("INSERT INTO funds (name, description) VALUES ('Spare', ''), (CAST(x'4f6c64ff20e28220eda080' AS TEXT), '')");
  // The damaged name is in the second row of the insert, so it has the highest id. Spare has to be
  // there as well, or archiving the other fund below would be refused as the last active one.
  const std::int64_t id = book.count("SELECT MAX(id) FROM funds");
  // Passes the name through the JSON writer and parses the result, so the test sees what a reader
  // of the JSON gets, not the raw stored bytes.
  const auto listed_name = [&] {
    for (const Fund& fund : list_funds(book.admin, book.db, book.sessions)) {
      if (fund.id == id) return nlohmann::json::parse(records::write_json(fund.name)).get<std::string>();
    }
    return std::string("(missing)");
  };
  const std::string shown = listed_name();
  // EF BF BD is the UTF-8 form of the replacement character U+FFFD. The lone byte gives one, the
  // sequence cut short gives one as a whole, and the surrogate gives three, one for each of its
  // bytes.
  EXPECT_EQ(shown, "Old\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // Parses the newest audit row's snapshot, so it has to be called before another audited command
  // is run.
  const auto snapshot_name = [&](const std::string& column) {
    return nlohmann::json::parse(book.text("SELECT " + column + " FROM audit_logs ORDER BY id DESC LIMIT 1"))["name"]
        .get<std::string>();
  };

  archive_fund(id, book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(snapshot_name("before_json"), shown);
  // The summary names the fund the same way, so the journal stays UTF-8.
  EXPECT_EQ(book.text("SELECT summary FROM audit_logs ORDER BY id DESC LIMIT 1"), "Fund archived: " + shown);
  reactivate_fund(id, book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(snapshot_name("after_json"), shown);
  update_fund(UpdateFundInput{id, "Old Fund", "", "local"}, book.admin, book.db, book.sessions, book.journal);
  // The old name goes into the snapshot in its readable form, so a damaged name does not prevent
  // its own repair.
  EXPECT_EQ(snapshot_name("before_json"), shown);
  EXPECT_EQ(snapshot_name("after_json"), "Old Fund");
  EXPECT_EQ(listed_name(), "Old Fund");
  // No audit row is still waiting to be exported to the journal, so the damaged name did not hold
  // up the export.
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 0);
  EXPECT_TRUE(verify_audit_journal_integrity(book.admin, book.db, book.sessions, book.journal).is_valid);
}

}  // namespace
}  // namespace vestrel::testing

namespace vestrel::testing {
namespace {

// Archiving and reactivation read alike in both registers: one audit row per
// change, none when the row is in that state already.
TEST(Registers, StateChangesAuditOnceWithTheirRegistersWords) {
  using StateCommand = std::function<void(Book&, std::int64_t)>;
  // One table drives both registers. The commands are held as functions that take the Book,
  // because a new one is made for each case and the table exists before any of them.
  const struct {
    const char* table;
    std::function<void(Book&, const std::string&)> create;
    StateCommand archive, reactivate;
    const char* entity_type;
    const char* archived_summary;
    const char* reactivated_summary;
  } cases[] = {
      {"funds",
       [](Book& book, const std::string& name) {
         create_fund(new_fund(name), book.admin, book.db, book.sessions, book.journal);
       },
       [](Book& book, std::int64_t id) { archive_fund(id, book.admin, book.db, book.sessions, book.journal); },
       [](Book& book, std::int64_t id) { reactivate_fund(id, book.admin, book.db, book.sessions, book.journal); },
       "fund", "Fund archived: Second", "Fund reactivated: Second"},
      {"accounts",
       [](Book& book, const std::string& name) {
         create_account(new_account(name), book.admin, book.db, book.sessions, book.journal);
       },
       [](Book& book, std::int64_t id) { archive_account(id, book.admin, book.db, book.sessions, book.journal); },
       [](Book& book, std::int64_t id) { reactivate_account(id, book.admin, book.db, book.sessions, book.journal); },
       "account", "Account archived: Second", "Account reactivated: Second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Book book;
    // First stays active throughout; without it, archiving Second would be refused as the last
    // active entry.
    c.create(book, "First");
    c.create(book, "Second");
    const std::int64_t id = book.count(std::string("SELECT id FROM ") + c.table + " WHERE name = 'Second'");
    // Runs its query anew at each call and joins four columns, so one comparison checks the
    // action, the register, the id and the wording.
    const auto last_row = [&] {
      return book.text("SELECT action || '|' || entity_type || '|' || entity_id || '|' || summary FROM audit_logs "
                       "ORDER BY id DESC LIMIT 1");
    };
    // For a fund with id 2 this is "|fund|2|", and the row expected after archiving is
    // "archive|fund|2|Fund archived: Second".
    const std::string entity = std::string("|") + c.entity_type + "|" + std::to_string(id) + "|";

    c.archive(book, id);
    EXPECT_EQ(last_row(), "archive" + entity + c.archived_summary);
    // Counted after the first archiving, so the repeat has to leave the number as it is.
    const std::int64_t rows = book.audit_rows();
    c.archive(book, id);
    EXPECT_EQ(book.audit_rows(), rows);

    c.reactivate(book, id);
    EXPECT_EQ(last_row(), "reactivate" + entity + c.reactivated_summary);
    c.reactivate(book, id);
    // Of the three calls since the count, only the first reactivation adds a row: the repeated
    // archiving and the repeated reactivation add none.
    EXPECT_EQ(book.audit_rows(), rows + 1);
    // Reads the column itself, since the audit rows alone would not show that the entry is active
    // again.
    EXPECT_EQ(book.count(std::string("SELECT is_active FROM ") + c.table + " WHERE id = " + std::to_string(id)), 1);
  }
}

}  // namespace
}  // namespace vestrel::testing
