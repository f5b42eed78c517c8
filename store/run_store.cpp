/*
 * Turns what the module hands over during a run into guarded writes and cached reads on the
 * database-specific virtual methods. begin_run() comes first, then begin_call() before each loan's
 * operations, which use the key and balance it stored. An exception ends in failure_, after which
 * rewrite(), add() and append() refuse, while setting() and balance() still answer.
 */
#include "run_store.hpp"

#include <new>

#include "host/text.hpp"

namespace store {

void RunStore::begin_run(std::int64_t run_id, std::int64_t lines_before) {
  run_begins();
  run_id_ = run_id;
  line_seq_ = lines_before;
  settings_.clear();
  halted_ = false;
}

void RunStore::begin_call(std::string_view loan_key, std::optional<double> balance) {
  loan_key_.assign(loan_key);
  loan_balance_ = balance;
  call_ = CallRecord{};
}

void RunStore::fail_with_current() noexcept {
  try {
    throw;
  } catch (const Error& e) {
    fail(e);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base, because building a new Error from the message
    // could need memory again.
    fail(out_of_memory_);
  } catch (const std::exception& e) {
    try {
      fail(Error(Error::Kind::other, e.what()));
    } catch (...) {
      fail(out_of_memory_);
    }
  } catch (...) {
    fail(unknown_failure_);
  }
}

bool RunStore::rewrite(const host::MSP& loan) noexcept {
  if (stopped()) return false;
  try {
    const bool done = write_rewrite(loan_key_, loan.CUOTA, loan.TASA);
    // Once a rewrite in this call has found its loan, a later one that finds none does not clear
    // the flag.
    call_.rewritten = call_.rewritten || done;
    return done;
  } catch (...) {
    fail_with_current();
  }
  return false;
}

bool RunStore::add(const host::RRU& line) noexcept {
  if (stopped()) return false;
  try {
    // With lines_before 10 the first line is written as 11; the counters move only after the
    // write, so one that throws uses up no number.
    write_line(run_id_, line_seq_ + 1, loan_key_, host::rtrim(line.LINEA.view()));
    ++line_seq_;
    ++call_.lines;
    return true;
  } catch (...) {
    fail_with_current();
  }
  return false;
}

bool RunStore::append(const host::TAB_N& entry) noexcept {
  if (stopped()) return false;
  try {
    call_.entries.push_back({std::string(entry.CODIGO.view()), entry.VALOR, std::string(entry.AUX_CODIGO.view()),
                             entry.AUX_VALOR});
    ++call_.appended;
    return true;
  } catch (...) {
    // The module does not look at the outcome: a posting not kept must fail
    // the run, or the run would commit without it.
    fail_with_current();
    return false;
  }
}

std::string RunStore::setting(std::string_view name, std::string_view fallback, std::string_view /*flag*/,
                              std::string_view concept_code) noexcept {
  try {
    if (const auto o = overrides_.find(name); o != overrides_.end()) return o->second;
    auto key = std::make_pair(std::string(name), std::string(host::rtrim(concept_code)));
    auto it = settings_.find(key);
    if (it == settings_.end()) {
      std::optional<std::string> value;
      try {
        value = read_setting(key.first, key.second);
      } catch (const Error& e) {
        fail(e);
        return std::string(fallback);
      }
      // An absent setting is cached too, as nullopt, so it is looked up once per run while each
      // caller still gets its own fallback.
      it = settings_.emplace(std::move(key), std::move(value)).first;
    }
    return it->second ? *it->second : std::string(fallback);
  } catch (...) {
    // A setting not read would settle on another value than the one set.
    fail_with_current();
    return {};
  }
}

double RunStore::balance(std::string_view /*capital_code*/, std::string_view loan) noexcept {
  call_.asked_balance = true;
  // Trailing blanks are ignored on both sides, and a match is handed out as given, without
  // read_balance() or decimals_.
  if (loan_balance_ && host::rtrim(loan) == host::rtrim(loan_key_)) {
    call_.balance = *loan_balance_;
    return *loan_balance_;
  }
  try {
    const double value = read_balance(loan, decimals_);
    call_.balance = value;
    return value;
  } catch (...) {
    fail_with_current();
  }
  return 0.0;
}

}  // namespace store
