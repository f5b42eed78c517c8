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
  std::string payroll;  // TNM_ID of the periods copied
};

// Copies, in one read of `source`: every SETTING row; the loan's MSP row, as
// it was before any run of a period that ends after the last closed period
// (those runs are settled again in the copy); its CMP row and the MNDC rows
// of that row's currency, in the order they were entered; the TNM row
// `payroll`; the loan's postings in closed runs, with their runs and periods,
// so that its balance is the real one; and the CPR rows of `payroll` that end
// after `closed_until` (ISO; '' for all), which are the periods left to
// settle.
LoanCopy copy_loan(store::Database& source, const std::string& loan, const std::string& payroll,
                   const std::string& closed_until);

}  // namespace app
