// pgdta lend: a top-up lent on a date, raising what the loan owes.
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "base/exit_status.hpp"
#include "command.hpp"
#include "ledger/events.hpp"
#include "report/output.hpp"
#include "store/money.hpp"

namespace app::cli {

// Lends more on an existing loan from a given date and tells what that does to its balance, term
// and installment. The action first turns the typed date, amount and term into values, then opens
// the database and leaves the rules and the writing to `lend`. The message is built from the
// result it returns, piece by piece, since the term and the installment may each be missing. A dry
// run takes the same path and differs in a flag and a prefix.
Command add_lend(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string loan;
    // Amount, date and term are held as typed and converted in the action, where the helper is
    // given the option's name along with the text.
    std::string amount;
    std::string date;
    std::string term;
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
  // The option itself is kept so that the action can ask whether it was given; an empty text in
  // a->term could not tell a missing --term from an empty one.
  CLI::Option* term_given = app->add_option("--term", a->term, "a new term: the number of installments from the date on")
      ->type_name("INSTALLMENTS");
  app->add_option("--reason", a->reason, "why, kept with the top-up (EVT.REASON)")->type_name("REASON");
  app->add_flag("--dry-run", a->dry_run, "show what would change, and write nothing");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "The amount is added to the loan's balance from the date on, and the stored installment\n"
      "(MSP.CUOTA) is recomputed on that balance over the installments left: the loan ends when\n"
      "it would have. With --term, over that many installments from the date on instead: the\n"
      "loan's term (MSP.Plazo) is set to end with them, and removing the top-up puts it back.\n"
      "Refused as pay is: for a date in a closed period or after a period still\n"
      "to close, for a loan settled in an open run on or after the date (discard it first), and\n"
      "for a loan paid off or written off."));
  return {app, [a, term_given] {
            // Date, amount and term are read before the database is opened, so a mistyped value is
            // reported without touching it.
            const host::Date day = date_option("--date", a->date);
            const double amount = amount_option("--amount", a->amount);
            // Stays empty without --term, which has the top-up spread over the installments left
            // instead of a new number.
            std::optional<std::int64_t> term;
            if (term_given->count() > 0) term = term_option("--term", a->term);
            auto db = open_existing(a->db, a->busy_ms);
            const Prepayment p = lend(*db, a->loan, day, amount, term, a->reason, a->dry_run);
            const LoanEvent& e = p.event;
            // Rounds to the decimals recorded with the event, so the figures shown match those
            // money is booked to. It refers to `e`, which in turn refers to `p`; both live to the
            // end of the action.
            const auto booked = [&](double v) { return store::Money::book(v, e.decimals).text(); };
            std::string what = fmt::format("{}loan {}: {} lent on {} (event {}); its balance is {} from then on",
                                           a->dry_run ? "dry run, nothing written: " : "", e.loan,
                                           booked(e.amount.value_or(0)), e.date, e.id, booked(p.balance_after));
            // Said only when the event carries a term of its own.
            if (e.term) what += fmt::format("; {} installment(s) from then on", *e.term);
            // An installment is reported only if one was computed. One that was missing before is
            // shown as 0 in the "was" part.
            if (p.installment_after) {
              what += fmt::format("; installment {} (was {})", booked(*p.installment_after),
                                  booked(p.installment_before.value_or(0)));
            } else {
              // Without a stored installment there is nothing to recompute now, so the top-up
              // shows in the installment only at the next run.
              what += "; no installment stored, the next run computes it";
            }
            print(what + "\n");
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
