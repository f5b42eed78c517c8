#pragma once
// The balances report as the loans come: a table with totals by payroll
// type, by parameter record and in all, or the same rows as csv or json.
#include <memory>

#include "report/balances.hpp"
#include "report/report.hpp"

namespace app {

class BalancesWriter {
 public:
  BalancesWriter(Format format, Sink out);
  BalancesWriter(const BalancesWriter&) = delete;
  BalancesWriter& operator=(const BalancesWriter&) = delete;
  ~BalancesWriter();

  void begin(const BalancesHead& head);
  void loan(const LoanBalance& loan);
  // The totals; the sink has every piece when it returns.
  void end();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace app
