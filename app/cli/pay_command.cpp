// pgdta pay: capital prepaid on a date, outside the payroll, reducing the
// loan's term or its installment.
#include <fmt/format.h>

#include <map>
#include <memory>

#include "base/exit_status.hpp"
#include "command.hpp"
#include "ledger/events.hpp"
#include "report/output.hpp"
#include "store/money.hpp"

namespace app::cli {

// Takes a prepayment of capital off a loan from a given date, outside the payroll, and tells
// whether the loan is paid off or how its installment changes. The options fill a shared Args; the
// action converts the date and amount, opens the database and lets `prepay` apply the rules and
// write. What is printed comes from the result, except that the choice made with --reduce decides
// whether a missing installment is worth a word. A dry run goes the same way with nothing written.
Command add_pay(CLI::App& cli) {
  struct Args {
    std::string db;
    std::string loan;
    std::string amount;
    std::string date;
    // The initial value is not a default for the user: --reduce is required, so parsing always
    // replaces it.
    Reduce reduce = Reduce::term;
    std::string reason;
    bool dry_run = false;
    int busy_ms = kDefaultBusyMs;
  };
  auto a = std::make_shared<Args>();
  CLI::App* app = cli.add_subcommand("pay", "Prepay capital of a loan on a date, outside the payroll");
  add_db_option(app, a->db);
  app->add_option("--loan", a->loan, "the loan, by its number (MSP.N_PRESTAMO)")->type_name("LOAN")->required();
  app->add_option("--amount", a->amount, "the capital paid, to the decimals money is booked to")
      ->type_name("AMOUNT")
      ->required();
  app->add_option("--date", a->date, "the day it is paid on")->type_name("YYYY-MM-DD")->required();
  // The words the user may type and the values they stand for; a further way to reduce needs an
  // entry here and in the type name shown in the help.
  const std::map<std::string, Reduce> reduces{{"term", Reduce::term}, {"installment", Reduce::installment}};
  // The transformer turns the word into its Reduce value, taking upper and lower case alike, and
  // refuses any other word. Its description is emptied so that the help shows the type name
  // without the mapping.
  app->add_option("--reduce", a->reduce, "what it shortens: the term (the installment stays) or the installment")
      ->type_name("term|installment")
      ->required()
      ->transform(CLI::CheckedTransformer(reduces, CLI::ignore_case).description(""));
  app->add_option("--reason", a->reason, "why, kept with the prepayment (EVT.REASON)")->type_name("REASON");
  app->add_flag("--dry-run", a->dry_run, "show what would change, and write nothing");
  add_busy_timeout_option(app, a->busy_ms);
  app->footer(footer(
      "The amount is taken off the loan's balance from the date on. With --reduce term the\n"
      "installment stays and the loan ends sooner; with --reduce installment the stored\n"
      "installment (MSP.CUOTA) is recomputed on the balance left over the installments left,\n"
      "and the loan ends when it would have. The whole balance pays the loan off; more is\n"
      "refused. Refused as write-off is: for a date in a closed period or after a period still\n"
      "to close, for a loan settled in an open run on or after the date (discard it first), and\n"
      "for a loan paid off or written off."));
  return {app, [a] {
            // Both texts are converted before the database is opened, so a mistake in either is
            // reported without touching it.
            const host::Date day = date_option("--date", a->date);
            const double amount = amount_option("--amount", a->amount);
            auto db = open_existing(a->db, a->busy_ms);
            const Prepayment p = prepay(*db, a->loan, day, amount, a->reduce, a->reason, a->dry_run);
            const LoanEvent& e = p.event;
            // Amounts are shown with the decimals recorded in the event, not a fixed number.
            const auto money = [&](double v) { return store::Money::booked(v, e.decimals).text(); };
            std::string what = fmt::format("{}loan {}: {} prepaid on {} (event {}); its balance is {} from then on",
                                           a->dry_run ? "dry run, nothing written: " : "", e.loan,
                                           money(e.amount.value_or(0)), e.date, e.id, money(p.balance_after));
            // Tested first, because a loan with nothing left has no installment to speak of: 500
            // prepaid on a balance of 500 leaves 0 and ends the line with "paid off". Written as
            // "not above 0", it takes in a balance below 0 as well.
            if (!(p.balance_after > 0)) {
              what += ", paid off";
            } else if (p.installment_after) {
              const auto booked = [&](double v) { return store::Money::book(v, e.decimals).text(); };
              // The old installment is shown as 0 if there was none before.
              what += fmt::format("; installment {} (was {})", booked(*p.installment_after),
                                  booked(p.installment_before.value_or(0)));
            } else if (a->reduce == Reduce::installment) {
              what += "; no installment stored, the next run computes it";
            }
            print(what + "\n");
            return 0;
          },
          std::shared_ptr<const std::string>(a, &a->db)};
}

}  // namespace app::cli
