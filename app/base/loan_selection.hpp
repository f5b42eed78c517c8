#pragma once
// The loans a command acts on, and the SQL condition that keeps them.
#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

namespace app {

// Which loans: those named, and those of the employees named; every loan
// when neither is given.
struct Selection {
  std::vector<std::string> loans;
  std::vector<std::string> employees;
};

// The condition on MSP that keeps the selected loans, on the parameters ?1 to
// ?3 of its statement, and their binding. The condition is made for the form
// of the selection (every loan, these loans, these employees' loans, both),
// so that a planner reads the few loans named by their indexes; a statement
// is bound to the selection it was made for.
std::string selected_loans(store::Database& db, const Selection& selection);
void bind_selection(store::Stmt& statement, const Selection& selection);
// The same for `column`, a loan key of another table: true of every key, one
// no longer in MSP too, when the selection is every loan.
std::string in_selection(store::Database& db, const Selection& selection, std::string_view column);

}  // namespace app
