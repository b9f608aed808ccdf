// The read side of receipts: the donation list and the weekly batch list,
// and the cache that answers the donation commands with them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "receipts/receipts.h"
#include "records/records.h"

namespace vestrel {
namespace {

// Old rows may carry only the fund and account names; their ids read as null.
constexpr std::string_view kListedDonationsSql =
    "SELECT donations.id, donations.donation_date, donations.donor_id, donations.weekly_batch_id, donors.name, "
    "donations.fund, donations.fund_id, donations.account, donations.account_id, donations.amount_cents, "
    "donations.reference "
    "FROM donations INNER JOIN donors ON donors.id = donations.donor_id "
    "WHERE donations.status = 'posted' ";

// Computed in unsigned arithmetic so that extreme stored values wrap instead
// of overflowing.
void set_batch_total(WeeklyBatch& batch, std::int64_t total_cents) {
  batch.total_cents = total_cents;
  batch.difference_cents = static_cast<std::int64_t>(static_cast<std::uint64_t>(batch.counted_total_cents) -
                                                     static_cast<std::uint64_t>(total_cents));
}

}  // namespace

std::vector<Donation> load_donations(Connection& connection) {
  return connection.query(std::string(kListedDonationsSql) + "ORDER BY donations.donation_date DESC, donations.id DESC",
                          records::read_row<Donation>);
}

std::vector<WeeklyBatch> load_weekly_batches(Connection& connection) {
  // The LEFT JOIN keeps batches without donations, and only posted donations
  // add to a batch's total. The donations are summed per batch in one pass
  // before the join.
  return connection.query(
      "SELECT weekly_donation_batches.id, weekly_donation_batches.title, weekly_donation_batches.week_start_date, "
      "weekly_donation_batches.week_end_date, weekly_donation_batches.deposit_date, weekly_donation_batches.status, "
      "weekly_donation_batches.notes, "
      "COALESCE(weekly_donation_batches.counted_total_cents, 0) AS counted_total_cents, "
      "COALESCE(weekly_donation_batches.closed_at, '') AS closed_at, "
      "COALESCE(weekly_donation_batches.close_notes, '') AS close_notes, "
      "COALESCE(given.total_cents, 0) AS total_cents "
      "FROM weekly_donation_batches LEFT JOIN ("
      "SELECT weekly_batch_id, SUM(CASE WHEN status = 'posted' THEN amount_cents ELSE 0 END) AS total_cents "
      "FROM donations WHERE weekly_batch_id IS NOT NULL GROUP BY weekly_batch_id) AS given "
      "ON given.weekly_batch_id = weekly_donation_batches.id "
      "ORDER BY weekly_donation_batches.week_start_date DESC, weekly_donation_batches.id DESC",
      // Read by hand: the grouped total comes last, after the columns that
      // follow it among the members, and the difference is no column.
      [](const Statement& row) {
        WeeklyBatch batch;
        batch.id = row.integer(0);
        batch.title = row.text(1);
        batch.week_start_date = row.text(2);
        batch.week_end_date = row.text(3);
        batch.deposit_date = row.text(4);
        batch.status = row.text(5);
        batch.notes = row.text(6);
        batch.counted_total_cents = row.integer(7);
        batch.closed_at = row.text(8);
        batch.close_notes = row.text(9);
        set_batch_total(batch, row.integer(10));
        return batch;
      });
}

DonationLists load_donation_lists(Connection& connection) {
  DonationLists lists;
  lists.donors = load_donors(connection);
  lists.donations = load_donations(connection);
  lists.weekly_batches = load_weekly_batches(connection);
  return lists;
}

// ---------------------------------------------------------------------------
// The cache of the donation lists
//
// A donation write would otherwise read and write all three lists again
// (tens of thousands of donations on an old book) for the one row it
// changed. The cache keeps each row of the three lists with its JSON text, as
// the list writer writes it, beside the connection; the engine's notes of the
// rows changed since then tell it what to read again. Whatever it cannot
// follow row by row (a donor or batch row changed, a row it did not hold, a
// rollback, another connection's commit, a failed read) makes it read the
// lists whole, the plain way.

namespace {

const std::vector<std::string>& watched_tables() {
  static const std::vector<std::string> tables = {"donations", "donors", "weekly_donation_batches"};
  return tables;
}
enum WatchedTable : std::size_t { kDonationsTable = 0, kDonorsTable = 1, kBatchesTable = 2 };

// Bytes of a donation's text, with room to spare for long names.
constexpr std::size_t kUsualDonationText = 256;

// More changed donations than this are read again with the whole list.
constexpr std::size_t kMostDonationsToReread = 256;

// The list's order: latest date first, then highest id. The dates are texts
// (a row whose date is not reads as an error), which the engine orders
// byte by byte as std::string does.
struct DonationKey {
  std::string date;
  std::int64_t id = 0;
};
struct NewestFirst {
  bool operator()(const DonationKey& a, const DonationKey& b) const {
    const int order = a.date.compare(b.date);
    return order != 0 ? order > 0 : a.id > b.id;
  }
};

struct HeldDonation {
  DonationKey key;
  std::int64_t donor_id = 0;
  std::optional<std::int64_t> weekly_batch_id;
  std::int64_t amount_cents = 0;
  std::string json;
};

// Rows of a list that never moves (donors, batches), with their texts.
template <class Row>
struct HeldRows {
  std::vector<Row> rows;
  std::vector<std::string> json;
  std::unordered_map<std::int64_t, std::size_t> at;

