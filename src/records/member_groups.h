// Runs of members that several records hold alike, each listed once. A
// group's _MEMBERS macro declares the members inside a record; its _FIELDS
// macro is the same run inside that record's description (see fields.h).
// Both keep one order, which is the key order, the array order and the order
// in which missing fields are reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The church's details: sent at the first setup and with a profile change,
// answered as the profile.
#define VESTREL_CHURCH_PROFILE_MEMBERS \
  std::string church_name;             \
  std::string address;                 \
  std::string city;                    \
  std::string state;                   \
  std::string zip_code;                \
  std::string phone;                   \
  std::string email;                   \
  std::string default_language;        \
  std::string date_format;             \
  std::string logo_path;
#define VESTREL_CHURCH_PROFILE_FIELDS                                                                         \
  FIELD(church_name), FIELD(address), FIELD(city), FIELD(state), FIELD(zip_code), FIELD(phone), FIELD(email), \
      FIELD(default_language), FIELD(date_format), FIELD(logo_path)

// A donor's contact details, as entered and as listed.
#define VESTREL_DONOR_CONTACT_MEMBERS \
  std::string name;                   \
  std::string email;                  \
  std::string phone;                  \
  std::string preferred_language;
#define VESTREL_DONOR_CONTACT_FIELDS FIELD(name), FIELD(email), FIELD(phone), FIELD(preferred_language)

// A weekly batch's title and dates, as entered and as listed.
#define VESTREL_WEEKLY_BATCH_HEADING_MEMBERS \
  std::string title;                         \
  std::string week_start_date;               \
  std::string week_end_date;                 \
  std::string deposit_date;
#define VESTREL_WEEKLY_BATCH_HEADING_FIELDS \
  FIELD(title), FIELD(week_start_date), FIELD(week_end_date), FIELD(deposit_date)

// Where a posted entry's money sits: its fund and account by name, by id
// where the row has one (old rows carry the names only), and the amount.
#define VESTREL_POSTING_MEMBERS           \
  std::string fund;                       \
  std::optional<std::int64_t> fund_id;    \
  std::string account;                    \
  std::optional<std::int64_t> account_id; \
  std::int64_t amount_cents = 0;
#define VESTREL_POSTING_FIELDS FIELD(fund), FIELD(fund_id), FIELD(account), FIELD(account_id), FIELD(amount_cents)

// The entries of the three entry forms, as a new entry sends them and as a
// correction sends them after the entry's id.
#define VESTREL_DONATION_ENTRY_MEMBERS         \
  std::string date;                            \
  std::int64_t donor_id = 0;                   \
  std::optional<std::int64_t> weekly_batch_id; \
  std::string fund;                            \
  std::string account;                         \
  std::int64_t amount_cents = 0;               \
  std::string reference;
#define VESTREL_DONATION_ENTRY_FIELDS                                                                     \
  FIELD(date), FIELD(donor_id), FIELD(weekly_batch_id), FIELD(fund), FIELD(account), FIELD(amount_cents), \
      FIELD(reference)

#define VESTREL_EXPENSE_ENTRY_MEMBERS \
  std::string date;                   \
  std::string payee;                  \
  std::string fund;                   \
  std::string account;                \
  std::int64_t amount_cents = 0;      \
  std::string category;               \
  std::string reference;              \
  std::string notes;
#define VESTREL_EXPENSE_ENTRY_FIELDS                                                            \
  FIELD(date), FIELD(payee), FIELD(fund), FIELD(account), FIELD(amount_cents), FIELD(category), \
      FIELD(reference), FIELD(notes)

#define VESTREL_TRANSFER_ENTRY_MEMBERS \
  std::string date;                    \
  std::string from_fund;               \
  std::string to_fund;                 \
  std::string from_account;            \
  std::string to_account;              \
  std::int64_t amount_cents = 0;       \
  std::string reference;               \
  std::string notes;
#define VESTREL_TRANSFER_ENTRY_FIELDS                                                                         \
  FIELD(date), FIELD(from_fund), FIELD(to_fund), FIELD(from_account), FIELD(to_account), FIELD(amount_cents), \
      FIELD(reference), FIELD(notes)
