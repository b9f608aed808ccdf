// The main commands on the book of a mid-sized church after ten years: 6
// funds (2 of conference scope), 3 accounts, 150 donors, 30,000 donations in
// 520 weekly batches, 5,000 expenses, 500 transfers and 120 remittance
// batches, every month closed but the last, and the full audit trail: an
// audit row, an outbox event and a journal entry for every change.
//
// Each command is timed through the dispatcher (argument reading, session
// and role checks, locks, JSON writing) and set against the least work that
// gives the same answer: its loaders alone, one committed insert, one query
// per table, or hashing the journal's bytes. Command and floor are timed in
// pairs (the order swapped every other pair), so that a change in the
// machine's load meets both alike; the ratio is the median of the pairs'
// ratios, printed beside the medians of both times.
//
// Each pair is one repetition, and Google Benchmark's random interleaving
// runs the repetitions of all comparisons in one shuffled order: every
// comparison draws its pairs from the whole run rather than from a few
// seconds of it, so a slow minute of the machine (its disk above all) meets
// every comparison alike, and two runs see much the same mixture.
//
// The first write after start-up and the first login of a process are timed
// in a fresh process each time (this program started again with
// --vestrel-child), against the same command's second call in that process.
//
// A local backup and its restore on a small book are timed with 256 MiB of
// another program's data written unsynced just before the command, against
// the same command with none (the disk synced before either side, untimed):
// a command waits only for its own files. A book of 20,000 small logos, the
// hand-made extreme, is backed up and restored against copying the same
// files without a sync, which shows what its syncs cost; reading each of those
// logos once, as `cat` of the folder would, is timed against the same copy,
// so that the restore's reading of the previous logos has a floor of its own
// in the same run. A book of 20 logos
// is backed up and restored on a slow disk, whose every sync takes 10 ms
// longer and which takes several at once, against the same command on the
// disk as it is: how many syncs a command waits for one after another. A
// book of 200 MiB is restored cold (its files and the backup's dropped from
// the page cache, as after a reboot) and warm, against a copy of its
// backup's database synced once, counting the MiB each side reads from the
// disk and the processor time each side takes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access/access.h"
#include "app/app.h"
#include "audit/audit.h"
#include "backup/internal.h"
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
  // Room for three of any long: GCC at -O0 cannot see that these are a
  // date's and warns of truncation (-Wformat-truncation) in a smaller one.
  char text[64];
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
  AuditJournalStateSnapshot end() const { return {sequence_, last_hash_}; }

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

// One running copy of the program on a data folder; the folder goes with it
// unless it belongs to another process.
struct RunningBook {
  std::filesystem::path dir;
  BenchHost host;
  std::unique_ptr<app::State> state;
  bool owns_folder = true;

  explicit RunningBook(std::filesystem::path folder, bool owns = true)
      : dir(std::move(folder)), host(dir), owns_folder(owns) {
    state = app::setup_app(host);
  }
  ~RunningBook() {
    state.reset();
    std::error_code ignored;
    if (owns_folder) std::filesystem::remove_all(dir, ignored);
  }
  app::Answer call(std::string_view command, const std::string& arguments) {
    auto answer = app::dispatch_command(command, arguments, host, *state);
    if (!answer) throw std::runtime_error("no such command");
    return *answer;
  }
};

constexpr std::string_view kLoginArguments = R"({"input":{"username":"ada","password":"correct horse"}})";

std::string login_token(RunningBook& running) {
  const auto answer = running.call("login", std::string(kLoginArguments));
  if (!answer.ok) throw std::runtime_error("login: " + answer.json);
  return nlohmann::json::parse(answer.json)["sessionToken"];
}

// A donation on the last open week: on the full book donor 7 and batch 520,
// on the empty book its one donor and batch.
void create_donation(RunningBook& running, const std::string& session, std::int64_t donor, std::int64_t batch,
                     const std::string& reference) {
  const std::string arguments = R"({"sessionToken":")" + session + R"(","input":{"date":"2025-12-15","donorId":)" +
                                std::to_string(donor) + R"(,"weeklyBatchId":)" + std::to_string(batch) +
                                R"(,"fund":"General","account":"Checking","amountCents":2500,"reference":")" +
                                reference + R"("}})";
  const auto answer = running.call("create_donation", arguments);
  if (!answer.ok) throw std::runtime_error("create_donation: " + answer.json);
}

