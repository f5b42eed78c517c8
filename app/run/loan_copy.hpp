#pragma once
// A loan's state copied into a database of its own in memory, with the same
// layout, so that the very code that settles and closes the real database
// can settle and close it period by period without touching the real one.
#include <memory>
#include <string>
#include <vector>

#include "store/database.hpp"

namespace app {

struct LoanCopy {
  std::unique_ptr<store::Database> db;
  std::string payroll;       // TNM_ID of the periods copied
  std::string closed_until;  // ISO end of the payroll's last closed or skipped period; '' for none
  // ISO end of the first period left to settle for the loan: its start
  // (F_INICIO), or the period of its open ordinary run when that is later;
  // '' when neither bounds it.
  std::string first_end;
  std::string last_end;  // ISO end of the payroll's last period in CPR; '' for none
};

// Copies, inside the caller's read transaction of `source`: every SETTING row; the loan's MSP row; its
// CMP row and the MNDC rows of that row's currency, in the order they were
// entered; the TNM row `payroll`; the loan's postings in closed runs, with
// their runs and periods, so that its balance is the real one; and the
// periods left to settle for the loan: the CPR rows of `payroll` that end
// after the payroll's last closed period and on or after `first_end`, which
// are the only periods of the copy without a run; and the loan's events:
// its write-offs, and its holds of those periods.
//
// The open ordinary runs of the loan in those periods are settled again in
// the copy, which replaces them: its CUOTA and TASA are put back as
// replacing those runs would put them back (a value changed since a run
// wrote it stays). An open run of type "C" stands, as an ordinary settle
// keeps it: what it wrote back stays. While the loan has an open ordinary
// run, the periods of its payroll that end before that run's cannot be
// settled for it, and once the run is closed never: the periods left start
// at that run's.
LoanCopy copy_loan(store::Database& source, const std::string& loan, const std::string& payroll);

}  // namespace app
