// The cached answer of the donation commands against the lists read whole and
// written the plain way, after every step of a long seeded run of real
// commands and of changes the cache is not told about in the ordinary way.
#include <random>

#include "receipts/receipts.h"
#include "support/ledger.h"

namespace vestrel::testing {
namespace {

// The plain answer, or the failure text both ways must give.
std::string plain_answer(Connection& connection) {
  try {
    return records::write_json(load_donation_lists(connection));
  } catch (const Failure& error) {
    return "failure: " + error.text();
  }
}

std::string cached_answer(Connection& connection) {
  try {
    return written_donation_lists(connection).json;
  } catch (const Failure& error) {
    return "failure: " + error.text();
  }
}

class RandomRun {
 public:
  explicit RandomRun(unsigned seed) : random_(seed) {
    book_.exec(
        "INSERT INTO donors (id, name) VALUES (3, 'ana'), (4, 'ANA'), (5, 'Zoe'), (6, 'zoe');"
        "INSERT INTO weekly_donation_batches (title, week_start_date, week_end_date) VALUES "
        "('A', '2026-01-04', '2026-01-10'), ('B', '2026-01-04', '2026-01-10'), ('C', '2025-12-28', '2026-01-03')");
  }

  std::int64_t pick(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
  }
  // One id from the answer of `sql`, or 0 when it has none.
  std::int64_t pick_id(const std::string& sql) {
    auto connection = book_.db.lock();
    const auto ids = connection->query(sql, [](const Statement& row) { return row.integer(0); });
    return ids.empty() ? 0 : ids[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(ids.size()) - 1))];
  }
  std::optional<std::int64_t> some_open_batch() {
    if (pick(0, 3) == 0) return std::nullopt;
    const std::int64_t id = pick_id("SELECT id FROM weekly_donation_batches WHERE status = 'open'");
    return id == 0 ? std::nullopt : std::optional<std::int64_t>(id);
  }
  std::string some_date() {
    const std::int64_t day = pick(1, 28);
    return "2026-0" + std::to_string(pick(1, 3)) + "-" + (day < 10 ? "0" : "") + std::to_string(day);
  }
  std::int64_t some_donor() { return pick_id("SELECT id FROM donors"); }

  // Runs a command and notes its written answer to compare with the plain
  // one; a refusal is fine (the random step may not fit the book).
  template <class Command>
  void command(Command&& run) {
    try {
      answered_ = run();
    } catch (const Failure&) {
    }
  }