// The book, a book with nothing in it but what a donation needs, and copies
// of the book's database: with the book's own journal and with one ten times
// longer (the two sides of the long-journal comparison, built alike so that
// only the journal differs), with a journal of 100,000 entries, and two
// copies of those for the fresh processes, whose writes must not reach the
// books this process times (another connection's commit makes a book's next
// write read its lists whole).
struct Fixture {
  std::unique_ptr<RunningBook> book;
  std::unique_ptr<RunningBook> empty_book;
  std::unique_ptr<RunningBook> normal_journal_book;
  std::unique_ptr<RunningBook> long_journal_book;
  std::unique_ptr<RunningBook> verify_book;
  std::unique_ptr<RunningBook> child_book;
  std::unique_ptr<RunningBook> child_long_journal_book;
  std::string token;
  std::string empty_token;
  std::string normal_token;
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
      // The books know where the journal written for them ends, as an export
      // leaves it.
      record_journal_end(*connection, journal.end());
    }
    std::printf("ten-year book built in %.0f ms: %zu audited changes\n", milliseconds_since(started), events.size());

    normal_journal_book = copy_with_journal(events, events.size(), normal_token);
    long_journal_book = copy_with_journal(events, 10 * events.size(), long_token);
    verify_book = copy_with_journal(events, 100000, verify_token);
    child_book = copy_of(*normal_journal_book);
    child_long_journal_book = copy_of(*long_journal_book);
    empty_book = make_empty_book(empty_token);
  }

  // The database and the journal of a book nothing has written to since it
  // was made, opened once and closed again: the fresh processes take the
  // folder in turn, and one copy of the program per folder is all there may
  // be.
  static std::unique_ptr<RunningBook> copy_of(RunningBook& original) {
    const std::filesystem::path dir = make_dir();
    original.state->db.lock()->execute("VACUUM main INTO ?1", (dir / kDatabaseFileName).string());
    std::filesystem::copy(original.dir / kJournalFolderName, dir / kJournalFolderName);
    auto copy = std::make_unique<RunningBook>(dir);
    copy->state.reset();
    return copy;
  }

  // A copy of the book's database beside a journal of `entries` entries: the
  // book's own events, repeated with fresh keys before them as needed.
  std::unique_ptr<RunningBook> copy_with_journal(const std::vector<AuditJournalEvent>& events, std::size_t entries,
                                                 std::string& session_token) {
    const std::filesystem::path dir = make_dir();
    book->state->db.lock()->execute("VACUUM main INTO ?1", (dir / kDatabaseFileName).string());
    JournalWriter journal(dir / kJournalFolderName);
    while (journal.entries() + events.size() < entries) {
      for (const auto& event : events) journal.append(event, new_uuid_v4());
    }
    for (const auto& event : events) {
      if (journal.entries() >= entries) break;
      journal.append(event, event.event_key);
    }
    journal.finish();
    {
      Connection copy = open_database(dir / kDatabaseFileName);
      record_journal_end(copy, journal.end());
    }
    auto running = std::make_unique<RunningBook>(dir);
    session_token = login_token(*running);
    return running;
  }

  // Set up like the book, with one fund, account, donor and weekly batch.
  static std::unique_ptr<RunningBook> make_empty_book(std::string& session_token) {
    auto running = std::make_unique<RunningBook>(make_dir());
    accept_legal_terms({std::string(kCurrentTermsVersion), "English", true}, running->state->db);
    InitialSetupInput setup{"Grace Chapel", "1 Main St", "Springfield", "IL", "62701", "", "", "English", "Auto",
                            "", "Ada Admin", "ada", "correct horse"};
    session_token = create_initial_setup(setup, running->state->db, running->state->sessions).session_token;
    auto connection = running->state->db.lock();
    connection->execute("INSERT INTO funds (name, fund_scope) VALUES ('General', 'local')");
    connection->execute("INSERT INTO accounts (name, opening_balance_cents) VALUES ('Checking', 500000)");
    connection->execute("INSERT INTO donors (name, email) VALUES ('Donor 0', 'donor0@example.org')");
    connection->execute(
        "INSERT INTO weekly_donation_batches (title, week_start_date, week_end_date) VALUES ('Week 1', ?1, ?2)",
        date_of(519 * 7), date_of(519 * 7 + 6));
    return running;
  }

  void create_donation_on(RunningBook& running, const std::string& session) {
    const bool empty = &running == empty_book.get();
    create_donation(running, session, empty ? 1 : 7, empty ? 1 : 520, "bench " + std::to_string(++next_reference));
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One comparison: its pairs so far, in milliseconds.
struct Comparison {
  std::string what;
  double goal = 0;  // the ratio's target: at most this
  std::vector<double> commands;
  std::vector<double> floors;
  bool warmed_up = false;
  // MiB read from the disk by each side, where a comparison counts them.
  std::vector<double> command_read_mib;
  std::vector<double> floor_read_mib;
  // The processor time of each side (user and system, every thread), where
  // a comparison counts it.
  std::vector<double> command_cpu_ms;
  std::vector<double> floor_cpu_ms;
};

double time_ms(const std::function<void()>& work) {
  const auto started = std::chrono::steady_clock::now();
  work();
  return milliseconds_since(started);
}

// The time of `runs` calls of `work`, per call.
double time_per_run_ms(const std::function<void()>& work, int runs) {
  return time_ms([&] {
           for (int i = 0; i < runs; ++i) work();
         }) /
         runs;
}

void add_pair(benchmark::State& run, Comparison& comparison, double command_ms, double floor_ms) {
  comparison.commands.push_back(command_ms);
  comparison.floors.push_back(floor_ms);
  run.SetIterationTime(command_ms / 1000);
  run.counters["command_ms"] = command_ms;
  run.counters["floor_ms"] = floor_ms;
  run.counters["ratio"] = command_ms / floor_ms;
}

// Times one pair of `command` and `floor`, the order swapped every other
// pair, after one untimed pair the first time. A sample of either may be a
// run of calls (`command_runs`, `floor_runs`), timed per call. Each side's
// `before`, when given, runs untimed just before that side's sample.
void time_pair(benchmark::State& run, Comparison& comparison, const std::function<void()>& command,
               const std::function<void()>& floor, int command_runs = 1, int floor_runs = 1,
               const std::function<void()>& before_command = {}, const std::function<void()>& before_floor = {}) {
  const auto command_sample = [&] {
    if (before_command) before_command();
    return time_per_run_ms(command, command_runs);
  };
  const auto floor_sample = [&] {
    if (before_floor) before_floor();
    return time_per_run_ms(floor, floor_runs);
  };
  for (auto _ : run) {
    if (!comparison.warmed_up) {
      command_sample();
      floor_sample();
      comparison.warmed_up = true;
    }
    double command_ms = 0, floor_ms = 0;
    if (comparison.commands.size() % 2 == 0) {
      command_ms = command_sample();
      floor_ms = floor_sample();
    } else {
      floor_ms = floor_sample();
      command_ms = command_sample();
    }
    add_pair(run, comparison, command_ms, floor_ms);
  }
}

// One command through the dispatcher, which must succeed.
std::function<void()> command_call(RunningBook& book, std::string command, std::string arguments) {
  return [&book, command = std::move(command), arguments = std::move(arguments)] {
    const auto answer = book.call(command, arguments);
    if (!answer.ok) throw std::runtime_error(command + ": " + answer.json);
    benchmark::DoNotOptimize(answer);
  };
}

std::string session_arguments(const std::string& token, const std::string& input = "") {
  return R"({"sessionToken":")" + token + "\"" + (input.empty() ? "" : R"(,"input":)" + input) + "}";
}

