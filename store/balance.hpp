#pragma once
// A loan's balance, the one rule both stores compute: its amount less the
// booked capital parts (role K) of its closed runs, whatever their concept
// code, less the amounts written off and prepaid and plus those lent (EVT), rounded to the booked
// decimals so that no binary residue of the sum is owed. Open, discarded and
// recompute runs leave it as it was; a skipped period's run is closed but
// posts nothing. A write-off is recorded only once every period before its
// date is closed, and no run deducts the loan after it, so the balance less
// it is the balance from its date on; so is a prepayment, refused on the
// same terms. As of a day, only the closed runs of periods ending on or
// before it, and the events dated on or before it, count.
//
// The booked capital of the closed runs is kept per loan in CLOSED_CAPITAL,
// so that the balance costs one row however many periods are closed: a close
// adds its run's capital postings, a reopen takes them back, and whatever
// writes postings or runs by the row (copy, import --all, the upgrade, init)
// computes the table anew from them in the same transaction. Nothing else
// changes the postings of a closed run. `pgdta check` recomputes it and
// names every loan where the two differ. The balance as of a day adds up
// the postings, as the kept sum is of every closed run.
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/event_kind.hpp"
#include "store/run_state.hpp"

namespace store {

inline constexpr const char* kClosedCapitalTable = "CLOSED_CAPITAL";

// The booked capital of the closed runs of each loan that has any, recomputed
// from the postings: N (the loan), B (the sum). Postings without an amount
// add nothing here; the check of posted amounts names them.
inline std::string closed_capital_recomputed() {
  return fmt::format(
      "SELECT T.N_PRESTAMO AS N, COALESCE(sum(T.BOOKED), 0.0) AS B FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
      "WHERE {} AND T.ROLE = 'K' GROUP BY T.N_PRESTAMO",
      closed_run("R"));
}

// CLOSED_CAPITAL made anew from the postings.
inline std::string rebuild_closed_capital() {
  return fmt::format("DELETE FROM CLOSED_CAPITAL; INSERT INTO CLOSED_CAPITAL (N_PRESTAMO, BOOKED) {}",
                     closed_capital_recomputed());
}

// Run ?1's capital postings added to (sign "+") or taken from (sign "-") the
// kept sums of its loans. The WHERE before ON CONFLICT is SQLite's grammar.
inline std::string move_closed_capital(std::string_view sign) {
  return fmt::format(
      "INSERT INTO CLOSED_CAPITAL (N_PRESTAMO, BOOKED) SELECT N_PRESTAMO, {0}COALESCE(sum(BOOKED), 0.0) FROM TAB_N "
      "WHERE RUN_ID = ?1 AND ROLE = 'K' GROUP BY N_PRESTAMO "
      "ON CONFLICT (N_PRESTAMO) DO UPDATE SET BOOKED = CLOSED_CAPITAL.BOOKED + excluded.BOOKED",
      sign == "-" ? "-" : "");
}

// The kept sum and the recomputed one of every loan that has either, in the
// order of the loans: N_PRESTAMO, kept (NULL for no row), recomputed (NULL
// for no posting). One pass over each table, grouped once.
inline std::string kept_and_recomputed_closed_capital() {
  return fmt::format(
      "SELECT N, sum(KEPT), sum(RECOMPUTED) FROM (SELECT N_PRESTAMO AS N, BOOKED AS KEPT, "
      "CAST(NULL AS DOUBLE PRECISION) AS RECOMPUTED FROM CLOSED_CAPITAL UNION ALL SELECT T.N_PRESTAMO, NULL, T.BOOKED "
      "FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID WHERE {} AND T.ROLE = 'K') AS B GROUP BY N ORDER BY N",
      closed_run("R"));
}

// The balance of the loan in MSP as an SQL expression, the decimals in
// parameter number `decimals_parameter`. `rounding` is the dialect's
// spelling of rounding value {0} to the places in parameter number {1}.
// With `as_of_parameter`, the balance on the ISO date in that parameter.
// Without `events`, the events are left out: only for where EVT holds none
// that moves a balance (any_balance_event()), when their sum is 0.0 and the
// loan's amount less its capital is the same real.
inline std::string balance_of_msp(int decimals_parameter, std::string_view rounding,
                                  std::optional<int> as_of_parameter = std::nullopt, bool events = true) {
  const std::string capital =
      as_of_parameter
          ? fmt::format("(SELECT sum(T.BOOKED) FROM RUN R CROSS JOIN TAB_N T WHERE T.RUN_ID = R.ID AND {} AND (SELECT "
                        "C.F_Fin FROM CPR C WHERE C.ID = R.CPR_ID) <= ?{} AND T.ROLE = 'K' AND T.N_PRESTAMO = "
                        "MSP.N_PRESTAMO)",
                        closed_run("R"), *as_of_parameter)
          : std::string("(SELECT K.BOOKED FROM CLOSED_CAPITAL K WHERE K.N_PRESTAMO = MSP.N_PRESTAMO)");
  const std::string written_off_by =
      as_of_parameter ? fmt::format(" AND E.F_EVT <= ?{}", *as_of_parameter) : std::string();
  const std::string value =
      events ? fmt::format("MSP.MONTO - COALESCE({0}, 0.0) "
                           "- COALESCE((SELECT sum(CASE WHEN E.KIND = '{4}' THEN -E.AMOUNT ELSE E.AMOUNT END) FROM "
                           "EVT E WHERE E.KIND IN ('{1}', '{2}', '{3}', '{4}') AND E.N_PRESTAMO = MSP.N_PRESTAMO{5}), "
                           "0.0)",
                           capital, kWriteOffEvent, kPayTermEvent, kPayInstallmentEvent, kLendEvent, written_off_by)
             : fmt::format("MSP.MONTO - COALESCE({}, 0.0)", capital);
  return fmt::format(fmt::runtime(rounding), value, decimals_parameter);
}

// A row when EVT holds an event that moves a balance, none when it holds
// none.
inline std::string any_balance_event() {
  return fmt::format("SELECT 1 FROM EVT WHERE KIND IN ('{}', '{}', '{}', '{}') LIMIT 1", kWriteOffEvent,
                     kPayTermEvent, kPayInstallmentEvent, kLendEvent);
}

}  // namespace store
