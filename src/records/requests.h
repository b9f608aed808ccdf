// The request records: one plain aggregate per command shape, read from the
// command's `input` argument. Members stand in declaration order, which is
// also the element order of the array form and the order in which missing
// fields are reported. Texts are kept exactly as sent; the command bodies
// trim and check them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/member_groups.h"

namespace vestrel {

// --- access and setup

struct AcceptLegalTermsInput {
  std::string terms_version;
  std::string language;
  bool accepted = false;
};

struct InitialSetupInput {
  VESTREL_CHURCH_PROFILE_MEMBERS
  std::string full_name;
  std::string username;
  std::string password;
};

struct LoginInput {
  std::string username;
  std::string password;
};

struct ChangePasswordInput {
  std::string username;
  std::string current_password;
  std::string new_password;
};

struct ResetPasswordWithRecoveryInput {
  std::string username;
  std::string recovery_key;
  std::string new_password;
};

struct NewUserInput {
  std::string full_name;
  std::string username;
  std::string password;
  std::string role;
};

struct UpdateUserInput {
  std::int64_t id = 0;
  std::string full_name;
  std::string role;
};

// The four records that carry nothing but a row id are distinct types: their
// names appear in the reading errors.
struct DeactivateUserInput { std::int64_t id = 0; };
struct ReactivateUserInput { std::int64_t id = 0; };
struct FundStatusInput { std::int64_t id = 0; };
struct AccountStatusInput { std::int64_t id = 0; };

// --- master data

struct UpdateChurchProfileInput {
  VESTREL_CHURCH_PROFILE_MEMBERS
};

struct NewFundInput {
  std::string name;
  std::string description;
  std::optional<std::string> fund_scope;
};

struct UpdateFundInput {
  std::int64_t id = 0;
  std::string name;
  std::string description;
  std::string fund_scope;
};

struct UpdateFundScopeInput {
  std::int64_t id = 0;
  std::string fund_scope;
};

struct NewAccountInput {
  std::string name;
  std::string account_type;
  std::int64_t opening_balance_cents = 0;
  std::string description;
};

struct UpdateAccountInput {
  std::int64_t id = 0;
  std::string name;
  std::string account_type;
  std::string description;
};

struct NewDonorInput {
  VESTREL_DONOR_CONTACT_MEMBERS
};

// --- periods

struct MonthlySummaryInput {
  std::int64_t year = 0;
  std::int64_t month = 0;
};

struct MonthlyCloseInput {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::string notes;
};

struct AnnualSummaryInput { std::int64_t year = 0; };

struct AnnualCloseInput {
  std::int64_t year = 0;
  std::string notes;
};

struct AnnualStatementsInput {
  std::int64_t year = 0;
  std::string language;
  std::optional<std::int64_t> donor_id;
};

// --- receipts

struct NewDonationInput {
  VESTREL_DONATION_ENTRY_MEMBERS
};

struct UpdateDonationInput {
  std::int64_t id = 0;
  VESTREL_DONATION_ENTRY_MEMBERS
};

struct VoidDonationInput {
  std::int64_t id = 0;
  std::string reason;
};

struct NewWeeklyBatchInput {
  VESTREL_WEEKLY_BATCH_HEADING_MEMBERS
  std::string notes;
};

struct CloseWeeklyBatchInput {
  std::int64_t id = 0;
  std::int64_t counted_total_cents = 0;
  std::string notes;
};

struct ReopenWeeklyBatchInput {
  std::int64_t id = 0;
  std::string reason;
};

// --- disbursements

struct NewExpenseInput {
  VESTREL_EXPENSE_ENTRY_MEMBERS
};

struct UpdateExpenseInput {
  std::int64_t id = 0;
  VESTREL_EXPENSE_ENTRY_MEMBERS
};

struct VoidExpenseInput {
  std::int64_t id = 0;
  std::string reason;
};

struct NewInternalTransferInput {
  VESTREL_TRANSFER_ENTRY_MEMBERS
};

struct UpdateInternalTransferInput {
  std::int64_t id = 0;
  VESTREL_TRANSFER_ENTRY_MEMBERS
};

struct NewConferenceRemittanceInput {
  std::string date;
  std::string fund;
  std::string account;
  std::int64_t amount_cents = 0;
  std::string recipient;
  std::string reference;
  std::string notes;
};

// One element of `lines`; never taken directly under `input`.
struct NewConferenceRemittanceBatchLineInput {
  std::string fund;
  std::int64_t amount_cents = 0;
  std::string notes;
};

struct NewConferenceRemittanceBatchInput {
  std::string date;
  std::string account;
  std::string recipient;
  std::string reference;
  std::string notes;
  std::vector<NewConferenceRemittanceBatchLineInput> lines;
};

struct VoidConferenceRemittanceBatchInput {
  std::int64_t id = 0;
  std::string reason;
};

// --- backup

struct BackupPasswordInput { std::string password; };

}  // namespace vestrel

// Every request record, for code that must name them all (instantiations,
// tests).
#define VESTREL_REQUEST_RECORDS(X)                                                                 \
  X(AcceptLegalTermsInput) X(InitialSetupInput) X(LoginInput) X(ChangePasswordInput)               \
  X(ResetPasswordWithRecoveryInput) X(NewUserInput) X(UpdateUserInput) X(DeactivateUserInput)      \
  X(ReactivateUserInput) X(FundStatusInput) X(AccountStatusInput) X(UpdateChurchProfileInput)      \
  X(NewFundInput) X(UpdateFundInput) X(UpdateFundScopeInput) X(NewAccountInput)                    \
  X(UpdateAccountInput) X(NewDonorInput) X(MonthlySummaryInput) X(MonthlyCloseInput)               \
  X(AnnualSummaryInput) X(AnnualCloseInput) X(AnnualStatementsInput) X(NewDonationInput)           \
  X(UpdateDonationInput) X(VoidDonationInput) X(NewWeeklyBatchInput) X(CloseWeeklyBatchInput)      \
  X(ReopenWeeklyBatchInput) X(NewExpenseInput) X(UpdateExpenseInput) X(VoidExpenseInput)           \
  X(NewInternalTransferInput) X(UpdateInternalTransferInput) X(NewConferenceRemittanceInput)       \
  X(NewConferenceRemittanceBatchLineInput) X(NewConferenceRemittanceBatchInput)                    \
  X(VoidConferenceRemittanceBatchInput) X(BackupPasswordInput)