// Steps through every row of a query and adds up its first column.
std::int64_t step_all(Connection& connection, std::string_view sql, std::string_view parameter = {}) {
  Statement statement = connection.prepare(sql);
  if (!parameter.empty()) statement.bind(1, parameter);
  std::int64_t total = 0;
  while (statement.step()) total += statement.integer(0);
  return total;
}

void BM_CreateDonation(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  // One committed insert of the same row, then the lists create_donation returns.
  const auto floor = [&f] {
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
  };
  time_pair(run, comparison, [&f] { f.create_donation_on(*f.book, f.token); }, floor);
}

void BM_CreateDonationLongJournal(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  time_pair(run, comparison, [&f] { f.create_donation_on(*f.long_journal_book, f.long_token); },
            [&f] { f.create_donation_on(*f.normal_journal_book, f.normal_token); });
}

// What the folder's sync after each commit (the books' EXTRA level) costs a
// write: the same write with the engine's default level, FULL, set for that
// write alone.
void BM_CreateDonationFolderSync(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  const auto write_at = [&f](const char* level) {
    return [&f, level] {
      f.book->state->db.lock()->exec(std::string("PRAGMA synchronous = ") + level);
      f.create_donation_on(*f.book, f.token);
      f.book->state->db.lock()->exec("PRAGMA synchronous = EXTRA");  // as every other comparison has it
    };
  };
  time_pair(run, comparison, write_at("EXTRA"), write_at("FULL"));
}

// Both sides' samples are runs of writes of about the same length, at least
// 50 ms: a single write on the empty book takes so little that one pause of
// the machine would move the ratio, and a pause that meets a long sample on
// one side and a short one on the other moves it as much. The ratio is that
// of the times per write, the inverse of the ratio of the write rates.
void BM_CreateDonationFullAgainstEmptyBook(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  const auto write_on = [&f](RunningBook& book, const std::string& token) {
    return std::function<void()>([&f, &book, &token] { f.create_donation_on(book, token); });
  };
  static const auto full = write_on(*f.book, f.token);
  static const auto empty = write_on(*f.empty_book, f.empty_token);
  static int full_writes = 0, empty_writes = 0;
  if (full_writes == 0) {
    // Each side's time per write, from the median of a few writes.
    const auto per_write_ms = [](const std::function<void()>& write) {
      std::vector<double> times;
      for (int i = 0; i < 5; ++i) times.push_back(time_ms(write));
      return median(times);
    };
    const double full_ms = per_write_ms(full), empty_ms = per_write_ms(empty);
    const double sample_ms = std::max({full_ms, empty_ms, 50.0});
    // At most 16 a sample: the empty book must stay close to empty.
    const auto writes_for = [sample_ms](double write_ms) {
      return std::clamp(static_cast<int>(sample_ms / write_ms + 0.5), 1, 16);
    };
    full_writes = writes_for(full_ms);
    empty_writes = writes_for(empty_ms);
    comparison.what += " (" + std::to_string(full_writes) + " and " + std::to_string(empty_writes) + " writes a sample)";
  }
  time_pair(run, comparison, full, empty, full_writes, empty_writes);
}

// The annual summary's figures from one grouped query per table: the year's
// totals, its months, its funds and accounts, and every balance at its end.
void BM_AnnualSummary(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  const auto floor = [&f] {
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
  };
  time_pair(run, comparison,
            command_call(*f.book, "get_annual_summary", session_arguments(f.token, R"({"year":2024})")), floor);
}

// Every donor's statement lines of the year from one query.
void BM_AnnualDonorStatements(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  const auto floor = [&f] {
    auto connection = f.book->state->db.lock();
    benchmark::DoNotOptimize(step_all(
        *connection,
        "SELECT donations.amount_cents, donors.id, donors.name, donors.email, donors.phone, donations.donation_date, "
        "donations.fund, donations.reference FROM donations INNER JOIN donors ON donors.id = donations.donor_id "
        "WHERE donations.status = 'posted' AND donations.donation_date BETWEEN ?1 AND '2024-12-31' "
        "ORDER BY donors.name COLLATE NOCASE, donors.id, donations.donation_date, donations.id",
        "2024-01-01"));
  };
  time_pair(run, comparison,
            command_call(*f.book, "get_annual_donor_statements",
                         session_arguments(f.token, R"({"year":2024,"language":"English","donorId":null})")),
            floor);
}

void BM_VerifyJournal(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  const auto path = f.verify_book->dir / kJournalFolderName / kJournalFileName;
  std::string bytes(std::filesystem::file_size(path), '\0');
  // SHA-256 of the journal's bytes as read from the file.
  const auto floor = [&] {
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
  };
  const std::string arguments = session_arguments(f.verify_token);
  const auto command = [&] {
    auto answer = f.verify_book->call("verify_audit_journal_integrity", arguments);
    if (!answer.ok || answer.json.find("\"isValid\":true") == std::string::npos) {
      throw std::runtime_error("verification failed: " + answer.json);
    }
  };
  time_pair(run, comparison, command, floor);
}

void BM_Login(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  const auto floor = [&f] {
    auto connection = f.book->state->db.lock();
    benchmark::DoNotOptimize(load_bootstrap_payload(*connection, "ada", f.token));
  };
  time_pair(run, comparison, command_call(*f.book, "login", std::string(kLoginArguments)), floor);
}

