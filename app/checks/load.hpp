#pragma once
// Reads the loans of a settlement and every record they use, and checks them
// all before anything reaches the module: a first pass over the loans checks,
// a second hands them out one by one. Neither keeps the loans.
#include <map>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "base/problem.hpp"
#include "host/records.hpp"
#include "store/database.hpp"

namespace app {

struct Loan {
  std::string key;  // MSP.N_PRESTAMO as stored
  std::string cmp_id;
  host::MSP msp;
  const host::CMP* cmp = nullptr;
  double balance = 0.0;  // outstanding before the run, booked
};

struct Scope {
  std::string period;
  std::string payroll;  // the period's payroll type (TNM_ID): only its loans are settled
  host::CPR cpr;
  host::TNM tnm;
  std::map<std::string, host::CMP> parameters;  // by CMP.ID
  std::size_t loans = 0;                        // selected
  std::size_t of_other_payrolls = 0;            // selected, and passed over as of another payroll type
  int decimals = 2;                             // money is booked to these
  std::vector<Problem> problems;
  // Loans that no run can ever deduct: named, not refused.
  std::vector<Problem> never_deducted;
};

// The first pass: the period, the loans selected of its payroll type and what
// they use, checked. A loan selected without a payroll type, or with one that
// TNM does not have, is a problem, and so is a loan named by --loan of another
// payroll type. Fails with the bad-input status when the period does not
// exist.
Scope load_scope(store::Database& db, const std::string& period, const Selection& selection);

// The second pass: the loans selected of the period's payroll type, by
// EMPLEADO, then N_PRESTAMO, read as load_scope read them. Each is valid
// until the next; `cmp` points into the scope's parameters. The loans' CUOTA
// and TASA may be rewritten meanwhile: neither is a column the order
// follows, so each loan comes once.
class LoanStream {
 public:
  LoanStream(store::Database& db, const Scope& scope, const Selection& selection);
  // Null after the last loan.
  const Loan* next();

 private:
  const Scope& scope_;
  store::Stmt loans_;
  Loan loan_;
  // Each loan checked again: on a server another session may change a loan
  // between the passes; a SQLite run holds the file's only write lock from
  // before the first.
  bool recheck_;
  std::vector<Problem> problems_;  // none, unless another program changed the loan
};

// Every row of the tables that settle reads, each checked as settle checks
// it: every loan (each belongs to a payroll type), parameter row, period,
// payroll type and currency value, and the decimals setting. A problem met
// along several roads is listed once.
std::vector<Problem> check_all(store::Database& db);

}  // namespace app
