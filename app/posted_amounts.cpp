#include "posted_amounts.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bounds.hpp"
#include "escape.hpp"

namespace app {

void check_posted_amounts(host::sqlite::Db& db, const std::vector<Loan>& loans, std::vector<Problem>& problems) {
  if (loans.empty()) return;
  nlohmann::json keys = nlohmann::json::array();
  for (const Loan& loan : loans) keys.push_back(loan.key);
  host::sqlite::Stmt entries = db.prepare(
      "SELECT T.RUN_ID, T.SEQ, T.N_PRESTAMO, typeof(T.VALOR), T.VALOR FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
      "WHERE R.CLOSED = 1 AND T.N_PRESTAMO IN (SELECT value FROM json_each(?1)) "
      "AND NOT (typeof(T.VALOR) IN ('integer', 'real') AND abs(T.VALOR) < ?2) ORDER BY T.RUN_ID, T.SEQ");
  entries.bind(1, keys.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).bind(2, kAmountBound);
  while (entries.step()) {
    const std::string type = entries.text(3);
    std::string value = entries.text(4);
    std::string what = "is not a number";
    if (type == "null") {
      value = "NULL";
      what = "is missing";
    } else if (type == "text") {
      value = fmt::format("'{}'", value);
    } else if (type == "blob") {
      value = "a blob";
    } else {
      what = out_of_bounds(entries.real(4), Quantity::amount).value_or("is out of bounds");
    }
    problems.push_back({"TAB_N", fmt::format("run {} SEQ {}", entries.integer(0), entries.integer(1)), "VALOR", value,
                        fmt::format("{}; it is a posting of loan '{}', whose balance adds up the postings of closed "
                                    "runs: correct the entry",
                                    what, escaped(entries.text(2)))});
  }
}

}  // namespace app
