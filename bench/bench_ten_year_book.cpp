// The main commands on the book of a mid-sized church after ten years: 6
// funds (2 of conference scope), 3 accounts, 150 donors, 30,000 donations in
// 520 weekly batches, 5,000 expenses, 500 transfers and 120 remittance
// batches, every month closed but the last, and the full audit trail: an
// audit row, an outbox event and a journal entry for every change.
//
// Each command is timed through the dispatcher (argument reading, session
// and role checks, locks, JSON writing) and set against the least work that
// gives the same answer: its loaders alone, one committed insert, one query
// per table, or hashing the journal's bytes. The ratios are printed after the
// usual table, from the medians when the benchmarks are repeated.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "access/access.h"
#include "app/app.h"
#include "audit/audit.h"
#include "disbursements/disbursements.h"
#include "masterdata/masterdata.h"
#include "periods/periods.h"
#include "receipts/receipts.h"

namespace {

using namespace vestrel;

class BenchHost : public app::Host {
 public:
  explicit BenchHost(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path app_data_dir() override { return dir_; }
  void print_current_window() override {}
  void request_exit(int) override {}

 private:
  std::filesystem::path dir_;
};

// YYYY-MM-DD of a day counted from 2016-01-03 (a Sunday), civil calendar.
std::string date_of(int day_offset) {
  // Days from 1970-01-01 to 2016-01-03.
  long days = 16803 + day_offset;
  days += 719468;
  const long era = days / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long year = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  char text[16];
  std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", year, month, day);
  return text;
}

// Entries of the journal built straight from the program's own entry, hash
// and state code: appending them one by one would flush the file three times
// per entry.
class JournalWriter {
 public:
  explicit JournalWriter(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    out_ = std::fopen((folder_ / kJournalFileName).c_str(), "wb");
    if (out_ == nullptr) throw std::runtime_error("cannot write the journal");
  }
  ~JournalWriter() {
    if (out_) std::fclose(out_);
  }
  void append(const AuditJournalEvent& event, std::optional<std::string> key) {
    AuditJournalEntry entry;
    entry.sequence = ++sequence_;
    entry.created_at_unix = static_cast<std::uint64_t>(now_unix());
    entry.action = event.action;
    entry.entity_type = event.entity_type;
    entry.entity_id = event.entity_id;
    entry.summary = event.summary;
    entry.before_json = event.before_json;
    entry.after_json = event.after_json;
    entry.previous_hash = last_hash_;
    entry.event_key = std::move(key);
    entry.entry_hash = journal_entry_hash(entry);
    last_hash_ = entry.entry_hash;
    const std::string line = journal_entry_line(entry) + "\n";
    std::fwrite(line.data(), 1, line.size(), out_);
  }
  void finish() {
    std::fclose(out_);
    out_ = nullptr;
    write_journal_state(folder_, AuditJournalStateSnapshot{sequence_, last_hash_});
  }
  std::uint64_t entries() const { return sequence_; }

