// Internal to the records folder: the descriptions of the request records,
// which the reader follows. The tool that types the front-end's calls
// (tools/records_ts.cpp) reads them too, so that the keys it names are the
// keys the reader takes.
#pragma once

#include "records/fields.h"
#include "records/requests.h"

namespace vestrel::records::detail {

// Ties each request struct to the list of members that read_request fills, in the struct's own
// declaration order. That order matters wherever input arrives as a JSON array, because elements
// are then matched by position: ["ana", "x"] read as LoginInput gives username "ana" and password
// "x", and since both are texts, a swapped pair would raise no type error. Update records that
// share a field group with their New counterpart put id first, so each shared element sits one
// place later in the array form. A new request record needs its struct, its entry in
// VESTREL_REQUEST_RECORDS and a description here, all kept in step.
VESTREL_DESCRIBE(AcceptLegalTermsInput, FIELD(terms_version), FIELD(language), FIELD(accepted))
VESTREL_DESCRIBE(InitialSetupInput, VESTREL_CHURCH_PROFILE_FIELDS, FIELD(full_name), FIELD(username), FIELD(password))
VESTREL_DESCRIBE(LoginInput, FIELD(username), FIELD(password))
VESTREL_DESCRIBE(ChangePasswordInput, FIELD(username), FIELD(current_password), FIELD(new_password))
VESTREL_DESCRIBE(ResetPasswordWithRecoveryInput, FIELD(username), FIELD(recovery_key), FIELD(new_password))
VESTREL_DESCRIBE(NewUserInput, FIELD(full_name), FIELD(username), FIELD(password), FIELD(role))
VESTREL_DESCRIBE(UpdateUserInput, FIELD(id), FIELD(full_name), FIELD(role))
VESTREL_DESCRIBE(DeactivateUserInput, FIELD(id))
VESTREL_DESCRIBE(ReactivateUserInput, FIELD(id))
VESTREL_DESCRIBE(FundStatusInput, FIELD(id))
VESTREL_DESCRIBE(AccountStatusInput, FIELD(id))
VESTREL_DESCRIBE(UpdateChurchProfileInput, VESTREL_CHURCH_PROFILE_FIELDS)
VESTREL_DESCRIBE(NewFundInput, FIELD(name), FIELD(description), FIELD(fund_scope))
VESTREL_DESCRIBE(UpdateFundInput, FIELD(id), FIELD(name), FIELD(description), FIELD(fund_scope))
VESTREL_DESCRIBE(UpdateFundScopeInput, FIELD(id), FIELD(fund_scope))
VESTREL_DESCRIBE(NewAccountInput, FIELD(name), FIELD(account_type), FIELD(opening_balance_cents), FIELD(description))
VESTREL_DESCRIBE(UpdateAccountInput, FIELD(id), FIELD(name), FIELD(account_type), FIELD(description))
VESTREL_DESCRIBE(NewDonorInput, VESTREL_DONOR_CONTACT_FIELDS)
VESTREL_DESCRIBE(MonthlySummaryInput, FIELD(year), FIELD(month))
VESTREL_DESCRIBE(MonthlyCloseInput, FIELD(year), FIELD(month), FIELD(notes))
VESTREL_DESCRIBE(AnnualSummaryInput, FIELD(year))
VESTREL_DESCRIBE(AnnualCloseInput, FIELD(year), FIELD(notes))
VESTREL_DESCRIBE(AnnualStatementsInput, FIELD(year), FIELD(language), FIELD(donor_id))
VESTREL_DESCRIBE(NewDonationInput, VESTREL_DONATION_ENTRY_FIELDS)
VESTREL_DESCRIBE(UpdateDonationInput, FIELD(id), VESTREL_DONATION_ENTRY_FIELDS)
VESTREL_DESCRIBE(VoidDonationInput, FIELD(id), FIELD(reason))
VESTREL_DESCRIBE(NewWeeklyBatchInput, VESTREL_WEEKLY_BATCH_HEADING_FIELDS, FIELD(notes))
VESTREL_DESCRIBE(CloseWeeklyBatchInput, FIELD(id), FIELD(counted_total_cents), FIELD(notes))
VESTREL_DESCRIBE(ReopenWeeklyBatchInput, FIELD(id), FIELD(reason))
VESTREL_DESCRIBE(NewExpenseInput, VESTREL_EXPENSE_ENTRY_FIELDS)
VESTREL_DESCRIBE(UpdateExpenseInput, FIELD(id), VESTREL_EXPENSE_ENTRY_FIELDS)
VESTREL_DESCRIBE(VoidExpenseInput, FIELD(id), FIELD(reason))
VESTREL_DESCRIBE(NewInternalTransferInput, VESTREL_TRANSFER_ENTRY_FIELDS)
VESTREL_DESCRIBE(UpdateInternalTransferInput, FIELD(id), VESTREL_TRANSFER_ENTRY_FIELDS)
VESTREL_DESCRIBE(NewConferenceRemittanceInput, FIELD(date), FIELD(fund), FIELD(account), FIELD(amount_cents),
                 FIELD(recipient), FIELD(reference), FIELD(notes))
VESTREL_DESCRIBE(NewConferenceRemittanceBatchLineInput, FIELD(fund), FIELD(amount_cents), FIELD(notes))
VESTREL_DESCRIBE(NewConferenceRemittanceBatchInput, FIELD(date), FIELD(account), FIELD(recipient), FIELD(reference),
                 FIELD(notes), FIELD(lines))
VESTREL_DESCRIBE(VoidConferenceRemittanceBatchInput, FIELD(id), FIELD(reason))
VESTREL_DESCRIBE(BackupPasswordInput, FIELD(password))

}  // namespace vestrel::records::detail