  void step(int kind) {
    Book& b = book_;
    switch (kind) {
      case 0:
      case 1:
      case 2: {
        NewDonationInput input;
        input.date = some_date();
        input.donor_id = some_donor();
        input.weekly_batch_id = some_open_batch();
        input.fund = pick(0, 1) ? "General" : "Missions";
        input.account = "Bank";
        input.amount_cents = pick(1, 100000);
        input.reference = "r" + std::to_string(pick(0, 9));
        command([&] { return create_donation_written(input, b.treasurer, b.db, b.sessions, b.journal).json; });
        break;
      }
      case 3:
      case 4: {
        UpdateDonationInput input;
        input.id = pick_id("SELECT id FROM donations WHERE status = 'posted'");
        input.date = some_date();
        input.donor_id = some_donor();
        input.weekly_batch_id = some_open_batch();
        input.fund = "Relief";
        input.account = pick(0, 1) ? "Bank" : "Cash";
        input.amount_cents = pick(1, 100000);
        input.reference = "moved";
        command([&] { return update_donation_written(input, b.admin, b.db, b.sessions, b.journal).json; });
        break;
      }
      case 5: {
        const VoidDonationInput input{pick_id("SELECT id FROM donations WHERE status = 'posted'"), "twice"};
        command([&] { return void_donation_written(input, b.admin, b.db, b.sessions, b.journal).json; });
        break;
      }
      case 6: {
        NewDonorInput input;
        input.name = pick(0, 1) ? "Ana" : "aNa";
        create_donor(input, b.admin, b.db, b.sessions, b.journal);
        break;
      }
      case 7:
        b.exec("UPDATE donors SET name = name || 'x' WHERE id = " + std::to_string(some_donor()));
        break;
      case 8: {
        NewWeeklyBatchInput input;
        input.title = "W";
        input.week_start_date = pick(0, 1) ? "2026-02-01" : "2026-01-04";
        input.week_end_date = "2026-02-07";
        create_weekly_batch(input, b.admin, b.db, b.sessions, b.journal);
        break;
      }
      case 9: {
        const std::int64_t id = pick_id("SELECT id FROM weekly_donation_batches WHERE status = 'open'");
        command([&] {
          close_weekly_batch({id, pick(0, 5000), "counted"}, b.admin, b.db, b.sessions, b.journal);
          return std::string();
        });
        break;
      }
      case 10: {
        const std::int64_t id = pick_id("SELECT id FROM weekly_donation_batches WHERE status = 'closed'");
        command([&] {
          reopen_weekly_batch({id, "again"}, b.admin, b.db, b.sessions, b.journal);
          return std::string();
        });
        break;
      }
      case 11: {
        // A change that fails and is rolled back, whole or to a savepoint.
        auto connection = b.db.lock();
        const auto change = [&] {
          connection->exec("UPDATE donations SET amount_cents = amount_cents + 1");
          connection->exec(
              "INSERT INTO donations (donation_date, donor_id, fund, account, amount_cents) "
              "VALUES ('2026-02-02', 1, 'General', 'Bank', 5)");
          throw Failure("refused");
        };
        try {
          if (pick(0, 1)) {
            with_transaction(*connection, change);
          } else {
            with_savepoint(*connection, "step", change);
          }
        } catch (const Failure&) {
        }
        break;
      }
      case 12: {
        // Another connection to the same file.
        Connection other = Connection::open(b.dir.path() / std::string(kDatabaseFileName));
        other.execute("PRAGMA foreign_keys = ON");
        other.execute(
            "INSERT INTO donations (donation_date, donor_id, weekly_batch_id, fund, account, amount_cents) "
            "VALUES ('2026-03-01', 1, NULL, 'General', 'Bank', 7)");
        other.execute("UPDATE donations SET amount_cents = amount_cents + 3 WHERE id = ?1",
                      pick_id("SELECT id FROM donations"));
        break;
      }
      case 13: {
        // Odd rows stored around the commands: the first and last years,
        // and a donation row deleted.
        const std::string date = pick(0, 1) ? "0000-01-01" : "9999-12-31";
        b.exec("INSERT INTO donations (donation_date, donor_id, weekly_batch_id, fund, account, amount_cents) VALUES ('" +
               date + "', 4, 1, 'General', 'Bank', 11)");
        b.exec("DELETE FROM donations WHERE id = " + std::to_string(pick_id("SELECT id FROM donations")));
        break;
      }
      case 14: {
        // A date stored as a number fails both ways alike until it is voided.
        b.exec(
            "INSERT INTO donations (donation_date, donor_id, fund, account, amount_cents) "
            "VALUES (20260105, 3, 'General', 'Bank', 13)");
        compare();
        b.exec("UPDATE donations SET status = 'voided' WHERE typeof(donation_date) <> 'text'");
        break;
      }
      case 15: {
        // The books closed and opened again.
        auto connection = b.db.lock();
        *connection = open_database(b.dir.path() / std::string(kDatabaseFileName));
        break;
      }
      case 18: {
        // A donation whose donor row is missing: left out of the list, but
        // counted in its batch's total.
        b.exec(
            "PRAGMA foreign_keys = OFF;"
            "INSERT INTO donations (donation_date, donor_id, weekly_batch_id, fund, account, amount_cents) "
            "VALUES ('2026-01-06', 99, 1, 'General', 'Bank', 17);"
            "PRAGMA foreign_keys = ON");
        compare();
        b.exec("UPDATE donations SET amount_cents = amount_cents + 1, weekly_batch_id = 2 WHERE donor_id = 99");
        compare();
        b.exec("UPDATE donations SET status = 'voided' WHERE donor_id = 99");
        break;
      }
      case 16: {
        // A move to another batch and donor by raw SQL, then a batch's own row.
        b.exec("UPDATE donations SET weekly_batch_id = " + std::to_string(pick(1, 3)) + ", donor_id = " +
               std::to_string(some_donor()) + " WHERE id = " +
               std::to_string(pick_id("SELECT id FROM donations WHERE status = 'posted'")));
        if (pick(0, 1)) b.exec("UPDATE weekly_donation_batches SET title = title || 'x' WHERE id = 2");
        break;
      }
      case 17: {
        // A whole table emptied in one statement, then filled again by the
        // commands: once, so that the list is mostly long.
        if (!emptied_ && pick(0, 3) == 0) {
          // Without the key checks the engine may empty it at once.
          b.exec("PRAGMA foreign_keys = OFF; DELETE FROM donations; PRAGMA foreign_keys = ON");
          emptied_ = true;
        }
        break;
      }
      default: {
        // A sign-in fills the cache from what it reads, and answers the lists
        // from the texts it has just given the cache: the same bytes as the
        // snapshot written the plain way.
        std::string answer;
        try {
          answer = login_written({"ada", "correct horse"}, b.db, b.sessions, b.attempts, b.journal).json;
        } catch (const Failure& error) {
          answer = "failure: " + error.text();
        }
        auto connection = b.db.lock();
        std::string plain;
        try {
          const std::string token = nlohmann::json::parse(answer)["sessionToken"];
          plain = records::write_json(load_bootstrap_payload(*connection, "ada", token));
        } catch (const std::exception& error) {
          plain = "failure: " + std::string(error.what());
        }
        ASSERT_EQ(answer, plain);
        break;
      }
    }
  }

  void compare() {
    auto connection = book_.db.lock();
    const std::string cached = cached_answer(*connection);
    const std::string plain = plain_answer(*connection);
    ASSERT_EQ(cached, plain);
    if (!answered_.empty() && plain.rfind("failure: ", 0) != 0) {
      ASSERT_EQ(answered_, plain);
    }
    answered_.clear();
  }

  Ledger book_;

 private:
  std::mt19937 random_;
  std::string answered_;
  bool emptied_ = false;
};

TEST(DonationListCache, AnswersAsThePlainReadingAfterEveryStepOfALongRun) {
  for (const unsigned seed : {7u, 2024u}) {
    RandomRun run(seed);
    for (int i = 0; i < 400; ++i) {
      const int kind = static_cast<int>(run.pick(0, 19));
      run.step(kind);
      ASSERT_NO_FATAL_FAILURE(run.compare()) << "seed " << seed << ", step " << i << ", kind " << kind;
    }
    // The run reached the rows it is about.
    EXPECT_GT(run.book_.count("SELECT COUNT(*) FROM donations WHERE status = 'posted'"), 20);
  }
}

TEST(DonationListCache, InsideATransactionReadsThePlainWay) {
  Ledger book;
  book.give("2026-01-05", "General", 1, 500);
  auto connection = book.db.lock();
  EXPECT_EQ(written_donation_lists(*connection).json, plain_answer(*connection));
  with_transaction(*connection, [&] {
    connection->exec("UPDATE donations SET amount_cents = 600");
    EXPECT_EQ(written_donation_lists(*connection).json, plain_answer(*connection));
  });
  EXPECT_EQ(written_donation_lists(*connection).json, plain_answer(*connection));
}

}  // namespace
}  // namespace vestrel::testing