 private:
  std::filesystem::path folder_;
  std::FILE* out_;
  std::uint64_t sequence_ = 0;
  std::string last_hash_;
};

std::filesystem::path make_dir() {
  char pattern[] = "/tmp/vestrel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One running copy of the program on a data folder.
struct RunningBook {
  std::filesystem::path dir;
  BenchHost host;
  std::unique_ptr<app::State> state;

  explicit RunningBook(std::filesystem::path folder) : dir(std::move(folder)), host(dir) {
    state = app::setup_app(host);
  }
  ~RunningBook() {
    state.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  app::Answer call(std::string_view command, const std::string& arguments) {
    auto answer = app::dispatch_command(command, arguments, host, *state);
    if (!answer) throw std::runtime_error("no such command");
    return *answer;
  }
};

// The book, and two copies of its database: one whose journal is ten times
// longer, one whose journal holds 100,000 entries.
struct Fixture {
  std::unique_ptr<RunningBook> book;
  std::unique_ptr<RunningBook> long_journal_book;
  std::unique_ptr<RunningBook> verify_book;
  std::string token;
  std::string long_token;
  std::string verify_token;
  int next_reference = 0;

  Fixture() {
    book = std::make_unique<RunningBook>(make_dir());
    accept_legal_terms({std::string(kCurrentTermsVersion), "English", true}, book->state->db);
    InitialSetupInput setup{"Grace Chapel", "1 Main St", "Springfield", "IL", "62701", "", "", "English", "Auto",
                            "", "Ada Admin", "ada", "correct horse"};
    token = create_initial_setup(setup, book->state->db, book->state->sessions).session_token;

    auto started = std::chrono::steady_clock::now();
    std::vector<AuditJournalEvent> events;
    {
      auto connection = book->state->db.lock();
      fill_book(*connection);
      events = connection->query(
          "SELECT event_key, action, entity_type, entity_id, summary, before_json, after_json "
          "FROM audit_journal_outbox WHERE exported_at IS NULL ORDER BY id",
          [](const Statement& row) {
            return AuditJournalEvent{row.text(0), row.text(1), row.text(2), row.integer(3),
                                     row.text(4), row.text(5), row.text(6)};
          });
      const std::filesystem::path folder = book->dir / kJournalFolderName;
      JournalWriter journal(folder);
      for (const auto& event : events) journal.append(event, event.event_key);
      journal.finish();
      connection->execute("UPDATE audit_journal_outbox SET exported_at = CURRENT_TIMESTAMP WHERE exported_at IS NULL");
    }
    std::printf("ten-year book built in %.0f ms: %zu audited changes\n", milliseconds_since(started), events.size());

    long_journal_book = copy_with_journal(events, 10 * events.size(), long_token);
    verify_book = copy_with_journal(events, 100000, verify_token);

    // The first export of a run reads the journal whole once; the benchmarks
    // time the writes after it.
    for (auto* running : {book.get(), long_journal_book.get()}) {
      started = std::chrono::steady_clock::now();
      create_donation_on(*running, running == book.get() ? token : long_token);
      std::printf("first create_donation after start-up (%s journal): %.1f ms\n",
                  running == book.get() ? "normal" : "ten times longer", milliseconds_since(started));
    }
  }

  // A copy of the book's database beside a journal of `entries` entries: the
  // book's own events, repeated with fresh keys before them as needed.
  std::unique_ptr<RunningBook> copy_with_journal(const std::vector<AuditJournalEvent>& events, std::size_t entries,
                                                 std::string& session_token) {
    const std::filesystem::path dir = make_dir();
    book->state->db.lock()->execute("VACUUM main INTO ?1", (dir / "quenlow.sqlite3").string());
    JournalWriter journal(dir / kJournalFolderName);
    while (journal.entries() + events.size() < entries) {
      for (const auto& event : events) journal.append(event, new_uuid_v4());
    }
    for (const auto& event : events) {
      if (journal.entries() >= entries) break;
      journal.append(event, event.event_key);
    }
    journal.finish();
    auto running = std::make_unique<RunningBook>(dir);
    const auto answer = running->call("login", R"({"input":{"username":"ada","password":"correct horse"}})");
    session_token = nlohmann::json::parse(answer.json)["sessionToken"];
    return running;
  }

  void create_donation_on(RunningBook& running, const std::string& session) {
    const std::string arguments = R"({"sessionToken":")" + session +
                                  R"(","input":{"date":"2025-12-15","donorId":7,"weeklyBatchId":520,"fund":"General",)"
                                  R"("account":"Checking","amountCents":2500,"reference":"bench )" +
                                  std::to_string(++next_reference) + R"("}})";
    const auto answer = running.call("create_donation", arguments);
    if (!answer.ok) throw std::runtime_error("create_donation: " + answer.json);
  }

  // Every change as one audited change of the program: the row, its audit row
  // and its outbox event inside the savepoint, all in one transaction.
  static void fill_book(Connection& db) {
    std::mt19937 random(20260522);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* funds[] = {"General", "Building", "Missions", "Youth", "Tithe", "Conference Offering"};
    const char* accounts[] = {"Checking", "Savings", "Cash box"};
    const auto audited = [&](std::string_view action, std::string_view entity, const std::function<std::int64_t()>& row,
                             const nlohmann::json& snapshot, std::string_view summary) {
      with_audit_savepoint(db, [&] {
        const std::int64_t id = row();
        const std::string after = audit_snapshot(snapshot);
        insert_audit_log(db, action, entity, id, summary, "", after);
        insert_journal_outbox(db, new_audit_journal_event(action, entity, id, summary, "", after));
      });
    };
    const auto inserted = [&](std::string_view sql, auto&&... values) {
      return [&db, sql, &values...] {
        db.execute(sql, values...);
        return db.last_insert_rowid();
      };
    };
    with_transaction(db, [&] {
      for (int i = 0; i < 6; ++i) {
        const std::string scope = i >= 4 ? "conference" : "local";
        audited("create", "fund", inserted("INSERT INTO funds (name, fund_scope) VALUES (?1, ?2)", funds[i], scope),
                {{"name", funds[i]}, {"description", ""}, {"fundScope", scope}}, std::string("Fund created: ") + funds[i]);
      }
      for (int i = 0; i < 3; ++i) {
        audited("create", "account",
                inserted("INSERT INTO accounts (name, opening_balance_cents) VALUES (?1, 500000)", accounts[i]),
                {{"name", accounts[i]}, {"accountType", "Checking"}, {"openingBalanceCents", 500000}},
                std::string("Account created: ") + accounts[i]);
      }
      for (int i = 0; i < 150; ++i) {
        const std::string name = "Donor " + std::to_string(i);
        const std::string email = "donor" + std::to_string(i) + "@example.org";
        audited("create", "donor", inserted("INSERT INTO donors (name, email) VALUES (?1, ?2)", name, email),
                {{"name", name}, {"email", email}, {"phone", ""}}, "Donor created: " + name);
      }
      for (int week = 0; week < 520; ++week) {
        const std::string title = "Week " + std::to_string(week + 1);
        const std::string start = date_of(week * 7), end = date_of(week * 7 + 6);
        audited("create", "weekly_batch",
                inserted("INSERT INTO weekly_donation_batches (title, week_start_date, week_end_date) VALUES (?1, ?2, ?3)",
                         title, start, end),
                {{"title", title}, {"weekStartDate", start}, {"weekEndDate", end}}, "Weekly batch created: " + title);
      }
      for (int i = 0; i < 30000; ++i) {
        const int week = i * 520 / 30000;
        const int fund = pick(6);
        const int account = pick(2);
        const std::string date = date_of(week * 7 + pick(7));
        const std::int64_t donor = 1 + pick(150), batch = week + 1, amount = 500 + pick(50000);
        const std::string reference = "chk " + std::to_string(i);
        audited("create", "donation",
                inserted("INSERT INTO donations (donation_date, donor_id, weekly_batch_id, fund, fund_id, account, "
                         "account_id, amount_cents, reference) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                         date, donor, batch, funds[fund], std::int64_t{fund + 1}, accounts[account],
                         std::int64_t{account + 1}, amount, reference),
                nlohmann::json::parse(donation_audit_json(date, donor, batch, funds[fund], accounts[account], amount,
                                                          reference)),
                "Donation created: " + std::to_string(amount));
      }
      for (int week = 0; week < 519; ++week) {
        const std::int64_t id = week + 1;
        audited("close", "weekly_batch",
                inserted("UPDATE weekly_donation_batches SET status = 'closed', closed_at = CURRENT_TIMESTAMP, "
                         "counted_total_cents = (SELECT COALESCE(SUM(amount_cents), 0) FROM donations WHERE "
                         "weekly_batch_id = ?1) WHERE id = ?1",
                         id),
                {{"status", "closed"}}, "Weekly batch closed: Week " + std::to_string(id));
      }
      for (int i = 0; i < 5000; ++i) {
        const int fund = pick(4);
        const std::string date = date_of(pick(3640)), payee = "Payee " + std::to_string(pick(300));
        const std::int64_t amount = 1000 + pick(20000);
        audited("create", "expense",
                inserted("INSERT INTO expenses (expense_date, payee, fund, fund_id, account, account_id, amount_cents, "
                         "category) VALUES (?1, ?2, ?3, ?4, 'Checking', 1, ?5, 'Supplies')",
                         date, payee, funds[fund], std::int64_t{fund + 1}, amount),
                {{"date", date}, {"payee", payee}, {"fund", funds[fund]}, {"account", "Checking"},
                 {"amountCents", amount}, {"category", "Supplies"}, {"reference", ""}, {"notes", ""}},
                "Expense created: " + std::to_string(amount));
      }
      for (int i = 0; i < 500; ++i) {
        const std::string date = date_of(pick(3640));
        const std::int64_t amount = 100 + pick(100000);
        audited("create", "internal_transfer",
                inserted("INSERT INTO internal_transfers (transfer_date, from_fund, from_fund_id, to_fund, to_fund_id, "
                         "from_account, from_account_id, to_account, to_account_id, amount_cents) "
                         "VALUES (?1, 'General', 1, 'Building', 2, 'Checking', 1, 'Savings', 2, ?2)",
                         date, amount),
                {{"date", date}, {"fromFund", "General"}, {"toFund", "Building"}, {"fromAccount", "Checking"},
                 {"toAccount", "Savings"}, {"amountCents", amount}},
                "Internal transfer created: " + std::to_string(amount));
      }
      for (int month = 0; month < 120; ++month) {
        const std::string date = date_of(month * 30 + 5);
        audited("create", "conference_remittance_batch",
                [&] {
                  db.execute("INSERT INTO conference_remittance_batches (remittance_date, account, account_id, "
                             "total_cents, recipient) VALUES (?1, 'Checking', 1, 30000, 'Conference')",
                             date);
                  const std::int64_t batch = db.last_insert_rowid();
                  for (int line = 0; line < 3; ++line) {
                    db.execute("INSERT INTO conference_remittances (batch_id, remittance_date, fund, fund_id, account, "
                               "account_id, amount_cents, recipient) VALUES (?1, ?2, ?3, ?4, 'Checking', 1, 10000, "
                               "'Conference')",
                               batch, date, funds[4 + line % 2], std::int64_t{5 + line % 2});
                  }
                  return batch;
                },
                {{"date", date}, {"account", "Checking"}, {"totalCents", 30000}, {"lines", 3}},
                "Conference remittance batch created: 30000");
      }
      // Every month closed but the last one (December 2025).
      for (int month = 0; month < 119; ++month) {
        const std::int64_t year = 2016 + month / 12, number = 1 + month % 12;
        audited("close", "monthly_close",
                inserted("INSERT INTO monthly_closes (year, month, status, closed_at) VALUES (?1, ?2, 'closed', "
                         "CURRENT_TIMESTAMP)",
                         year, number),
                {{"year", year}, {"month", number}, {"status", "closed"}},
                "Month closed: " + std::to_string(year) + "-" + std::to_string(number));
      }
    });
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Times one command through the dispatcher with the same arguments each time.
void time_command(benchmark::State& run, RunningBook& book, std::string_view command, const std::string& arguments) {
  for (auto _ : run) {
    auto answer = book.call(command, arguments);
    if (!answer.ok) run.SkipWithError((std::string(command) + ": " + answer.json).c_str());
    benchmark::DoNotOptimize(answer);
  }
}

void BM_LoginCommand(benchmark::State& run) {
  time_command(run, *fixture().book, "login", R"({"input":{"username":"ada","password":"correct horse"}})");
}

void BM_LoginSnapshotLoaders(benchmark::State& run) {
  Fixture& f = fixture();
  for (auto _ : run) {
    auto connection = f.book->state->db.lock();
    benchmark::DoNotOptimize(load_bootstrap_payload(*connection, "ada", f.token));
  }
}

void BM_ListDonationsCommand(benchmark::State& run) {
  Fixture& f = fixture();
  time_command(run, *f.book, "list_donations", R"({"sessionToken":")" + f.token + R"("})");
}

void BM_LoadDonationsQuery(benchmark::State& run) {
  Fixture& f = fixture();
  for (auto _ : run) {
    auto connection = f.book->state->db.lock();
    benchmark::DoNotOptimize(load_donations(*connection));
  }
}

void BM_CreateDonationCommand(benchmark::State& run) {
  Fixture& f = fixture();
  for (auto _ : run) f.create_donation_on(*f.book, f.token);
}

void BM_CreateDonationLongJournal(benchmark::State& run) {
  Fixture& f = fixture();
  for (auto _ : run) f.create_donation_on(*f.long_journal_book, f.long_token);
}

// One committed insert of the same row, then the lists create_donation returns.
void BM_InsertAndReloadDonationLists(benchmark::State& run) {
  Fixture& f = fixture();
  for (auto _ : run) {
    auto connection = f.book->state->db.lock();
    with_transaction(*connection, [&] {
      connection->execute(
          "INSERT INTO donations (donation_date, donor_id, weekly_batch_id, fund, fund_id, account, account_id, "
          "amount_cents, reference) VALUES ('2025-12-15', 7, 520, 'General', 1, 'Checking', 1, 2500, ?1)",
          "floor " + std::to_string(++f.next_reference));
    });
    benchmark::DoNotOptimize(load_donors(*connection));
    benchmark::DoNotOptimize(load_donations(*connection));
    benchmark::DoNotOptimize(load_weekly_batches(*connection));
  }
}

void BM_AnnualSummaryCommand(benchmark::State& run) {
  Fixture& f = fixture();
  time_command(run, *f.book, "get_annual_summary", R"({"sessionToken":")" + f.token + R"(","input":{"year":2024}})");
}

// The annual summary's figures from one grouped query per table: the year's
// totals, its months, its funds and accounts, and every balance at its end.
void BM_AnnualFiguresOneQueryPerTable(benchmark::State& run) {
  Fixture& f = fixture();
  const auto step_all = [](Connection& connection, std::string_view sql, std::string_view date) {
    Statement statement = connection.prepare(sql);
    statement.bind(1, date);
    std::int64_t total = 0;
    while (statement.step()) total += statement.integer(0);
    return total;
  };
  for (auto _ : run) {
    auto connection = f.book->state->db.lock();
    std::int64_t total = 0;
    total += step_all(*connection,
                      "SELECT SUM(amount_cents), fund_id, account_id, substr(donation_date, 1, 7) FROM donations "
                      "WHERE status = 'posted' AND donation_date < ?1 GROUP BY 2, 3, 4",
                      "2025-01-01");
    total += step_all(*connection,
                      "SELECT SUM(amount_cents), fund_id, account_id, substr(expense_date, 1, 7) FROM expenses "
                      "WHERE status = 'posted' AND expense_date < ?1 GROUP BY 2, 3, 4",
                      "2025-01-01");
    total += step_all(*connection,
                      "SELECT SUM(amount_cents), from_fund_id, to_fund_id, from_account_id, to_account_id FROM "
                      "internal_transfers WHERE status = 'posted' AND transfer_date <= ?1 GROUP BY 2, 3, 4, 5",
                      "2024-12-31");
    total += step_all(*connection,
                      "SELECT SUM(amount_cents), fund_id, account_id FROM conference_remittances "
                      "WHERE status = 'posted' AND remittance_date <= ?1 GROUP BY 2, 3",
                      "2024-12-31");
    benchmark::DoNotOptimize(total);
  }
}

void BM_VerifyJournalCommand(benchmark::State& run) {
  Fixture& f = fixture();
  const std::string arguments = R"({"sessionToken":")" + f.verify_token + R"("})";
  for (auto _ : run) {
    auto answer = f.verify_book->call("verify_audit_journal_integrity", arguments);
    if (!answer.ok || answer.json.find("\"isValid\":true") == std::string::npos) {
      run.SkipWithError("verification failed");
    }
    benchmark::DoNotOptimize(answer);
  }
}

// SHA-256 of the journal's bytes as read from the file.
void BM_Sha256OfJournalFile(benchmark::State& run) {
  Fixture& f = fixture();
  const auto path = f.verify_book->dir / kJournalFolderName / kJournalFileName;
  std::string bytes(std::filesystem::file_size(path), '\0');
  for (auto _ : run) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), got, digest, &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
}