// The floor asks for the nine lists that make up the snapshot, each with its
// own command: what the page would wait for if it asked for them one by one.
void BM_LoginAgainstListCommands(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  std::vector<std::function<void()>> lists;
  for (const char* list : {"list_donors", "list_donations", "list_expenses", "list_internal_transfers",
                           "list_conference_remittances", "list_conference_remittance_batches", "list_funds",
                           "list_accounts", "list_weekly_batches"}) {
    lists.push_back(command_call(*f.book, list, session_arguments(f.token)));
  }
  const auto floor = [&lists] {
    for (const auto& list : lists) list();
  };
  time_pair(run, comparison, command_call(*f.book, "login", std::string(kLoginArguments)), floor);
}

void BM_ListDonations(benchmark::State& run, Comparison& comparison) {
  Fixture& f = fixture();
  const auto floor = [&f] {
    auto connection = f.book->state->db.lock();
    benchmark::DoNotOptimize(load_donations(*connection));
  };
  time_pair(run, comparison, command_call(*f.book, "list_donations", session_arguments(f.token)), floor);
}

// ---------------------------------------------------------------------------
// Backups and restores: beside another program's unsaved data, and of a
// hand-made book of 20,000 small logos

// A small book (set up, one logo) and one with 20,000 logos of 2 KiB, each
// with a local backup to restore; where the backups go and the other
// program's file lie on the books' file system.
struct BackupBooks {
  struct Book {
    std::unique_ptr<RunningBook> running;
    std::string token;
    std::filesystem::path backup;
  };
  std::filesystem::path scratch = make_dir();
  Book small = make(1);
  Book logos = make(20000);
  int next_destination = 0;

  ~BackupBooks() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }

  // A book of `logo_count` logos, its database padded to `database_bytes`
  // at least when given (see pad_database).
  Book make(int logo_count, std::uintmax_t database_bytes = 0) {
    Book book;
    book.running = std::make_unique<RunningBook>(make_dir());
    accept_legal_terms({std::string(kCurrentTermsVersion), "English", true}, book.running->state->db);
    InitialSetupInput setup{"Grace Chapel", "1 Main St", "Springfield", "IL", "62701", "", "", "English", "Auto",
                            "", "Ada Admin", "ada", "correct horse"};
    book.token = create_initial_setup(setup, book.running->state->db, book.running->state->sessions).session_token;
    const std::filesystem::path folder = book.running->dir / kLogoFolderName;
    std::filesystem::create_directories(folder);
    const std::string picture(2048, 'p');
    for (int i = 0; i < logo_count; ++i) {
      std::FILE* file = std::fopen((folder / ("church-logo-" + std::to_string(i) + ".png")).c_str(), "wb");
      if (file == nullptr) throw std::runtime_error("cannot write a logo");
      std::fwrite(picture.data(), 1, picture.size(), file);
      std::fclose(file);
    }
    if (database_bytes > 0) pad_database(*book.running, database_bytes);
    // Kept apart from the destinations, which go after each sample.
    const std::filesystem::path kept =
        scratch / ("kept-" + std::to_string(logo_count) + "-" + std::to_string(database_bytes));
    std::filesystem::create_directories(kept);
    book.backup = backup_of(book, kept);
    return book;
  }

  // Expenses with notes of 1,000 characters, 10,000 to a transaction, until
  // the database holds `bytes`: a big book built in seconds, whose bytes a
  // restore reads as it would a ten-year book's with years of notes.
  static void pad_database(RunningBook& running, std::uintmax_t bytes) {
    auto connection = running.state->db.lock();
    connection->execute("INSERT INTO funds (name, fund_scope) VALUES ('General', 'local')");
    connection->execute("INSERT INTO accounts (name, opening_balance_cents) VALUES ('Checking', 500000)");
    const auto size = [&connection] {
      Statement pages = connection->prepare("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
      pages.step();
      return static_cast<std::uintmax_t>(pages.integer(0));
    };
    while (size() < bytes) {
      with_transaction(*connection, [&] {
        connection->execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
            "INSERT INTO expenses (expense_date, payee, fund, fund_id, account, account_id, amount_cents, category, "
            "notes) SELECT date('2016-01-03', '+' || (i % 3650) || ' days'), 'Payee ' || (i % 300), 'General', 1, "
            "'Checking', 1, 1000 + i, 'Supplies', hex(randomblob(500)) FROM n");
      });
    }
  }

  // A new, empty destination for one backup.
  std::filesystem::path fresh_destination() {
    const std::filesystem::path folder = scratch / ("destination-" + std::to_string(++next_destination));
    std::filesystem::create_directories(folder);
    return folder;
  }

  std::filesystem::path backup_of(Book& book) { return backup_of(book, fresh_destination()); }
  std::filesystem::path backup_of(Book& book, const std::filesystem::path& destination) {
    const auto answer = book.running->call(
        "create_local_backup", session_arguments(book.token)
                                   .insert(1, R"("destinationDir":)" + nlohmann::json(destination.string()).dump() + ","));
    if (!answer.ok) throw std::runtime_error("create_local_backup: " + answer.json);
    return nlohmann::json::parse(answer.json).get<std::string>();
  }

  void restore(Book& book) {
    const auto answer = book.running->call(
        "restore_local_backup",
        session_arguments(book.token).insert(1, R"("backupDir":)" + nlohmann::json(book.backup.string()).dump() + ","));
    if (!answer.ok) throw std::runtime_error("restore_local_backup: " + answer.json);
    book.token = login_token(*book.running);  // a restore ends every session
  }

  // The restore alone: the session it ends is opened again by the caller,
  // without a login (which would read the book's lists whole).
  void restore_only(Book& book) {
    const auto answer = book.running->call(
        "restore_local_backup",
        session_arguments(book.token).insert(1, R"("backupDir":)" + nlohmann::json(book.backup.string()).dump() + ","));
    if (!answer.ok) throw std::runtime_error("restore_local_backup: " + answer.json);
  }

  // What another program leaves unsaved just before a command: 256 MiB
  // written to a file on the same file system and not synced. The disk is
  // brought up to date first, so that both sides of a pair start alike.
  void other_program_writes() {
    ::sync();
    const std::string piece(1 << 20, 'o');
    std::FILE* file = std::fopen((scratch / "other-program").c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write the other program's file");
    for (int i = 0; i < 256; ++i) std::fwrite(piece.data(), 1, piece.size(), file);
    std::fclose(file);
  }
  void nothing_unsaved() {
    std::error_code ignored;
    std::filesystem::remove(scratch / "other-program", ignored);
    ::sync();
  }
  // Old destinations go, untimed, so that the disk does not fill up.
  void clear_destinations() {
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
      if (entry.path().filename().string().rfind("destination-", 0) == 0) std::filesystem::remove_all(entry.path());
    }
  }

  // Each logo read once, as `cat` of the folder would: listed, each opened,
  // read to its end and closed; nothing written.
  static void read_each_logo_once(Book& book) {
    const std::filesystem::path folder = book.running->dir / kLogoFolderName;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) throw std::runtime_error("cannot list " + folder.string());
    std::vector<char> buffer(1 << 17);
    std::size_t bytes = 0;
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error(std::string("cannot open the logo ") + entry->d_name);
      for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += static_cast<std::size_t>(got);
      ::close(fd);
    }
    ::closedir(listing);
    benchmark::DoNotOptimize(bytes);
  }

  // The least a backup must do: the database copied and the logos and the
  // journal copied as they are, nothing synced.
  void copy_without_syncs(Book& book) {
    const std::filesystem::path folder = fresh_destination() / "copy";
    std::filesystem::create_directories(folder);
    book.running->state->db.lock()->execute("VACUUM main INTO ?1", (folder / kDatabaseFileName).string());
    for (const std::string_view part : {kLogoFolderName, kJournalFolderName}) {
      std::filesystem::copy(book.running->dir / part, folder / part, std::filesystem::copy_options::recursive);
    }
  }
};

