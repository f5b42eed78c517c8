#include "base/loan_selection.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace app {
namespace {

bool every_loan(const Selection& selection) { return selection.loans.empty() && selection.employees.empty(); }

// A condition that holds and names parameter `n`: a server must be told the
// type of every parameter of a statement, those a form does not read too.
std::string unread(store::Database& db, int n) {
  return fmt::format("{} IS NOT NULL", db.parameter_as(n, store::Kind::text));
}

// The condition of a selection that names loans or employees, each list
// alone a condition an index answers; both, the keys of either, found by
// their own indexes (an OR of the two would read every loan).
std::string some_loans(store::Database& db, const Selection& selection) {
  const std::string named = fmt::format("N_PRESTAMO IN {}", db.text_list(2));
  const std::string of_employees = fmt::format("EMPLEADO IN {}", db.text_list(3));
  if (selection.employees.empty()) return fmt::format("({} AND NOT ?1 AND {})", named, unread(db, 3));
  if (selection.loans.empty()) return fmt::format("({} AND NOT ?1 AND {})", of_employees, unread(db, 2));
  return fmt::format("(N_PRESTAMO IN (SELECT N_PRESTAMO FROM MSP WHERE {} UNION SELECT N_PRESTAMO FROM MSP WHERE {}) "
                     "AND NOT ?1)",
                     named, of_employees);
}

std::string all_loans(store::Database& db) { return fmt::format("(?1 AND {} AND {})", unread(db, 2), unread(db, 3)); }

}  // namespace

std::string selected_loans(store::Database& db, const Selection& selection) {
  return every_loan(selection) ? all_loans(db) : some_loans(db, selection);
}

std::string in_selection(store::Database& db, const Selection& selection, std::string_view column) {
  if (every_loan(selection)) return all_loans(db);
  return fmt::format("{} IN (SELECT N_PRESTAMO FROM MSP WHERE {})", column, some_loans(db, selection));
}

void bind_selection(store::Stmt& statement, const Selection& selection) {
  statement.bind(1, every_loan(selection) ? 1 : 0)
      .bind(2, nlohmann::json(selection.loans).dump())
      .bind(3, nlohmann::json(selection.employees).dump());
}

}  // namespace app
