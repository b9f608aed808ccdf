// Sign-in and the donation list on the book of a mid-sized church after ten
// years: about 150 donors, 30,000 donations in 520 weekly batches, 5,000
// expenses, 500 transfers and 120 remittance batches.
//
// Each is timed twice: the whole command through the dispatcher (argument
// reading, session and role checks, locks, password check, JSON writing) and
// the loader's database work alone. The ratio shows what the command adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "access/access.h"
#include "app/app.h"
#include "masterdata/masterdata.h"
#include "receipts/receipts.h"

namespace {

using namespace vestrel;

// Gives the app a data folder and nothing more: requests to print or to exit do nothing, so no
// command can end the benchmark process.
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
  // Moves day 0 to 0000-03-01, so that a leap day falls at the end of a counted year. Offset 0
  // gives 736271: era 5, doe 5786, yoe 15, doy 308, mp 10, day 3, month 1, and so 2016-01-03.
  days += 719468;
  const long era = days / 146097;
  const long doe = days - era * 146097;
  // The terms take out the leap days gathered so far, so that dividing by 365 does not run into
  // the next year early.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long year = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, since from there each run of five months has 153 days; mp 10 and
  // 11 are January and February.
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  // January and February still belong to the year that began the March before, here 2015 for
  // 2016-01-03.
  if (month <= 2) ++year;
  char text[16];
  std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", year, month, day);
  return text;
}

// The one book that all four benchmarks share. `dir` must stay declared before `host`, which is
// built from it.
struct Fixture {
  std::filesystem::path dir;
  BenchHost host;
  std::unique_ptr<app::State> state;
  std::string token;