// Plain times of other everyday commands on the same book.
void BM_MonthlySummaryCommand(benchmark::State& run) {
  Fixture& f = fixture();
  time_command(run, *f.book, "get_monthly_summary", R"({"sessionToken":")" + f.token + R"(","input":{"year":2024,"month":6}})");
}

void BM_ListExpensesCommand(benchmark::State& run) {
  Fixture& f = fixture();
  time_command(run, *f.book, "list_expenses", R"({"sessionToken":")" + f.token + R"("})");
}

void BM_CreateExpenseCommand(benchmark::State& run) {
  Fixture& f = fixture();
  for (auto _ : run) {
    const std::string arguments =
        R"({"sessionToken":")" + f.token +
        R"(","input":{"date":"2025-12-16","payee":"Bench","fund":"General","account":"Checking","amountCents":100,)"
        R"("category":"Supplies","reference":"bench )" +
        std::to_string(++f.next_reference) + R"(","notes":""}})";
    auto answer = f.book->call("create_expense", arguments);
    if (!answer.ok) run.SkipWithError(("create_expense: " + answer.json).c_str());
  }
}

void BM_CloseMonthCommand(benchmark::State& run) {
  Fixture& f = fixture();
  const std::string close = R"({"sessionToken":")" + f.token + R"(","input":{"year":2025,"month":11,"notes":"n"}})";
  const std::string reopen = R"({"sessionToken":")" + f.token + R"(","input":{"year":2025,"month":11,"notes":"r"}})";
  f.book->call("reopen_month", reopen);
  for (auto _ : run) {
    auto answer = f.book->call("close_month", close);
    if (!answer.ok) run.SkipWithError(("close_month: " + answer.json).c_str());
    run.PauseTiming();
    f.book->call("reopen_month", reopen);
    run.ResumeTiming();
  }
}