BackupBooks& backup_books() {
  static BackupBooks books;
  return books;
}

// The slow disk, while one lives: every sync of the process (the program's
// own and the engine's, which reach the definitions below before the C
// library's) waits 10 ms first, on its own thread, so that syncs made
// together wait together.
std::atomic<bool> slow_disk{false};
constexpr auto kSlowSync = std::chrono::milliseconds(10);

struct SlowDisk {
  SlowDisk() { slow_disk = true; }
  ~SlowDisk() { slow_disk = false; }
  SlowDisk(const SlowDisk&) = delete;
  SlowDisk& operator=(const SlowDisk&) = delete;
};

void wait_as_the_disk_does() {
  if (slow_disk) std::this_thread::sleep_for(kSlowSync);
}

// A book of 20 logos with its local backup, on the books' file system.
BackupBooks::Book& twenty_logos() {
  static BackupBooks::Book book = backup_books().make(20);
  return book;
}

// Times `command` on the slow disk against the same on the disk as it is,
// `before` untimed before each side.
void time_on_slow_disk(benchmark::State& run, Comparison& comparison, const std::function<void()>& command,
                       const std::function<void()>& before = {}) {
  time_pair(
      run, comparison,
      [&] {
        const SlowDisk slow;
        command();
      },
      command, 1, 1, before, before);
}

void BM_LocalBackupOnSlowDisk(benchmark::State& run, Comparison& comparison) {
  BackupBooks& b = backup_books();
  BackupBooks::Book& book = twenty_logos();
  time_on_slow_disk(run, comparison, [&b, &book] { b.backup_of(book); }, [&b] { b.clear_destinations(); });
}

void BM_LocalRestoreOnSlowDisk(benchmark::State& run, Comparison& comparison) {
  BackupBooks& b = backup_books();
  BackupBooks::Book& book = twenty_logos();
  time_on_slow_disk(run, comparison, [&b, &book] { b.restore(book); });
}

void BM_LocalBackupBesideUnsavedData(benchmark::State& run, Comparison& comparison) {
  BackupBooks& b = backup_books();
  const auto backup = [&b] { b.backup_of(b.small); };
  time_pair(run, comparison, backup, backup, 1, 1, [&b] { b.other_program_writes(); },
            [&b] {
              b.clear_destinations();
              b.nothing_unsaved();
            });
}

void BM_LocalRestoreBesideUnsavedData(benchmark::State& run, Comparison& comparison) {
  BackupBooks& b = backup_books();
  const auto restore = [&b] { b.restore(b.small); };
  time_pair(run, comparison, restore, restore, 1, 1, [&b] { b.other_program_writes(); },
            [&b] { b.nothing_unsaved(); });
}

void BM_LocalBackupOfManyLogos(benchmark::State& run, Comparison& comparison) {
  BackupBooks& b = backup_books();
  time_pair(run, comparison, [&b] { b.backup_of(b.logos); }, [&b] { b.copy_without_syncs(b.logos); }, 1, 1,
            [&b] { b.clear_destinations(); });
}

void BM_LocalRestoreOfManyLogos(benchmark::State& run, Comparison& comparison) {
  BackupBooks& b = backup_books();
  time_pair(run, comparison, [&b] { b.restore(b.logos); }, [&b] { b.copy_without_syncs(b.logos); }, 1, 1, {},
            [&b] { b.clear_destinations(); });
}

// The floor of the restore's reading of the previous logos, against the
// same copy as the restore's: a restore within 1.1 times an earlier
// version's and this reading has a ratio within 1.1 times the sum of theirs.
void BM_ReadEachOfManyLogosOnce(benchmark::State& run, Comparison& comparison) {
  BackupBooks& b = backup_books();
  time_pair(run, comparison, [&b] { b.read_each_logo_once(b.logos); }, [&b] { b.copy_without_syncs(b.logos); }, 1,
            1, {}, [&b] { b.clear_destinations(); });
}

