#pragma once
// The layout of the currency table as the module's request sees it: the
// request is SELECT * on MNDC, and the store takes FECHA, VALOR and ORIGEN
// from its result by name.
#include <vector>

#include "base/problem.hpp"
#include "store/database.hpp"

namespace app {

struct CurrencyTable {
  bool present = false;  // a table or a view named MNDC
  bool usable = false;   // present, with each column the store reads, of a fitting type
  bool rowids = false;   // a table, whose rows are named by rowid
};

// Notes a problem for each column that is missing from what SELECT * on MNDC
// returns, or is declared with a type that does not fit what it holds. A
// column without a declared type (an expression in a view) fits any type: its
// values are checked row by row. A missing MNDC is no problem here: the
// module's request is refused, and the run stopped, should a loan need it.
CurrencyTable check_currency_layout(store::Database& db, std::vector<Problem>& problems);

}  // namespace app
