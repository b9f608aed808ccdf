// Reading request records. One engine serves every record: the record's field
// list (its description) says which member each key or array position fills,
// and the member's type picks the field reader.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "records/fields.h"
#include "records/records.h"
#include "records/spelled_out.h"
#include "records/text.h"

namespace vestrel::records {

namespace detail {

VESTREL_DESCRIBE(AcceptLegalTermsInput, FIELD(terms_version), FIELD(language), FIELD(accepted))
VESTREL_DESCRIBE(InitialSetupInput, FIELD(church_name), FIELD(address), FIELD(city), FIELD(state), FIELD(zip_code),
                 FIELD(phone), FIELD(email), FIELD(default_language), FIELD(date_format), FIELD(logo_path),
                 FIELD(full_name), FIELD(username), FIELD(password))
VESTREL_DESCRIBE(LoginInput, FIELD(username), FIELD(password))
VESTREL_DESCRIBE(ChangePasswordInput, FIELD(username), FIELD(current_password), FIELD(new_password))
VESTREL_DESCRIBE(ResetPasswordWithRecoveryInput, FIELD(username), FIELD(recovery_key), FIELD(new_password))
VESTREL_DESCRIBE(NewUserInput, FIELD(full_name), FIELD(username), FIELD(password), FIELD(role))
VESTREL_DESCRIBE(UpdateUserInput, FIELD(id), FIELD(full_name), FIELD(role))
VESTREL_DESCRIBE(DeactivateUserInput, FIELD(id))
VESTREL_DESCRIBE(ReactivateUserInput, FIELD(id))
VESTREL_DESCRIBE(FundStatusInput, FIELD(id))
VESTREL_DESCRIBE(AccountStatusInput, FIELD(id))
VESTREL_DESCRIBE(UpdateChurchProfileInput, FIELD(church_name), FIELD(address), FIELD(city), FIELD(state),
                 FIELD(zip_code), FIELD(phone), FIELD(email), FIELD(default_language), FIELD(date_format),
                 FIELD(logo_path))
VESTREL_DESCRIBE(NewFundInput, FIELD(name), FIELD(description), FIELD(fund_scope))
VESTREL_DESCRIBE(UpdateFundInput, FIELD(id), FIELD(name), FIELD(description), FIELD(fund_scope))
VESTREL_DESCRIBE(UpdateFundScopeInput, FIELD(id), FIELD(fund_scope))
VESTREL_DESCRIBE(NewAccountInput, FIELD(name), FIELD(account_type), FIELD(opening_balance_cents), FIELD(description))
VESTREL_DESCRIBE(UpdateAccountInput, FIELD(id), FIELD(name), FIELD(account_type), FIELD(description))
VESTREL_DESCRIBE(NewDonorInput, FIELD(name), FIELD(email), FIELD(phone), FIELD(preferred_language))
VESTREL_DESCRIBE(MonthlySummaryInput, FIELD(year), FIELD(month))
VESTREL_DESCRIBE(MonthlyCloseInput, FIELD(year), FIELD(month), FIELD(notes))
VESTREL_DESCRIBE(AnnualSummaryInput, FIELD(year))
VESTREL_DESCRIBE(AnnualCloseInput, FIELD(year), FIELD(notes))
VESTREL_DESCRIBE(AnnualStatementsInput, FIELD(year), FIELD(language), FIELD(donor_id))
VESTREL_DESCRIBE(NewDonationInput, FIELD(date), FIELD(donor_id), FIELD(weekly_batch_id), FIELD(fund), FIELD(account),
                 FIELD(amount_cents), FIELD(reference))
VESTREL_DESCRIBE(UpdateDonationInput, FIELD(id), FIELD(date), FIELD(donor_id), FIELD(weekly_batch_id), FIELD(fund),
                 FIELD(account), FIELD(amount_cents), FIELD(reference))
VESTREL_DESCRIBE(VoidDonationInput, FIELD(id), FIELD(reason))
VESTREL_DESCRIBE(NewWeeklyBatchInput, FIELD(title), FIELD(week_start_date), FIELD(week_end_date), FIELD(deposit_date),
                 FIELD(notes))
VESTREL_DESCRIBE(CloseWeeklyBatchInput, FIELD(id), FIELD(counted_total_cents), FIELD(notes))
VESTREL_DESCRIBE(ReopenWeeklyBatchInput, FIELD(id), FIELD(reason))
VESTREL_DESCRIBE(NewExpenseInput, FIELD(date), FIELD(payee), FIELD(fund), FIELD(account), FIELD(amount_cents),
                 FIELD(category), FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(UpdateExpenseInput, FIELD(id), FIELD(date), FIELD(payee), FIELD(fund), FIELD(account),
                 FIELD(amount_cents), FIELD(category), FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(VoidExpenseInput, FIELD(id), FIELD(reason))
VESTREL_DESCRIBE(NewInternalTransferInput, FIELD(date), FIELD(from_fund), FIELD(to_fund), FIELD(from_account),
                 FIELD(to_account), FIELD(amount_cents), FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(UpdateInternalTransferInput, FIELD(id), FIELD(date), FIELD(from_fund), FIELD(to_fund),
                 FIELD(from_account), FIELD(to_account), FIELD(amount_cents), FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(NewConferenceRemittanceInput, FIELD(date), FIELD(fund), FIELD(account), FIELD(amount_cents),
                 FIELD(recipient), FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(NewConferenceRemittanceBatchLineInput, FIELD(fund), FIELD(amount_cents), FIELD(notes))
VESTREL_DESCRIBE(NewConferenceRemittanceBatchInput, FIELD(date), FIELD(account), FIELD(recipient), FIELD(reference),
                 FIELD(notes), FIELD(lines))
VESTREL_DESCRIBE(VoidConferenceRemittanceBatchInput, FIELD(id), FIELD(reason))
VESTREL_DESCRIBE(BackupPasswordInput, FIELD(password))

namespace {

[[noreturn]] void fail_type(const Json& value, std::string_view expected) {
  throw ReadError("invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected));
}

// --- the field readers, one per kind of member

void read_field(const Json& value, std::string& out) {
  if (!value.is_string()) fail_type(value, "a string");
  out = value.get_ref<const std::string&>();
}

void read_field(const Json& value, std::int64_t& out) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return;
  }
  if (value.is_number_unsigned()) {
    const auto magnitude = value.get<std::uint64_t>();
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw ReadError("invalid value: integer `" + std::to_string(magnitude) + "`, expected i64");
    }
    out = static_cast<std::int64_t>(magnitude);
    return;
  }
  fail_type(value, "i64");
}

void read_field(const Json& value, bool& out) {
  if (!value.is_boolean()) fail_type(value, "a boolean");
  out = value.get<bool>();
}

// Optional members: null gives none, anything else reads as the plain kind.
template <class T>
void read_field(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return;
  }
  read_field(value, out.emplace());
}

// A list of records (the lines of a remittance batch): each element is read
// as a whole record, object or array, and the first failing element ends it.
template <class Record>
void read_field(const Json& value, std::vector<Record>& out) {
  if (!value.is_array()) fail_type(value, "a sequence");
  out.clear();
  out.reserve(value.size());
  for (const Json& element : value) out.push_back(read_request<Record>(element));
}

template <class Member>
constexpr bool is_optional_member = false;
template <class T>
constexpr bool is_optional_member<std::optional<T>> = true;

// --- the two forms

template <class Record>
Record read_object(const Json& object) {
  const auto& keys = record_keys<Record>();
  Record record{};
  std::array<bool, field_count<Record>> seen{};
  // The object keeps its members sorted by key bytes, which is the visiting
  // order that decides which fault is reported first.
  // A plain pair rather than structured bindings: clang 14 cannot capture
  // bindings in the lambda below.
  for (const auto& member : object.get_ref<const Json::object_t&>()) {
    for_each_field<Record>([&](std::size_t index, const auto& field) {
      if (seen[index] || keys[index] != member.first) return;
      read_field(member.second, record.*field.member);
      seen[index] = true;
    });
  }
  for_each_field<Record>([&](std::size_t index, const auto& field) {
    using Member = std::remove_cvref_t<decltype(record.*field.member)>;
    if (!seen[index] && !is_optional_member<Member>) throw ReadError("missing field `" + keys[index] + "`");
  });
  return record;
}

template <class Record>
std::string expecting_text() {
  return "struct " + std::string(record_name<Record>());
}

template <class Record>
Record read_array(const Json& array) {
  constexpr std::size_t count = field_count<Record>;
  const auto& elements = array.get_ref<const Json::array_t&>();
  Record record{};
  for_each_field<Record>([&](std::size_t index, const auto& field) {
    if (elements.size() == index) {
      throw ReadError("invalid length " + std::to_string(index) + ", expected " + expecting_text<Record>() + " with " +
                      std::to_string(count) + (count == 1 ? " element" : " elements"));
    }
    read_field(elements[index], record.*field.member);
  });
  if (elements.size() > count) {
    throw ReadError("invalid length " + std::to_string(elements.size()) + ", expected fewer elements in array");
  }
  return record;
}

void append_escaped_char(std::string& out, char32_t code) {
  switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case 0: out += "\\0"; return;
    default: break;
  }
  // Control characters, invisible and unassigned characters, spaces other
  // than the blank and combining marks would be unreadable inside a message,
  // so they are spelled out.
  const auto range = std::upper_bound(
      kSpelledOutRanges.begin(), kSpelledOutRanges.end(), code,
      [](char32_t wanted, const std::pair<char32_t, char32_t>& entry) { return wanted < entry.first; });
  const bool hidden = range != kSpelledOutRanges.begin() && code <= std::prev(range)->second;
  if (!hidden) {
    append_utf8(out, code);
    return;
  }
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(code), 16).ptr;
  out += "\\u{";
  out.append(digits, end);
  out += "}";
}

}  // namespace
}  // namespace detail

Json parse_arguments(std::string_view raw) {
  // The reader's own model holds every non-negative integer as unsigned and
  // reads the literal -0 as the integer 0. Here integers that fit are signed,
  // and -0 is the floating-point -0.0: a negative integer token whose value
  // is 0 can only have been written as -0.
  const Json::parser_callback_t normalize = [](int, Json::parse_event_t event, Json& parsed) {
    if (event != Json::parse_event_t::value) return true;
    if (parsed.is_number_unsigned()) {
      const auto magnitude = parsed.get<std::uint64_t>();
      if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        parsed = Json(static_cast<std::int64_t>(magnitude));
      }
    } else if (parsed.is_number_integer() && parsed.get<std::int64_t>() == 0) {
      parsed = Json(-0.0);
    }
    return true;
  };
  try {
    return Json::parse(raw.begin(), raw.end(), normalize);
  } catch (const Json::exception& error) {
    throw Failure(error.what());
  }
}

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + detail::format_float(value.get<double>()) + "`";
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      std::string out = "string \"";
      for (std::size_t at = 0; at < text.size();) {
        const detail::Utf8Step step = detail::next_utf8(text, at);
        detail::append_escaped_char(out, step.code);
        at += step.length;
      }
      out += "\"";
      return out;
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::object:
      return "map";
  }
  return "map";
}

template <class Record>
Record read_request(const Json& value) {
  if (value.is_object()) return detail::read_object<Record>(value);
  if (value.is_array()) return detail::read_array<Record>(value);
  detail::fail_type(value, detail::expecting_text<Record>());
}

#define VESTREL_INSTANTIATE_REQUEST(Type) template Type read_request<Type>(const Json& value);
VESTREL_REQUEST_RECORDS(VESTREL_INSTANTIATE_REQUEST)
#undef VESTREL_INSTANTIATE_REQUEST

}  // namespace vestrel::records