#define VESTREL_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)
VESTREL_BENCH(BM_LoginCommand);
VESTREL_BENCH(BM_LoginSnapshotLoaders);
VESTREL_BENCH(BM_ListDonationsCommand);
VESTREL_BENCH(BM_LoadDonationsQuery);
VESTREL_BENCH(BM_CreateDonationCommand);
VESTREL_BENCH(BM_CreateDonationLongJournal);
VESTREL_BENCH(BM_InsertAndReloadDonationLists);
VESTREL_BENCH(BM_AnnualSummaryCommand);
VESTREL_BENCH(BM_AnnualFiguresOneQueryPerTable);
VESTREL_BENCH(BM_VerifyJournalCommand);
VESTREL_BENCH(BM_Sha256OfJournalFile);
VESTREL_BENCH(BM_MonthlySummaryCommand);
VESTREL_BENCH(BM_ListExpensesCommand);
VESTREL_BENCH(BM_CreateExpenseCommand);
VESTREL_BENCH(BM_CloseMonthCommand);

// Prints the usual table and keeps each benchmark's real and CPU time per
// iteration: the median of the repetitions, or the single run without
// repetitions. On a machine shared with other work the CPU times are the
// steadier measure; the real times are what a user waits.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0 && run.repetitions <= 1;
      if (median || single) {
        times_[run.run_name.function_name] = Times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
  }
  void print_ratio(const std::string& what, const std::string& command, const std::string& floor,
                   double goal) const {
    const auto c = times_.find(command);
    const auto l = times_.find(floor);
    if (c == times_.end() || l == times_.end() || l->second.real <= 0 || l->second.cpu <= 0) return;
    const double real = c->second.real / l->second.real;
    const double cpu = c->second.cpu / l->second.cpu;
    std::printf("%s\n  %-34s %10.3f ms real %10.3f ms CPU\n  %-34s %10.3f ms real %10.3f ms CPU\n"
                "  ratio %.2f real, %.2f CPU (goal <= %.1f)\n\n",
                what.c_str(), command.c_str(), c->second.real, c->second.cpu, floor.c_str(), l->second.real,
                l->second.cpu, real, cpu, goal);
  }
  void print_times() const {
    std::printf("Plain times (ms per call, real and CPU):\n");
    for (const auto& [name, time] : times_) {
      std::printf("  %-34s %10.3f %10.3f\n", name.c_str(), time.real, time.cpu);
    }
  }

 private:
  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.print_ratio("create_donation against one committed insert and the reload of its lists",
                       "BM_CreateDonationCommand", "BM_InsertAndReloadDonationLists", 1.3);
  reporter.print_ratio("create_donation with a journal ten times longer", "BM_CreateDonationLongJournal",
                       "BM_CreateDonationCommand", 1.1);
  reporter.print_ratio("get_annual_summary against one query per table", "BM_AnnualSummaryCommand",
                       "BM_AnnualFiguresOneQueryPerTable", 2.0);
  reporter.print_ratio("verify_audit_journal_integrity (100,000 entries) against SHA-256 of the file",
                       "BM_VerifyJournalCommand", "BM_Sha256OfJournalFile", 3.0);
  reporter.print_ratio("login against its loaders", "BM_LoginCommand", "BM_LoginSnapshotLoaders", 1.3);
  reporter.print_ratio("list_donations against its loader", "BM_ListDonationsCommand", "BM_LoadDonationsQuery", 1.5);
  reporter.print_times();
  benchmark::Shutdown();
  return 0;
}
