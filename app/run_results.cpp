#include "run_results.hpp"

#include <fmt/format.h>

#include <limits>

#include "host/text.hpp"

namespace app {

void RunResults::each(const std::function<void(const LoanResult&)>& row) const {
  // A run of every loan follows the loans' index, sorting nothing; a run of a
  // few starts from its results and sorts those.
  store::Stmt s = db_.prepare(fmt::format(
      "SELECT R.N_PRESTAMO, M.EMPLEADO, R.DUE, R.REWRITTEN, R.CUOTA, R.TASA, R.INTERES, R.CAPITAL, R.BALANCE, "
      "R.NUMERO, (SELECT count(*) FROM TAB_N T WHERE T.RUN_ID = R.RUN_ID AND T.N_PRESTAMO = R.N_PRESTAMO) "
      "FROM {} WHERE R.RUN_ID = ?1 AND R.N_PRESTAMO = M.N_PRESTAMO ORDER BY M.EMPLEADO, M.N_PRESTAMO",
      every_loan_ ? "MSP M CROSS JOIN RESULT R" : "RESULT R, MSP M"));
  s.bind(1, run_);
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
    r.entries = s.integer(10);
    row(r);
  }
}

}  // namespace app
