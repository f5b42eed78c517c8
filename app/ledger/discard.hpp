#pragma once
// Taking back an unclosed run, whole or the entries of some of its loans:
// what re-settling does first, and what `discard` does alone. A period has at
// most one unclosed run of each class, ordinary or of type "C", and each
// class takes back only its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/loan_selection.hpp"
#include "store/database.hpp"

namespace app {

// The run a settle makes.
struct RunKind {
  std::string type;  // GLO:STRING; its class is is_recompute_run's
  std::string date;  // the processing date, ISO
};

struct Replaced {
  std::optional<std::int64_t> run;  // the unclosed run of the class, if there was one
  bool batch = false;               // only the selection's entries of it were taken back: the run stays
  std::size_t restored = 0;         // loans that got back their CUOTA and TASA
  std::vector<std::string> kept;    // those whose write-back was not undone (undo_write_back.hpp)
};

// Refuses, as bad input, a closed period and one whose unclosed run of the
// class of `kind` rewrote a loan that a run of a later period has rewritten
// since. Without a selection, undoes and removes that run; with one, undoes
// and removes only the entries of the loans selected, and refuses a `kind`
// whose type or date is not the run's: the run is added to, not replaced.
// Within the caller's transaction.
Replaced clear_period(store::Database& db, const std::string& period, const Selection& selection,
                      const RunKind& kind = {});

struct DiscardReport {
  Replaced discarded;
  std::string type;  // the discarded run's
  // An unclosed ordinary run of the period holding loans whose installment
  // the discarded run of type "C" wrote back: it was settled on that.
  std::optional<std::int64_t> settled_on_it;
};

// Removes the period's unclosed run of the class of `type` (ordinary when
// empty) in a transaction of its own, as re-settling would; bad input when
// there is none.
DiscardReport discard_run(store::Database& db, const std::string& period, const std::string& type);

}  // namespace app
