// Writing result records as compact JSON, in one pass into the answer
// buffer. One writer serves every record: its description gives the members
// in key order, and each member's type picks how its value is written.

#include <charconv>
#include <cstdint>
#include <string>

#include "records/fields.h"
#include "records/records.h"
#include "records/text.h"

namespace vestrel::records {

namespace detail {

VESTREL_DESCRIBE(ChurchProfile, VESTREL_CHURCH_PROFILE_FIELDS)
VESTREL_DESCRIBE(SessionUser, FIELD(full_name), FIELD(username), FIELD(role))
VESTREL_DESCRIBE(User, FIELD(id), FIELD(full_name), FIELD(username), FIELD(role), FIELD(is_active), FIELD(created_at))
VESTREL_DESCRIBE(Fund, FIELD(id), FIELD(name), FIELD(description), FIELD(is_default), FIELD(fund_scope), FIELD(status))
VESTREL_DESCRIBE(Donor, FIELD(id), VESTREL_DONOR_CONTACT_FIELDS, FIELD(year_total_cents), FIELD(status))
VESTREL_DESCRIBE(Account, FIELD(id), FIELD(name), FIELD(account_type), FIELD(opening_balance_cents), FIELD(status),
                 FIELD(description))
VESTREL_DESCRIBE(Department, FIELD(id), FIELD(name), FIELD(description), FIELD(status))
VESTREL_DESCRIBE(AuditLog, FIELD(id), FIELD(action), FIELD(entity_type), FIELD(entity_id), FIELD(summary),
                 FIELD(before_json), FIELD(after_json), FIELD(created_at))
VESTREL_DESCRIBE(JournalIntegrityReport, FIELD(is_valid), FIELD(total_entries), FIELD(last_sequence), FIELD(last_hash),
                 FIELD(state_sequence), FIELD(state_last_hash), FIELD(checked_at_unix), FIELD(problems))
VESTREL_DESCRIBE(RecoveryKeyResult, FIELD(message), FIELD(recovery_key))
VESTREL_DESCRIBE(StorageLocations, FIELD(app_data_dir), FIELD(database_path), FIELD(logos_dir), FIELD(audit_journal_dir))
VESTREL_DESCRIBE(Donation, FIELD(id), FIELD(date), FIELD(donor_id), FIELD(weekly_batch_id), FIELD(donor),
                 VESTREL_POSTING_FIELDS, FIELD(reference))
VESTREL_DESCRIBE(Expense, FIELD(id), FIELD(date), FIELD(payee), VESTREL_POSTING_FIELDS, FIELD(category),
                 FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(InternalTransfer, FIELD(id), FIELD(date), FIELD(from_fund), FIELD(from_fund_id), FIELD(to_fund),
                 FIELD(to_fund_id), FIELD(from_account), FIELD(from_account_id), FIELD(to_account),
                 FIELD(to_account_id), FIELD(amount_cents), FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(ConferenceRemittance, FIELD(id), FIELD(date), VESTREL_POSTING_FIELDS, FIELD(recipient),
                 FIELD(reference), FIELD(notes), FIELD(status))
VESTREL_DESCRIBE(ConferenceRemittanceBatch, FIELD(id), FIELD(date), FIELD(account), FIELD(account_id),
                 FIELD(total_cents), FIELD(recipient), FIELD(reference), FIELD(notes), FIELD(status), FIELD(lines))
VESTREL_DESCRIBE(WeeklyBatch, FIELD(id), VESTREL_WEEKLY_BATCH_HEADING_FIELDS, FIELD(status), FIELD(notes),
                 FIELD(total_cents), FIELD(counted_total_cents), FIELD(difference_cents), FIELD(closed_at),
                 FIELD(close_notes))
VESTREL_DESCRIBE(MonthlyCloseStatus, FIELD(year), FIELD(month), FIELD(status))
VESTREL_DESCRIBE(SummaryTotal, FIELD(id), FIELD(name), FIELD(total_cents))
VESTREL_DESCRIBE(NamedBalance, FIELD(name), FIELD(balance_cents))
VESTREL_DESCRIBE(MonthlySummary, FIELD(year), FIELD(month), FIELD(total_income_cents), FIELD(total_expense_cents),
                 FIELD(net_cents), FIELD(close_status), FIELD(close_notes), FIELD(closed_at), FIELD(by_fund),
                 FIELD(by_account), FIELD(board_summary))
VESTREL_DESCRIBE(AnnualSummary, FIELD(year), FIELD(total_income_cents), FIELD(total_expense_cents), FIELD(net_cents),
                 FIELD(close_status), FIELD(close_notes), FIELD(closed_at), FIELD(by_fund), FIELD(by_account),
                 FIELD(by_month), FIELD(board_summary), FIELD(unclosed_months), FIELD(negative_funds),
                 FIELD(negative_accounts))
VESTREL_DESCRIBE(ConferenceReport, FIELD(year), FIELD(month), FIELD(total_cents), FIELD(by_fund), FIELD(summary))
VESTREL_DESCRIBE(DonorStatementLine, FIELD(date), FIELD(fund), FIELD(amount_cents), FIELD(reference))
VESTREL_DESCRIBE(DonorStatement, FIELD(donor_id), FIELD(donor_name), FIELD(donor_email), FIELD(donor_phone),
                 FIELD(language), FIELD(year), FIELD(total_cents), FIELD(donations))
VESTREL_DESCRIBE_TUPLE(DonationLists, FIELD(donors), FIELD(donations), FIELD(weekly_batches))
VESTREL_DESCRIBE_TUPLE(RemittanceLists, FIELD(remittances), FIELD(batches))
VESTREL_DESCRIBE(BootstrapPayload, FIELD(church_profile), FIELD(user), FIELD(session_token), FIELD(recovery_key),
                 FIELD(donors), FIELD(donations), FIELD(expenses), FIELD(internal_transfers),
                 FIELD(conference_remittances), FIELD(conference_remittance_batches), FIELD(funds), FIELD(accounts),
                 FIELD(weekly_batches), FIELD(departments))

namespace {

// A record as an object, its keys in declared order; a list tuple as an
// array of its members.
template <class Record>
void write_record(std::string& out, const Record& record) {
  constexpr bool positional = Description<Record>::positional;
  const auto& keys = record_keys<Record>();
  out.push_back(positional ? '[' : '{');
  for_each_field<Record>([&](std::size_t index, const auto& field) {
    if (index > 0) out.push_back(',');
    if constexpr (!positional) {
      append_json_string(out, keys[index]);
      out.push_back(':');
    }
    append_json(out, record.*field.member);
  });
  out.push_back(positional ? ']' : '}');
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace
}  // namespace detail

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  std::size_t at = 0;
  const auto flush_run = [&] { out.append(text, run_start, at - run_start); };
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80) {
      ++at;
      continue;
    }
    if (byte >= 0x80) {
      // Raw UTF-8 goes out as it is; bytes that do not form UTF-8 (old rows
      // may hold them) become U+FFFD so the answer stays valid JSON text.
      const detail::Utf8Step step = detail::next_utf8(text, at);
      if (step.valid) {
        at += step.length;
        continue;
      }
      flush_run();
      out += detail::kReplacementCharacter;
      at += step.length;
      run_start = at;
      continue;
    }
    flush_run();
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
    ++at;
    run_start = at;
  }
  flush_run();
  out.push_back('"');
}

void append_json(std::string& out, std::string_view text) { append_json_string(out, text); }
void append_json(std::string& out, const std::string& text) { append_json_string(out, text); }
void append_json(std::string& out, const char* text) { append_json_string(out, text); }
void append_json_integer(std::string& out, std::int64_t value) { detail::append_integer(out, value); }
void append_json_integer(std::string& out, std::uint64_t value) { detail::append_integer(out, value); }
void append_json(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_json(std::string& out, std::monostate) { out += "null"; }
void append_json(std::string& out, std::nullopt_t) { out += "null"; }

#define VESTREL_DEFINE_RESULT(Type) \
  void append_json(std::string& out, const Type& value) { detail::write_record(out, value); }
VESTREL_RESULT_RECORDS(VESTREL_DEFINE_RESULT)
#undef VESTREL_DEFINE_RESULT

std::string write_json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

}  // namespace vestrel::records