  void hold(std::vector<Row> read) {
    rows = std::move(read);
    json.clear();
    json.reserve(rows.size());
    at.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      json.push_back(records::write_json(rows[i]));
      at.emplace(rows[i].id, i);
    }
  }
  Row* find(std::int64_t id) {
    const auto found = at.find(id);
    return found == at.end() ? nullptr : &rows[found->second];
  }
  void rewrite(std::int64_t id) {
    const auto found = at.find(id);
    if (found != at.end()) json[found->second] = records::write_json(rows[found->second]);
  }
};

// The cache orders dates byte by byte, as the engine orders UTF-8 text; a
// file in another encoding is always read whole.
bool orders_as_the_engine(Connection& connection) {
  return connection.query_one("SELECT encoding FROM pragma_encoding",
                              [](const Statement& row) { return row.text(0); }) == "UTF-8";
}

class DonationListCache : public Connection::Companion {
 public:
  bool ready() const { return ready_; }
  void drop() {
    ready_ = false;
    donations_.clear();
    date_of_.clear();
    donation_text_bytes_ = 0;
    donors_ = {};
    batches_ = {};
  }

  // Holds the lists as read whole. Refuses (and stays empty) when the
  // donations do not stand in the order this cache keeps, or when a total
  // could not be followed by plain sums.
  void hold(const std::vector<Donor>& donors, const std::vector<Donation>& donations,
            const std::vector<WeeklyBatch>& batches) {
    drop();
    for (std::size_t i = 1; i < donations.size(); ++i) {
      if (!NewestFirst{}(DonationKey{donations[i - 1].date, donations[i - 1].id},
                         DonationKey{donations[i].date, donations[i].id})) {
        return;
      }
    }
    date_of_.reserve(donations.size());
    donations_.reserve(donations.size() + kMostDonationsToReread);
    for (auto donation = donations.rbegin(); donation != donations.rend(); ++donation) {
      if (!hold_donation(*donation)) {
        drop();
        return;
      }
    }
    donors_.hold(donors);
    batches_.hold(batches);
    ready_ = true;
  }