// ---------------------------------------------------------------------------
// A restore of a 200 MiB book, cold (nothing of the books or the backup in
// the page cache, as after a reboot) and warm

constexpr std::uintmax_t kBigBookBytes = std::uintmax_t{200} << 20;

BackupBooks::Book& big_book() {
  static BackupBooks::Book book = [] {
    const auto started = std::chrono::steady_clock::now();
    BackupBooks::Book made = backup_books().make(1, kBigBookBytes);
    std::printf("200 MiB book and its backup made in %.0f ms\n", milliseconds_since(started));
    return made;
  }();
  return book;
}

// This process's reads so far, in MiB: from the disk (read_bytes), and all
// that its reads were given, the page cache's included (rchar).
struct ProcessReads {
  double disk_mib = 0;
  double given_mib = 0;
};

ProcessReads process_reads() {
  std::FILE* file = std::fopen("/proc/self/io", "r");
  if (file == nullptr) throw std::runtime_error("cannot read /proc/self/io");
  ProcessReads reads;
  char name[32];
  unsigned long long value = 0;
  while (std::fscanf(file, "%31s %llu", name, &value) == 2) {
    if (std::strcmp(name, "read_bytes:") == 0) reads.disk_mib = static_cast<double>(value) / (1 << 20);
    if (std::strcmp(name, "rchar:") == 0) reads.given_mib = static_cast<double>(value) / (1 << 20);
  }
  std::fclose(file);
  return reads;
}

// The processor time this process has taken so far, every thread's, in ms.
double process_cpu_ms() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) throw std::runtime_error("getrusage failed");
  const auto ms = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// What `work` read, in MiB.
ProcessReads reads_of(const std::function<void()>& work) {
  const ProcessReads before = process_reads();
  work();
  const ProcessReads after = process_reads();
  return {after.disk_mib - before.disk_mib, after.given_mib - before.given_mib};
}

// Every regular file under `folder`, or none if it is not there.
std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
  }
  return files;
}

// The books' files and the backup's out of the page cache: the disk brought
// up to date first (a dirty page stays), then each file's pages dropped. Per
// file rather than the whole cache, on a machine others share.
void drop_from_page_cache(const std::vector<std::filesystem::path>& folders) {
  ::sync();
  for (const auto& folder : folders) {
    for (const auto& file : files_under(folder)) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("cannot open " + file.string());
      const int dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
      if (dropped != 0) throw std::runtime_error("cannot drop the cached pages of " + file.string());
    }
  }
}

// Every byte of the files read once, so that they stand in the page cache.
void read_into_page_cache(const std::vector<std::filesystem::path>& folders) {
  std::vector<char> buffer(1 << 20);
  for (const auto& folder : folders) {
    for (const auto& file : files_under(folder)) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("cannot open " + file.string());
      while (::read(fd, buffer.data(), buffer.size()) > 0) {
      }
      ::close(fd);
    }
  }
}

// Before either side of a pair: the safety folders of earlier restores (a
// whole 200 MiB database each) and the floor's copies go, and a new session
// stands in for the one the last restore ended.
void tidy_big_book(BackupBooks::Book& book) {
  for (const auto& entry : std::filesystem::directory_iterator(book.running->dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(backup::kSafetyPrefix) || name.starts_with("floor-copy-")) {
      std::filesystem::remove_all(entry.path());
    }
  }
  book.token = open_session(book.running->state->sessions, "ada", std::string(kRoleAdmin));
}

// The least a restore must do with the backup: read its database once and
// write it to a fresh file in the data folder, synced once, in the pieces
// the program copies in.
void copy_backup_database_synced(BackupBooks::Book& book, int number) {
  std::filesystem::path source = book.backup / backup::kLocalBackupDatabaseName;
  if (!std::filesystem::exists(source)) source = book.backup / kDatabaseFileName;
  const std::filesystem::path target = book.running->dir / ("floor-copy-" + std::to_string(number));
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool copied = in >= 0 && out >= 0;
  std::vector<char> buffer(1 << 16);
  for (ssize_t got = 0; copied && (got = ::read(in, buffer.data(), buffer.size())) > 0;) {
    copied = ::write(out, buffer.data(), static_cast<std::size_t>(got)) == got;
  }
  copied = copied && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  if (!copied) throw std::runtime_error("cannot copy the backup's database to " + target.string());
}

// Both sides' reads of the pair just timed go into its counters and the
// comparison's medians.
void time_big_restore(benchmark::State& run, Comparison& comparison, const std::function<void()>& prepare) {
  BackupBooks& b = backup_books();
  BackupBooks::Book& book = big_book();
  ProcessReads command_reads, floor_reads;
  double command_cpu = 0, floor_cpu = 0;
  const auto before = [&book, &prepare] {
    tidy_big_book(book);
    prepare();
  };
  // The processor time around the side's reads, counted as it happens.
  const auto counted = [](double& cpu, const std::function<void()>& work) {
    const double started = process_cpu_ms();
    work();
    cpu = process_cpu_ms() - started;
  };
  time_pair(
      run, comparison,
      [&] { counted(command_cpu, [&] { command_reads = reads_of([&] { b.restore_only(book); }); }); },
      [&] {
        counted(floor_cpu,
                [&] { floor_reads = reads_of([&] { copy_backup_database_synced(book, ++b.next_destination); }); });
      },
      1, 1, before, before);
  comparison.command_read_mib.push_back(command_reads.disk_mib);
  comparison.floor_read_mib.push_back(floor_reads.disk_mib);
  comparison.command_cpu_ms.push_back(command_cpu);
  comparison.floor_cpu_ms.push_back(floor_cpu);
  run.counters["cpu_ms"] = command_cpu;
  run.counters["floor_cpu_ms"] = floor_cpu;
  run.counters["read_MiB"] = command_reads.disk_mib;
  run.counters["floor_read_MiB"] = floor_reads.disk_mib;
  run.counters["rchar_MiB"] = command_reads.given_mib;
  run.counters["floor_rchar_MiB"] = floor_reads.given_mib;
}

