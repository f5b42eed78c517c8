#include "base/loan_selection.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace app {

std::string selected_loans(store::Database& db) {
  return fmt::format("(?1 OR N_PRESTAMO IN {} OR EMPLEADO IN {})", db.text_list(2), db.text_list(3));
}

std::string in_selection(store::Database& db, std::string_view column) {
  return fmt::format("(?1 OR {} IN (SELECT N_PRESTAMO FROM MSP WHERE {}))", column, selected_loans(db));
}

void bind_selection(store::Stmt& statement, const Selection& selection) {
  const bool everything = selection.loans.empty() && selection.employees.empty();
  statement.bind(1, everything ? 1 : 0)
      .bind(2, nlohmann::json(selection.loans).dump())
      .bind(3, nlohmann::json(selection.employees).dump());
}

}  // namespace app