  // Brings the lists in step with the noted changes. False when they must be
  // read whole instead (the cache is then in no useful state).
  bool follow(Connection& connection, const TableChanges& changes) {
    if (!changes.rows[kDonorsTable].empty()) return false;
    const auto& changed = changes.rows[kDonationsTable];
    if (changed.size() > kMostDonationsToReread) return false;
    std::unordered_set<std::int64_t> touched_donors;
    std::unordered_set<std::int64_t> touched_batches;
    const auto add_to_totals = [&](std::int64_t donor_id, std::optional<std::int64_t> batch_id, std::int64_t cents,
                                   bool subtract) {
      if (Donor* donor = donors_.find(donor_id)) {
        if (!add_cents(donor->year_total_cents, cents, subtract)) return false;
        touched_donors.insert(donor_id);
      } else {
        return false;  // a listed donation's donor is always listed
      }
      if (batch_id) {
        if (WeeklyBatch* batch = batches_.find(*batch_id)) {
          std::int64_t total = batch->total_cents;
          if (!add_cents(total, cents, subtract)) return false;
          set_batch_total(*batch, total);
          touched_batches.insert(*batch_id);
        }
      }
      return true;
    };

    Statement listed = connection.prepare(std::string(kListedDonationsSql) + "AND donations.id = ?1");
    // Only for a row the list does not show, which a usual write has none of.
    std::optional<Statement> posted;
    for (const auto& [id, first_change] : changed) {
      const auto held_date = date_of_.find(id);
      if (held_date != date_of_.end()) {
        const auto held = place_of(DonationKey{held_date->second, id});
        if (held == donations_.end() || held->key.id != id || held->key.date != held_date->second) return false;
        if (!add_to_totals(held->donor_id, held->weekly_batch_id, held->amount_cents, true)) return false;
        donation_text_bytes_ -= held->json.size();
        donations_.erase(held);
        date_of_.erase(held_date);
      } else if (first_change != SQLITE_INSERT) {
        // A row the list did not show (voided, or its donor missing) may
        // still have counted in a batch's total.
        return false;
      }
      listed.bind(1, id);
      if (listed.step()) {
        const Donation donation = records::read_row<Donation>(listed);
        if (!hold_donation(donation)) return false;
        if (!add_to_totals(donation.donor_id, donation.weekly_batch_id, donation.amount_cents, false)) return false;
      } else {
        // Posted but not listed (its donor is missing): it counts in its
        // batch's total, which only the whole list knows.
        if (!posted) posted = connection.prepare("SELECT 1 FROM donations WHERE id = ?1 AND status = 'posted'");
        posted->bind(1, id);
        const bool counts = posted->step();
        posted->reset();
        if (counts) return false;
      }
      listed.reset();
    }
    if (!changes.rows[kBatchesTable].empty()) {
      batches_.hold(load_weekly_batches(connection));
    } else {
      for (const std::int64_t id : touched_batches) batches_.rewrite(id);
    }
    for (const std::int64_t id : touched_donors) donors_.rewrite(id);
    return true;
  }

  // Bytes of the three lists' texts together, brackets and commas included.
  std::size_t text_bytes() const {
    std::size_t size = 6 + donation_text_bytes_ + donations_.size();
    for (const auto& text : donors_.json) size += text.size() + 1;
    for (const auto& text : batches_.json) size += text.size() + 1;
    return size;
  }

  // Each list as append_json writes it, from the rows' texts.
  void append_donors(std::string& out) const { records::append_written_list(out, donors_.json); }
  void append_donations(std::string& out) const {
    // Newest first: the array from its end.
    struct Backwards {
      const std::vector<HeldDonation>& held;
      auto begin() const { return held.rbegin(); }
      auto end() const { return held.rend(); }
    };
    records::append_written_list(out, Backwards{donations_},
                                 [](const HeldDonation& held) -> const std::string& { return held.json; });
  }
  void append_weekly_batches(std::string& out) const { records::append_written_list(out, batches_.json); }

  records::Written<DonationLists> answer() const {
    records::Written<DonationLists> written;
    written.json.reserve(text_bytes() + 16);
    written.json.push_back('[');
    append_donors(written.json);
    written.json.push_back(',');
    append_donations(written.json);
    written.json.push_back(',');
    append_weekly_batches(written.json);
    written.json.push_back(']');
    return written;
  }

 private:
  // Totals are followed by plain sums of the amounts they gain and lose. The
  // engine would refuse a sum past the 64-bit range on the way, which a
  // negative or zero amount (stored around the checks) could hide here: such
  // rows, and any sum leaving the range, have the lists read whole.
  static bool add_cents(std::int64_t& total, std::int64_t cents, bool subtract) {
    if (cents <= 0) return false;
    return !(subtract ? __builtin_sub_overflow(total, cents, &total) : __builtin_add_overflow(total, cents, &total));
  }

  // Where a donation with this key stands or would stand.
  std::vector<HeldDonation>::iterator place_of(const DonationKey& key) {
    return std::lower_bound(donations_.begin(), donations_.end(), key,
                            [](const HeldDonation& held, const DonationKey& wanted) {
                              return NewestFirst{}(wanted, held.key);
                            });
  }