void BM_LocalRestoreOfBigBookCold(benchmark::State& run, Comparison& comparison) {
  time_big_restore(run, comparison, [] {
    BackupBooks::Book& book = big_book();
    drop_from_page_cache({book.running->dir, book.backup});
  });
}

void BM_LocalRestoreOfBigBookWarm(benchmark::State& run, Comparison& comparison) {
  time_big_restore(run, comparison, [] {
    BackupBooks::Book& book = big_book();
    read_into_page_cache({book.running->dir, book.backup});
  });
}

// ---------------------------------------------------------------------------
// A fresh process per sample

constexpr std::string_view kChildFlag = "--vestrel-child";

// What a child does, on a data folder another process owns: starts up, then
// times the command twice and prints both times.
int run_child(std::string_view what, const std::filesystem::path& dir) {
  RunningBook running(dir, false);
  double first = 0, later = 0;
  if (what == "first-write") {
    const std::string session = login_token(running);
    const std::string reference = "child " + std::to_string(::getpid()) + " ";
    first = time_ms([&] { create_donation(running, session, 7, 520, reference + "1"); });
    later = time_ms([&] { create_donation(running, session, 7, 520, reference + "2"); });
  } else if (what == "first-login") {
    // The answer is checked but not read: reading 7 MB of JSON is no part of
    // the login.
    const auto login = [&] {
      if (!running.call("login", std::string(kLoginArguments)).ok) throw std::runtime_error("login failed");
    };
    first = time_ms(login);
    later = time_ms(login);
  } else {
    return 2;
  }
  std::printf("%.6f %.6f\n", first, later);
  return 0;
}

// Runs this program as a child on `dir` and reads its two times.
std::pair<double, double> child_times(std::string_view what, const std::filesystem::path& dir) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string flag(kChildFlag), mode(what), folder = dir.string();
  char* arguments[] = {const_cast<char*>("bench_ten_year_book"), flag.data(), mode.data(), folder.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the child");
  }
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  double first = 0, later = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text.c_str(), "%lf %lf", &first, &later) != 2) {
    throw std::runtime_error("the child failed: " + text);
  }
  return {first, later};
}

// One child's pair, after one untimed child the first time: the very first
// child of a run meets caches no later one does (the program's pages, the
// books' files).
void in_fresh_process(benchmark::State& run, Comparison& comparison, std::string_view what,
                      const std::filesystem::path& dir) {
  for (auto _ : run) {
    if (!comparison.warmed_up) {
      child_times(what, dir);
      comparison.warmed_up = true;
    }
    const auto [first, later] = child_times(what, dir);
    add_pair(run, comparison, first, later);
  }
}

void BM_FirstWriteAfterStartUp(benchmark::State& run, Comparison& comparison) {
  in_fresh_process(run, comparison, "first-write", fixture().child_book->dir);
}

void BM_FirstWriteAfterStartUpLongJournal(benchmark::State& run, Comparison& comparison) {
  in_fresh_process(run, comparison, "first-write", fixture().child_long_journal_book->dir);
}

void BM_FirstLoginInNewProcess(benchmark::State& run, Comparison& comparison) {
  in_fresh_process(run, comparison, "first-login", fixture().child_book->dir);
}

// Enough pairs that two runs on one machine agree: with 21 pairs the
// medians of the cheaper comparisons still moved by more than a tenth
// between runs on a loaded machine. Single writes, which wait on the disk
// and whose delays vary more than the processor's, get twice as many.
constexpr int kPairs = 31;
constexpr int kProcessPairs = 21;
// A sample beside another program's data waits for a sync of 256 MiB before
// it; one of 20,000 logos takes seconds.
constexpr int kBackupPairs = 11;

struct ComparisonKind {
  const char* name;
  void (*run)(benchmark::State&, Comparison&);
  const char* what;
  double goal;
  int pairs;
};

