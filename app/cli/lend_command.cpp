// pgdta lend: a top-up lent on a date, raising what the loan owes.
#include <fmt/format.h>

#include <memory>

#include "base/exit_status.hpp"
#include "command.hpp"
#include "ledger/events.hpp"
#include "report/output.hpp"
#include "store/money.hpp"

namespace app::cli {

Command add_lend(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string loan;
    std::string amount;
    std::string date;
    std::string reason;
    bool dry_run = false;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("lend", "Lend more on a loan on a date, raising what it owes");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loan, "the loan, by its number (MSP.N_PRESTAMO)")->type_name("LOAN")->required();
  app->add_option("--amount", a->amount, "the amount lent, to the decimals money is booked to")
      ->type_name("AMOUNT")
      ->required();
  app->add_option("--date", a->date, "the day it is lent on")->type_name("YYYY-MM-DD")->required();
  app->add_option("--reason", a->reason, "why, kept with the top-up (EVT.REASON)")->type_name("REASON");
  app->add_flag("--dry-run", a->dry_run, "show what would change, and write nothing");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "The amount is added to the loan's balance from the date on, and the stored installment\n"
      "(MSP.CUOTA) is recomputed on that balance over the installments left: the loan ends when\n"
      "it would have. Refused as pay is: for a date in a closed period or after a period still\n"
      "to close, for a loan settled in an open run on or after the date (discard it first), and\n"
      "for a loan paid off or written off."));
  return {app, [a] {
            const host::Date day = date_option("--date", a->date);
            const double amount = amount_option("--amount", a->amount);
            auto db = open_existing(a->db, a->busy_ms);
            const Prepayment p = lend(*db, a->loan, day, amount, a->reason, a->dry_run);
            const LoanEvent& e = p.event;
            const auto booked = [&](double v) { return store::Money::book(v, e.decimals).text(); };
            std::string what = fmt::format("{}loan {}: {} lent on {} (event {}); its balance is {} from then on",
                                           a->dry_run ? "dry run, nothing written: " : "", e.loan,
                                           booked(e.amount.value_or(0)), e.date, e.id, booked(p.balance_after));
            if (p.installment_after) {
              what += fmt::format("; installment {} (was {})", booked(*p.installment_after),
                                  booked(p.installment_before.value_or(0)));
            } else {
              what += "; no installment stored, the next run computes it";
            }
            print(what + "\n");
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
