/*
 * Checks the layout, then closes the period's latest run inside one write transaction that only
 * the last step commits.
 */
#include "run/close.hpp"

#include "checks/integrity.hpp"

namespace app {

CloseReport close_period(store::Database& db, const std::string& period, bool integrity_check) {
  db.require_layout();
  store::Transaction tx(db);
  db.without_query_compilation();
  if (integrity_check) require_intact(db);
  CloseReport report = close_latest_run(db, period);
  tx.commit();
  return report;
}

}  // namespace app