constexpr ComparisonKind kComparisons[] = {
    {"BM_CreateDonation", BM_CreateDonation, "create_donation / one insert and the reload of its lists", 1.3, kPairs},
    {"BM_CreateDonationFolderSync", BM_CreateDonationFolderSync,
     "create_donation, folder synced after each commit / not", 1.5, 2 * kPairs},
    {"BM_CreateDonationLongJournal", BM_CreateDonationLongJournal,
     "create_donation, journal ten times longer / normal journal", 1.1, 2 * kPairs},
    {"BM_CreateDonationFullAgainstEmptyBook", BM_CreateDonationFullAgainstEmptyBook,
     "create_donation per write, full book / empty book", 3.0, 2 * kPairs},
    {"BM_AnnualSummary", BM_AnnualSummary, "get_annual_summary / one query per table", 2.0, kPairs},
    {"BM_AnnualDonorStatements", BM_AnnualDonorStatements, "get_annual_donor_statements (all donors) / one query", 2.0,
     kPairs},
    {"BM_VerifyJournal", BM_VerifyJournal,
     "verify_audit_journal_integrity (100,000 entries) / SHA-256 of the file", 3.0, kPairs},
    {"BM_Login", BM_Login, "login / its loaders", 1.3, kPairs},
    {"BM_LoginAgainstListCommands", BM_LoginAgainstListCommands, "login / the nine list commands of its snapshot", 1.3,
     kPairs},
    {"BM_ListDonations", BM_ListDonations, "list_donations / its loader", 1.5, kPairs},
    {"BM_FirstWriteAfterStartUp", BM_FirstWriteAfterStartUp, "first create_donation after start-up / the next one",
     1.5, kProcessPairs},
    {"BM_FirstWriteAfterStartUpLongJournal", BM_FirstWriteAfterStartUpLongJournal,
     "first create_donation after start-up, journal ten times longer / the next one", 1.5, kProcessPairs},
    {"BM_FirstLoginInNewProcess", BM_FirstLoginInNewProcess, "first login in a new process / the next one", 1.3,
     kProcessPairs},
    {"BM_LocalBackupBesideUnsavedData", BM_LocalBackupBesideUnsavedData,
     "create_local_backup (small book), 256 MiB of another's unsaved data / none", 1.5, kBackupPairs},
    {"BM_LocalRestoreBesideUnsavedData", BM_LocalRestoreBesideUnsavedData,
     "restore_local_backup (small book), 256 MiB of another's unsaved data / none", 1.5, kBackupPairs},
    {"BM_LocalBackupOfManyLogos", BM_LocalBackupOfManyLogos,
     "create_local_backup, 20,000 logos / the same copied without a sync", 0, kBackupPairs},
    {"BM_LocalRestoreOfManyLogos", BM_LocalRestoreOfManyLogos,
     "restore_local_backup, 20,000 logos / the books copied without a sync", 0, kBackupPairs},
    {"BM_ReadEachOfManyLogosOnce", BM_ReadEachOfManyLogosOnce,
     "each of the 20,000 logos read once, as cat of the folder / the books copied without a sync", 0, kBackupPairs},
    {"BM_LocalBackupOnSlowDisk", BM_LocalBackupOnSlowDisk,
     "create_local_backup, 20 logos, every sync 10 ms longer / the disk as it is", 0, kBackupPairs},
    {"BM_LocalRestoreOnSlowDisk", BM_LocalRestoreOnSlowDisk,
     "restore_local_backup, 20 logos, every sync 10 ms longer / the disk as it is", 0, kBackupPairs},
    {"BM_LocalRestoreOfBigBookCold", BM_LocalRestoreOfBigBookCold,
     "restore_local_backup, 200 MiB book, cold / its database copied cold, one sync", 0, kBackupPairs},
    {"BM_LocalRestoreOfBigBookWarm", BM_LocalRestoreOfBigBookWarm,
     "restore_local_backup, 200 MiB book, warm / its database copied warm, one sync", 0, kBackupPairs},
};

// One comparison per kind, in the table's order; a deque, so that the
// registered benchmarks' references stay valid.
std::deque<Comparison>& comparisons() {
  static std::deque<Comparison> list;
  return list;
}

void register_comparisons() {
  for (const ComparisonKind& kind : kComparisons) {
    Comparison& comparison = comparisons().emplace_back(Comparison{kind.what, kind.goal, {}, {}, false, {}, {}, {}, {}});
    benchmark::RegisterBenchmark(kind.name, [run = kind.run, &comparison](benchmark::State& state) {
      run(state, comparison);
    })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(kind.pairs)
        ->DisplayAggregatesOnly()
        ->UseManualTime();
  }
}

// A table after the ratios': the medians of what each side counted, for the
// comparisons that count it.
void print_counted(const char* heading, std::vector<double> Comparison::*command,
                   std::vector<double> Comparison::*floor) {
  bool headed = false;
  for (const Comparison& comparison : comparisons()) {
    if ((comparison.*command).empty()) continue;
    if (!std::exchange(headed, true)) std::printf("\n%-80s %12s %12s\n", heading, "command", "floor");
    std::printf("%-80s %12.1f %12.1f\n", comparison.what.c_str(), median(comparison.*command),
                median(comparison.*floor));
  }
}

void print_results() {
  std::printf("\n%-80s %12s %12s %7s %6s %9s\n", "command / floor (medians of pairs)", "command ms", "floor ms", "ratio",
              "pairs", "goal");
  for (const Comparison& comparison : comparisons()) {
    if (comparison.commands.empty()) continue;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < comparison.commands.size(); ++i) {
      ratios.push_back(comparison.commands[i] / comparison.floors[i]);
    }
    // A goal of 0: the figure is held to an earlier version's, not to a
    // ratio of its own.
    const std::string goal = comparison.goal > 0 ? "<= " + std::to_string(comparison.goal).substr(0, 3) : "-";
    std::printf("%-80s %12.2f %12.2f %7.2f %6zu %9s\n", comparison.what.c_str(), median(comparison.commands),
                median(comparison.floors), median(ratios), comparison.commands.size(), goal.c_str());
  }
  print_counted("MiB read from the disk (medians of pairs)", &Comparison::command_read_mib,
                &Comparison::floor_read_mib);
  print_counted("processor ms, every thread's (medians of pairs)", &Comparison::command_cpu_ms,
                &Comparison::floor_cpu_ms);
}

}  // namespace

// The slow disk's syncs (see SlowDisk): defined here, they take the place of
// the C library's for the whole process.
extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  wait_as_the_disk_does();
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
  wait_as_the_disk_does();
  return real(fd);
}

// The program calls it no more, but a build of an earlier commit, to be
// compared with, synced a whole file system.
extern "C" int syncfs(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "syncfs"));
  wait_as_the_disk_does();
  return real(fd);
}

// Leaves a closed copy of the ten-year book (signed in as "ada" with
// "correct horse") in `dir`, for timing whole processes on it.
int write_book(const std::filesystem::path& dir) {
  std::filesystem::copy(fixture().child_book->dir, dir, std::filesystem::copy_options::recursive);
  return 0;
}

int main(int argc, char** argv) {
  app::prepare_process_heap();
  if (argc == 4 && argv[1] == kChildFlag) return run_child(argv[2], argv[3]);
  if (argc == 3 && std::string_view(argv[1]) == "--vestrel-write-book") return write_book(argv[2]);
  // Random interleaving unless the command line says otherwise (a later
  // flag wins).
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleaving.data());
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  register_comparisons();
  benchmark::RunSpecifiedBenchmarks();
  print_results();
  benchmark::Shutdown();
  return 0;
}
