/*
 * Runs the writes that the web routes ask for and puts their outcome into words. Each action first
 * takes the server's one write, then opens a database handle, calls a single run, ledger or import
 * function and turns its report into a message and notes. The order of the two locals matters:
 * they are destroyed in reverse, so the handle goes before the write is given up to the next
 * request. Nothing is caught here, so a failure reaches the route as an exception and no message
 * is made.
 */
#include "web/actions/period_actions.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/key_list.hpp"
#include "ledger/discard.hpp"
#include "ledger/period_close.hpp"
#include "ledger/reopen.hpp"
#include "ledger/skip.hpp"
#include "run/close.hpp"
#include "run/settle.hpp"
#include "tables/import.hpp"

namespace app::web {
namespace {

// Keys 12 and 15 become '12', '15'; an empty list gives an empty text.
std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += fmt::format("{}'{}'", out.empty() ? "" : ", ", k);
  return out;
}

// The upload kept in a temporary file for as long as import reads it:
// import reads its file in blocks, as many times as it needs.
class UploadedFile {
 public:
  // mkstemp replaces the X's in place and creates the file, so path_ holds the real name from then
  // on. If this constructor throws, the destructor does not run, which is why the failure branch
  // in the loop closes and removes the file itself.
  explicit UploadedFile(const std::string& text) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/pgdta-upload-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot keep the uploaded file");
    std::size_t done = 0;
    // write may take fewer bytes than it was given, so the loop goes on from `done`, and a call
    // broken off by a signal is made again. An empty text leaves an empty file.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Saved first, as close and remove may set errno anew before the exception is built.
        const int error = errno;
        ::close(fd);
        std::remove(path_.c_str());
        throw std::system_error(error, std::generic_category(), "cannot keep the uploaded file");
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  // A copy would remove the same file when it goes, while the other object may still need it.
  UploadedFile(const UploadedFile&) = delete;
  UploadedFile& operator=(const UploadedFile&) = delete;
  ~UploadedFile() { std::remove(path_.c_str()); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// A dry run takes the same path, the server's one write included, since it settles before it rolls
// back. The report is returned whole beside the notes, as the routes render it as a table or as
// JSON.
Settled settle_action(Site& site, const std::string& period, const std::string& type, bool dry_run) {
  const auto write = site.take_write();
  SettleOptions options;
  options.period = period;
  options.type = type;
  options.progress = false;
  options.dry_run = dry_run;
  const auto db = site.open();
  Settled settled{settle(*db, site.module(), options), {}};
  const RunReport& report = settled.report;
  // The run named is the replaced one if the report has it, otherwise the report's own run.
  if (!report.kept.empty()) {
    settled.notes.push_back(fmt::format("{} loan(s) rewritten by {} run {} have changed since; they keep their CUOTA "
                                        "and TASA instead of getting back those from before that run: {}",
                                        report.kept.size(), report.batch ? "this" : "replaced",
                                        report.replaced.value_or(report.run), quoted_list(report.kept)));
  }
  // These loans do not stop the settle: its report is already there, so they are told in a note.
  if (!report.never_deducted.empty()) {
    settled.notes.push_back(fmt::format("{} loan(s) can never be deducted:\n{}", report.never_deducted.size(),
                                        describe(report.never_deducted)));
  }
  return settled;
}

Done close_action(Site& site, const std::string& period) {
  const auto write = site.take_write();
  const auto db = site.open();
  const CloseReport r = close_period(*db, period);
  Done done{fmt::format("closed run {} of period {}; {} loan(s) last deducted on {}", r.run, period, r.loans,
                        r.last_day),
            {}};
  if (!r.passed_over.empty()) done.notes.push_back(passed_over_note(period, r.passed_over));
  return done;
}

Done reopen_action(Site& site, const std::string& period) {
  const auto write = site.take_write();
  const auto db = site.open();
  const ReopenReport r = reopen_period(*db, period);
  // One call serves closed and skipped periods alike. For a skipped one the message tells of the
  // run removed, and the notes on deduction dates below do not apply.
  if (r.skipped) return {fmt::format("period {} is no longer skipped (run {} removed)", period, r.run), {}};
  Done done{fmt::format("reopened run {} of period {}; {} loan(s) got back their last deduction date", r.run, period,
                        r.loans),
            {}};
  if (!r.kept.empty()) {
    done.notes.push_back(fmt::format("{} loan(s) have another F_ULT_DSCTO than the {} the close wrote, changed "
                                     "since; they keep it: {}",
                                     r.kept.size(), r.last_day, key_list(r.kept)));
  }
  return done;
}

Done skip_action(Site& site, const std::string& period, const std::string& reason) {
  const auto write = site.take_write();
  const auto db = site.open();
  const SkipReport r = skip_period(*db, period, reason);
  Done done{fmt::format("skipped period {} (run {}); nothing is deducted for {}", period, r.run, r.last_day), {}};
  if (!r.passed_over.empty()) done.notes.push_back(passed_over_note(period, r.passed_over));
  return done;
}

Done discard_action(Site& site, const std::string& period, const std::string& type) {
  const auto write = site.take_write();
  const auto db = site.open();
  const DiscardReport r = discard_run(*db, period, type);
  const Replaced& d = r.discarded;
  Done done{fmt::format("discarded run {} of period {} (type '{}'); {} loan(s) got back their CUOTA and TASA",
                        d.run.value_or(0), period, r.type, d.restored),
            {}};
  if (!d.kept.empty()) {
    done.notes.push_back(fmt::format("{} loan(s) rewritten by run {} have changed since; they keep their CUOTA and "
                                     "TASA: {}",
                                     d.kept.size(), d.run.value_or(0), quoted_list(d.kept)));
  }
  // The run named here took its amounts from the installments just undone. Nothing in this action
  // settles it again, so the note is what tells the operator to do so.
  if (r.settled_on_it) {
    done.notes.push_back(fmt::format("run {} of period {} was settled on the installments run {} wrote back; settle "
                                     "the period again to settle it on those put back",
                                     *r.settled_on_it, period, d.run.value_or(0)));
  }
  return done;
}

Done import_action(Site& site, const std::string& table, const std::string& text, const std::string& file_name,
                   bool replace) {
  const auto write = site.take_write();
  const auto db = site.open();
  // Lives until the function returns, so the file is there for the whole import and is removed
  // afterwards, also when import_table throws. The message below names file_name, as the temporary
  // path would mean nothing to the user.
  const UploadedFile upload(text);
  const ImportReport r = import_table(*db, table, upload.path(), file_name, replace);
  // The first count is the sum: 5 added and 2 replaced give "7 row(s) ... (5 added, 2 replaced)".
  Done done{fmt::format("{}: {} row(s) into {} ({} added, {} replaced)", file_name, r.added + r.replaced, r.table,
                        r.added, r.replaced),
            {}};
  // Problems in rows the file leaves alone do not refuse the import; they are passed on because a
  // later settle will stop at them.
  if (r.earlier_problems > 0) {
    done.notes.push_back(fmt::format("the database had {} problem(s) before, in rows this file does not touch; "
                                     "settle refuses them until they are fixed:\n{}",
                                     r.earlier_problems, r.earlier));
  }
  return done;
}

}  // namespace app::web
