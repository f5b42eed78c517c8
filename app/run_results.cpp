#include "run_results.hpp"

#include <fmt/format.h>

#include <limits>

#include "escape.hpp"
#include "exit_status.hpp"
#include "host/text.hpp"

namespace app {

void RunResults::each(const std::function<void(const LoanResult&)>& row) const {
  // A run of every loan follows the loans' index, sorting nothing; a run of a
  // few starts from its results and sorts those.
  store::Stmt s = db_.prepare(fmt::format(
      "SELECT R.N_PRESTAMO, M.EMPLEADO, R.DUE, R.REWRITTEN, R.CUOTA, R.TASA, R.INTERES, R.CAPITAL, R.BALANCE, "
      "R.NUMERO FROM {} WHERE R.RUN_ID = ?1 AND R.N_PRESTAMO = M.N_PRESTAMO ORDER BY M.EMPLEADO, M.N_PRESTAMO",
      every_loan_ ? "MSP M CROSS JOIN RESULT R" : "RESULT R, MSP M"));
  s.bind(1, run_);
  // The postings were written loan by loan in the same order: they are
  // counted alongside rather than looked up for each loan.
  store::Stmt postings = db_.prepare("SELECT N_PRESTAMO FROM TAB_N WHERE RUN_ID = ?1 ORDER BY SEQ");
  postings.bind(1, run_);
  bool posting = postings.step();
  std::string posted_loan = posting ? postings.text(0) : std::string();

  // SQLite keeps a NaN as NULL.
  const auto real = [&s](int col) { return s.is_null(col) ? std::numeric_limits<double>::quiet_NaN() : s.real(col); };
  LoanResult r;
  while (s.step()) {
    r.loan = s.text(0);
    r.employee = host::rtrim(s.text(1));
    r.due = s.is_null(2) ? std::nullopt : std::optional<bool>(s.integer(2) != 0);
    r.rewritten = s.integer(3) != 0;
    r.installment = real(4);
    r.rate = real(5);
    r.interest = s.real(6);
    r.capital = s.real(7);
    r.balance = s.real(8);
    r.paid = s.is_null(9) ? std::nullopt : std::optional<std::int32_t>(static_cast<std::int32_t>(s.integer(9)));
    r.entries = 0;
    while (posting && posted_loan == r.loan) {
      ++r.entries;
      posting = postings.step();
      if (posting) posted_loan = postings.text(0);
    }
    row(r);
  }
  if (posting) {
    throw Failure(Exit::failure, fmt::format("run {} has postings for loan '{}' out of the order of its results; "
                                             "nothing of the run was kept",
                                             run_, escaped(posted_loan)));
  }
}

}  // namespace app