  bool hold_donation(const Donation& donation) {
    if (donation.amount_cents <= 0) return false;
    if (!date_of_.emplace(donation.id, donation.date).second) return false;
    HeldDonation held{{donation.date, donation.id}, donation.donor_id, donation.weekly_batch_id, donation.amount_cents, {}};
    // Room for a usual row at once: tens of thousands are written at sign-in.
    held.json.reserve(kUsualDonationText);
    records::append_json(held.json, donation);
    donation_text_bytes_ += held.json.size();
    // Rows read whole come oldest first, and a new one is most often the
    // newest: either way it goes last.
    if (donations_.empty() || NewestFirst{}(held.key, donations_.back().key)) {
      donations_.push_back(std::move(held));
    } else {
      donations_.insert(place_of(held.key), std::move(held));
    }
    return true;
  }

  bool ready_ = false;
  // The listed donations oldest first, the list's order backwards, so that a
  // new donation mostly goes at the end. The answer walks them from the end:
  // a walk along one array costs a fraction of a walk through tree nodes
  // scattered over the heap, which was most of a write's own work.
  std::vector<HeldDonation> donations_;
  std::unordered_map<std::int64_t, std::string> date_of_;
  std::size_t donation_text_bytes_ = 0;  // of the donations' texts together
  HeldRows<Donor> donors_;
  HeldRows<WeeklyBatch> batches_;
};

}  // namespace

records::Written<DonationLists> written_donation_lists(Connection& connection) {
  // Inside a transaction the notes are not final: read the plain way.
  if (!connection.holds_books() || !connection.autocommit()) {
    return {records::write_json(load_donation_lists(connection))};
  }
  // The cache only saves work: whatever stops it from following the changes
  // or from holding the lists (a row that cannot be read, memory that cannot
  // be had) leaves it dropped and the lists read whole, and a row that cannot
  // be read then fails them as the plain reading reports it. So both are
  // benign steps: a cache that one of them left half changed is dropped
  // before it answers anything.
  DonationListCache* cache = nullptr;
  bool followed = false;
  run_benign_step_quietly([&] {
    connection.watch_changes(watched_tables());
    cache = &connection.companion<DonationListCache>();
    const TableChanges changes = connection.take_changes();
    followed = cache->ready() && changes.complete && cache->follow(connection, changes);
  });
  if (followed) return cache->answer();
  if (cache != nullptr) cache->drop();
  const DonationLists lists = load_donation_lists(connection);
  if (cache == nullptr || !orders_as_the_engine(connection)) return {records::write_json(lists)};
  if (!run_benign_step_quietly([&] { cache->hold(lists.donors, lists.donations, lists.weekly_batches); })) {
    cache->drop();
  }
  if (!cache->ready()) return {records::write_json(lists)};
  return cache->answer();
}

DonationListsSeed::DonationListsSeed(Connection& connection) : connection_(connection) {
  if (!connection.holds_books() || !connection.autocommit()) return;
  connection.watch_changes(watched_tables());
  connection.companion<DonationListCache>().drop();
  connection.take_changes();
  started_ = orders_as_the_engine(connection);
}

void DonationListsSeed::hold(const std::vector<Donor>& donors, const std::vector<Donation>& donations,
                             const std::vector<WeeklyBatch>& batches) {
  if (!started_) return;
  auto& cache = connection_.companion<DonationListCache>();
  // Only a saving: the answer writes the lists itself.
  if (!run_benign_step_quietly([&] { cache.hold(donors, donations, batches); })) cache.drop();
  held_ = cache.ready();
}

std::size_t DonationListsSeed::held_text_bytes() const {
  return held_ ? connection_.companion<DonationListCache>().text_bytes() : 0;
}

void DonationListsSeed::append_donors(std::string& out) const {
  connection_.companion<DonationListCache>().append_donors(out);
}

void DonationListsSeed::append_donations(std::string& out) const {
  connection_.companion<DonationListCache>().append_donations(out);
}

void DonationListsSeed::append_weekly_batches(std::string& out) const {
  connection_.companion<DonationListCache>().append_weekly_batches(out);
}

std::vector<Donation> list_donations(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_donations);
}

std::vector<WeeklyBatch> list_weekly_batches(const std::string& session_token, DatabaseHandle& db,
                                             SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_weekly_batches);
}

}  // namespace vestrel