  Fixture() : dir(make_dir()), host(dir) {
    state = app::setup_app(host);
    accept_legal_terms({std::string(kCurrentTermsVersion), "English", true}, state->db);
    InitialSetupInput setup{"Grace Chapel", "1 Main St", "Springfield", "IL", "62701", "", "", "English", "Auto",
                            "", "Ada Admin", "ada", "correct horse"};
    // The benchmarks that need a session reuse this token, and the login benchmark signs in with
    // the user name and password given here.
    token = create_initial_setup(setup, state->db, state->sessions).session_token;
    fill_book(*state->db.lock());
  }
  ~Fixture() {
    // The app must let go of its database before the folder is deleted; left to itself, `state`
    // would be destroyed only after this body.
    state.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  static std::filesystem::path make_dir() {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vestrel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  // Writes rows with plain SQL, past the program's commands. Later rows refer to earlier ones by
  // position plus one, so these tables must be empty on entry and ids must start at 1.
  static void fill_book(Connection& db) {
    // A fixed seed gives a build the same book on each run. Adding, removing or moving a `pick`
    // changes the values drawn after it.
    std::mt19937 random(20260522);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* funds[] = {"General", "Building", "Missions", "Youth", "Tithe", "Offering", "Benevolence", "Music"};
    const char* accounts[] = {"Checking", "Savings", "Cash box"};
    // One transaction around it all; otherwise SQLite would commit each insert by itself, tens of
    // thousands of times.
    with_transaction(db, [&] {
      for (int i = 0; i < 8; ++i) {
        // Index 4 is Tithe, which gets id 5; the remittance lines below name both, so the order of
        // `funds` matters.
        db.execute("INSERT INTO funds (name, fund_scope) VALUES (?1, ?2)", funds[i],
                   i == 4 ? "conference" : "local");
      }
      for (int i = 0; i < 3; ++i) {
        db.execute("INSERT INTO accounts (name, opening_balance_cents) VALUES (?1, 500000)", accounts[i]);
      }
      for (int i = 0; i < 150; ++i) {
        db.execute("INSERT INTO donors (name, email) VALUES (?1, ?2)", "Donor " + std::to_string(i),
                   "donor" + std::to_string(i) + "@example.org");
      }
      for (int week = 0; week < 520; ++week) {
        db.execute(
            "INSERT INTO weekly_donation_batches (title, week_start_date, week_end_date, status, counted_total_cents, "
            "closed_at) VALUES (?1, ?2, ?3, 'closed', 0, '2026-01-01 00:00:00')",
            "Week " + std::to_string(week + 1), date_of(week * 7), date_of(week * 7 + 6));
      }
      Statement donation = db.prepare(
          "INSERT INTO donations (donation_date, donor_id, weekly_batch_id, fund, fund_id, account, account_id, "
          "amount_cents, reference, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
      for (int i = 0; i < 30000; ++i) {
        // Spreads the donations evenly in date order, 57 or 58 to a week: i = 57 gives week 0, i =
        // 58 gives 1, and i = 29999 gives 519.
        const int week = i * 520 / 30000;
        const int fund = pick(8);
        const int account = pick(2);
        // Every 97th donation is voided, 310 in all. The date falls inside the week of the batch
        // it is filed under.
        donation.bind_all(date_of(week * 7 + pick(7)), std::int64_t{1 + pick(150)}, std::int64_t{week + 1},
                          funds[fund], std::int64_t{fund + 1}, accounts[account], std::int64_t{account + 1},
                          std::int64_t{500 + pick(50000)}, "chk " + std::to_string(i),
                          i % 97 == 0 ? "voided" : "posted");
        donation.step();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(donation.raw());
      }
      Statement expense = db.prepare(
          "INSERT INTO expenses (expense_date, payee, fund, fund_id, account, account_id, amount_cents, category) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
      for (int i = 0; i < 5000; ++i) {
        const int fund = pick(8);
        expense.bind_all(date_of(pick(3650)), "Payee " + std::to_string(pick(300)), funds[fund],
                         std::int64_t{fund + 1}, accounts[0], std::int64_t{1}, std::int64_t{1000 + pick(90000)},
                         "Supplies");
        expense.step();
        sqlite3_reset(expense.raw());
      }
      for (int i = 0; i < 500; ++i) {
        db.execute(
            "INSERT INTO internal_transfers (transfer_date, from_fund, from_fund_id, to_fund, to_fund_id, "
            "from_account, from_account_id, to_account, to_account_id, amount_cents) "
            "VALUES (?1, 'General', 1, 'Building', 2, 'Checking', 1, 'Savings', 2, ?2)",
            date_of(pick(3650)), std::int64_t{100 + pick(100000)});
      }
      for (int month = 0; month < 120; ++month) {
        // Steps of 30 days rather than calendar months: from 2016-01-08 to 2025-10-17.
        const std::string date = date_of(month * 30 + 5);
        db.execute(
            "INSERT INTO conference_remittance_batches (remittance_date, account, account_id, total_cents, recipient) "
            "VALUES (?1, 'Checking', 1, 30000, 'Conference')",
            date);
        // Read before the lines go in, as their inserts change the last rowid. Three lines of
        // 10000 make up the batch's 30000.
        const std::int64_t batch = db.last_insert_rowid();
        for (int line = 0; line < 3; ++line) {
          db.execute(
              "INSERT INTO conference_remittances (batch_id, remittance_date, fund, fund_id, account, account_id, "
              "amount_cents, recipient) VALUES (?1, ?2, 'Tithe', 5, 'Checking', 1, 10000, 'Conference')",
              batch, date);
        }
      }
    });
  }
};

// Built on the first call, which each benchmark makes before its timed loop, and removed at
// process exit.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_LoginCommand(benchmark::State& run) {
  Fixture& f = fixture();
  const std::optional<std::string> arguments = R"({"input":{"username":"ada","password":"correct horse"}})";
  for (auto _ : run) {
    auto answer = app::dispatch_command("login", arguments, f.host, *f.state);
    if (!answer || !answer->ok) run.SkipWithError("login failed");
    benchmark::DoNotOptimize(answer);
  }
}

void BM_LoginSnapshotLoaders(benchmark::State& run) {
  Fixture& f = fixture();
  for (auto _ : run) {
    // Taken anew in each iteration, so the loader's time includes the lock.
    auto connection = f.state->db.lock();
    benchmark::DoNotOptimize(load_bootstrap_payload(*connection, "ada", f.token));
  }
}

void BM_ListDonationsCommand(benchmark::State& run) {
  Fixture& f = fixture();
  const std::optional<std::string> arguments = R"({"sessionToken":")" + f.token + R"("})";
  for (auto _ : run) {
    auto answer = app::dispatch_command("list_donations", arguments, f.host, *f.state);
    if (!answer || !answer->ok) run.SkipWithError("list_donations failed");
    benchmark::DoNotOptimize(answer);
  }
}

void BM_LoadDonationsQuery(benchmark::State& run) {
  Fixture& f = fixture();
  for (auto _ : run) {
    auto connection = f.state->db.lock();
    benchmark::DoNotOptimize(load_donations(*connection));
  }
}

BENCHMARK(BM_LoginCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginSnapshotLoaders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDonationsCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDonationsQuery)->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Leaves out aggregates such as means, and runs without iterations. With repetitions, the
      // last one's time is kept.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        // The time comes in the benchmark's registered unit, so the map holds milliseconds;
        // print_ratio's labels rely on that.
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  void print_ratio(const std::string& command, const std::string& loader) const {
    const auto c = seconds_.find(command);
    const auto l = seconds_.find(loader);
    // A benchmark left out by a command-line filter has no entry, and then its pair prints
    // nothing.
    if (c == seconds_.end() || l == seconds_.end() || l->second <= 0) return;
    std::printf("%-28s %10.3f ms\n%-28s %10.3f ms\nratio command / loader: %.2f\n\n", command.c_str(), c->second,
                loader.c_str(), l->second, c->second / l->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // These names must match the registered functions exactly, or the lookup finds nothing and no
  // ratio appears.
  reporter.print_ratio("BM_LoginCommand", "BM_LoginSnapshotLoaders");
  reporter.print_ratio("BM_ListDonationsCommand", "BM_LoadDonationsQuery");
  benchmark::Shutdown();
  return 0;
}
