/*
 * Answers the module's store calls from an SQLite database and notes what each call did. begin_run
 * sets the run that lines are filed under and begin_call the loan that rewrites go to, so both
 * must come before the module's call. Writes to the tables pass through guarded, which does
 * nothing after halt or once a failure waits in failure_. A currency request gets a KeptCursor
 * when its rows are already kept, otherwise a Cursor that reads a prepared statement and may keep
 * the rows on its way.
 */
#include "sqlite_store.hpp"

#include <fmt/format.h>

#include "host/sqlite/dates.hpp"
#include "host/text.hpp"

namespace host::sqlite {

// A pass-through statement kept for its text, with where its columns are.
struct SqliteStore::CachedQuery {
  Stmt stmt;
  int fecha = -1;
  int valor = -1;
  int origen = -1;
  // Set while a Cursor reads stmt; a second reader would otherwise move the first one's position.
  bool in_use = false;
};

namespace {

// Names are compared in upper case and the first match wins; a column that is not found stays at
// -1, which decode reads as an empty field.
void locate_columns(SqliteStore::CachedQuery& q) {
  for (int c = 0; c < q.stmt.columns(); ++c) {
    const std::string name = host::upper(q.stmt.name(c));
    if (q.fecha < 0 && name == "FECHA") q.fecha = c;
    if (q.valor < 0 && name == "VALOR") q.valor = c;
    if (q.origen < 0 && name == "ORIGEN") q.origen = c;
  }
  // FECHA is the record's first field.
  if (q.fecha < 0 && q.stmt.columns() > 0) q.fecha = 0;
}

// The open result of one request read from the database. A statement that is
// still being read by another result is not shared: that result gets a
// statement of its own. When the request's rows are to be kept, the cursor
// keeps each row it reads, and once closed reads on to the last one, so that
// the next request of the same text finds them all.
class Cursor final : public MndcResult {
 public:
  // A failure while reading the rows is kept in failure, for the host: to the
  // module the result simply ends there.
  Cursor(SqliteStore::CachedQuery& q, std::unique_ptr<SqliteStore::CachedQuery> own,
         std::unique_ptr<KeptRows::Filling> filling, std::optional<DbError>& failure, const bool& halted)
      : q_(own ? *own : q), own_(std::move(own)), filling_(std::move(filling)), failure_(failure), halted_(halted) {
    q_.in_use = true;
  }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor() override {
    // Reading on makes sense only for an unfinished result whose rows are still being kept, and
    // not after a stop or a failure.
    if (filling_ && filling_->active() && !done_ && !halted_ && !failure_) read_on();
    filling_.reset();
    // The reset ends the read and lets the cached statement start from its first row next time.
    q_.stmt.reset();
    q_.in_use = false;
  }

  bool next(MNDC& into) noexcept override {
    if (done_) return false;
    try {
      if (!q_.stmt.step()) {
        done_ = true;
        if (filling_) filling_->finish();
        return false;
      }
    } catch (const DbError& e) {
      done_ = true;
      if (filling_) filling_->abandon();
      // The first failure is the one reported; later ones do not replace it.
      if (!failure_) failure_ = e;
      return false;
    }
    decode(into);
    if (filling_) filling_->add(into);
    return true;
  }

 private:
  void decode(MNDC& into) const noexcept {
    // A missing column or a text that does not parse as a date gives 0, the host's value for no
    // date.
    into.FECHA = q_.fecha >= 0 ? parse_iso_date(q_.stmt.text_view(q_.fecha)).value_or(0) : 0;
    into.VALOR = q_.valor >= 0 ? q_.stmt.real(q_.valor) : 0.0;
    into.ORIGEN = q_.origen >= 0 ? q_.stmt.text_view(q_.origen) : std::string_view();
  }

  // Reads the rows the module did not ask for, only to keep them: a failure
  // here drops them and is not the run's, as the module never reached that row.
  void read_on() noexcept {
    try {
      MNDC row;
      while (q_.stmt.step()) {
        decode(row);
        // When a row is not accepted, reading further would serve nothing, so the loop ends
        // without finish.
        if (!filling_->add(row)) return;
      }
      filling_->finish();
    } catch (const DbError&) {
      filling_->abandon();
    }
  }

  // Must stay declared before own_: members are initialised in this order, and the choice of
  // statement looks at own before it is moved away.
  SqliteStore::CachedQuery& q_;
  std::unique_ptr<SqliteStore::CachedQuery> own_;
  std::unique_ptr<KeptRows::Filling> filling_;
  std::optional<DbError>& failure_;
  const bool& halted_;
  bool done_ = false;
};

// The rows of a request kept from its first answer in this run, handed to the
// host library all at once.
class KeptCursor final : public MndcResult {
 public:
  explicit KeptCursor(std::shared_ptr<const std::vector<MNDC>> rows) : rows_(std::move(rows)) {}

  bool next(MNDC& into) noexcept override {
    if (at_ == rows_->size()) return false;
    into = (*rows_)[at_++];
    return true;
  }
  // The span points into rows_, which this cursor keeps alive, so it must not be used after the
  // cursor is gone. It covers only rows not yet read, and next then reports the end.
  std::span<const MNDC> take_ready() noexcept override {
    const std::span<const MNDC> rest(rows_->data() + at_, rows_->size() - at_);
    at_ = rows_->size();
    return rest;
  }

 private:
  std::shared_ptr<const std::vector<MNDC>> rows_;
  std::size_t at_ = 0;
};

std::unique_ptr<SqliteStore::CachedQuery> prepare_query(sqlite3* db, std::string_view sql) {
  auto q = std::make_unique<SqliteStore::CachedQuery>();
  q->stmt = Stmt(db, sql);
  locate_columns(*q);
  return q;
}

}  // namespace

// COALESCE turns the NULL sum of a loan without bookings into 0. With MONTO 1000 and booked parts
// of 300.10 and 200 the result, to 2 decimals, is 499.9.
std::string balance_of_msp(int decimals_parameter) {
  return fmt::format(
      "round(MSP.MONTO - COALESCE((SELECT sum(T.BOOKED) FROM TAB_N T JOIN RUN R ON R.ID = T.RUN_ID "
      "WHERE R.CLOSED = 1 AND T.ROLE = 'K' AND T.N_PRESTAMO = MSP.N_PRESTAMO), 0.0), ?{})",
      decimals_parameter);
}

// For settings, the ORDER BY term is 0 for a row of the concept itself and 1 for a row with a
// blank concept, so the specific row wins and the blank one serves as the general value.
SqliteStore::SqliteStore(Db& db)
    : db_(db),
      update_loan_(db.prepare("UPDATE MSP SET CUOTA = ?1, TASA = ?2 WHERE N_PRESTAMO = ?3")),
      insert_line_(db.prepare("INSERT INTO RRU (RUN_ID, SEQ, N_PRESTAMO, LINEA) VALUES (?1, ?2, ?3, ?4)")),
      select_setting_(db.prepare("SELECT VALUE FROM SETTING WHERE NAME = ?1 AND rtrim(CONCEPT) IN (?2, '') "
                                 "ORDER BY rtrim(CONCEPT) = '' LIMIT 1")),
      select_balance_(db.prepare(fmt::format("SELECT {} FROM MSP WHERE MSP.N_PRESTAMO = ?1", balance_of_msp(2)))) {}

SqliteStore::~SqliteStore() = default;

void SqliteStore::set_overrides(std::map<std::string, std::string, std::less<>> overrides) {
  overrides_ = std::move(overrides);
}

void SqliteStore::keep_request_rows_up_to(std::size_t bytes) { kept_.set_limit(bytes); }

// Settings are read afresh in each run, while prepared queries, overrides and a recorded failure
// carry over.
void SqliteStore::begin_run(std::int64_t run_id) {
  kept_.clear();
  run_id_ = run_id;
  line_seq_ = 0;
  settings_.clear();
  halted_ = false;
}

void SqliteStore::begin_call(std::string_view loan_key, std::optional<double> balance) {
  loan_key_.assign(loan_key);
  loan_balance_ = balance;
  call_ = CallRecord{};
}

template <typename F>
bool SqliteStore::guarded(F&& body) {
  if (halted_ || failure_) return false;
  try {
    return body();
  } catch (const DbError& e) {
    failure_ = e;
    return false;
  }
}

bool SqliteStore::rewrite(const MSP& loan) noexcept {
  return guarded([&] {
    // The key is the one given to begin_call, not the loan number in the record.
    update_loan_.bind(1, loan.CUOTA).bind(2, loan.TASA).bind(3, loan_key_).run();
    update_loan_.reset();
    // An UPDATE that matches no loan succeeds in SQLite, so the count of changed rows decides the
    // outcome.
    const bool done = sqlite3_changes(db_.handle()) == 1;
    call_.rewritten = call_.rewritten || done;
    return done;
  });
}

bool SqliteStore::add(const RRU& line) noexcept {
  return guarded([&] {
    // The number is raised only after the insert succeeds, so a failed insert uses none up; a
    // run's first line gets 1.
    insert_line_.bind(1, run_id_).bind(2, line_seq_ + 1).bind(3, loan_key_).bind(4, rtrim(line.LINEA.view())).run();
    insert_line_.reset();
    ++line_seq_;
    ++call_.lines;
    return true;
  });
}

bool SqliteStore::append(const TAB_N& entry) noexcept {
  if (halted_ || failure_) return false;
  try {
    call_.entries.push_back({std::string(entry.CODIGO.view()), entry.VALOR, std::string(entry.AUX_CODIGO.view()),
                             entry.AUX_VALOR});
    ++call_.appended;
    return true;
  } catch (...) {
    // No exception may leave a noexcept method, so running out of memory is reported as false too.
    return false;
  }
}

std::unique_ptr<MndcResult> SqliteStore::query(std::string_view sql, SqlRefusal& refusal) noexcept {
  call_.asked_currency = true;
  if (halted_) {
    refusal = {"Program stopped", ""};
    return nullptr;
  }
  try {
    if (auto rows = kept_.find(sql)) return std::make_unique<KeptCursor>(std::move(rows));
    auto it = queries_.find(sql);
    // Preparing comes before the insertion, so a text that SQLite rejects leaves no entry in the
    // map.
    if (it == queries_.end()) it = queries_.emplace(std::string(sql), prepare_query(db_.handle(), sql)).first;
    CachedQuery& q = *it->second;
    // Checked before the first step, so a statement that writes is dropped without having run.
    if (!sqlite3_stmt_readonly(q.stmt.handle())) {
      queries_.erase(it);
      refusal = {"Only requests that read are passed through", "statement would change the database"};
      return nullptr;
    }
    auto own = q.in_use ? prepare_query(db_.handle(), sql) : nullptr;
    return std::make_unique<Cursor>(q, std::move(own), kept_.start(sql), failure_, halted_);
  } catch (const DbError& e) {
    // A request that cannot be prepared is told to the module as a refusal and leaves failure_
    // unset, so later writes still go ahead.
    refusal.error = e.what();
    refusal.fileerror = fmt::format("(SQLite error {}: {})", e.code(), sqlite3_errstr(e.code()));
    return nullptr;
  }
}

std::string SqliteStore::setting(std::string_view name, std::string_view fallback, std::string_view /*flag*/,
                                 std::string_view concept_code) noexcept {
  // An override applies whatever the concept code.
  if (const auto o = overrides_.find(name); o != overrides_.end()) return o->second;
  auto key = std::make_pair(std::string(name), std::string(rtrim(concept_code)));
  auto it = settings_.find(key);
  if (it == settings_.end()) {
    std::optional<std::string> value;
    try {
      select_setting_.bind(1, key.first).bind(2, key.second);
      if (select_setting_.step()) value = select_setting_.text(0);
      select_setting_.reset();
    } catch (const DbError& e) {
      select_setting_.reset();
      if (!failure_) failure_ = e;
      return std::string(fallback);
    }
    // An absent setting is stored as an empty optional, which spares a second lookup; the fallback
    // itself is not stored, as it may differ from call to call.
    it = settings_.emplace(std::move(key), std::move(value)).first;
  }
  return it->second ? *it->second : std::string(fallback);
}

double SqliteStore::balance(std::string_view /*capital_code*/, std::string_view loan) noexcept {
  call_.asked_balance = true;
  // Trailing blanks do not count in the comparison; a loan other than the positioned one is looked
  // up in the database.
  if (loan_balance_ && rtrim(loan) == rtrim(loan_key_)) {
    call_.balance = *loan_balance_;
    return *loan_balance_;
  }
  try {
    // Stays 0 when MSP has no such loan.
    double value = 0.0;
    select_balance_.bind(1, loan).bind(2, decimals_);
    if (select_balance_.step()) value = select_balance_.real(0);
    select_balance_.reset();
    call_.balance = value;
    return value;
  } catch (const DbError& e) {
    select_balance_.reset();
    if (!failure_) failure_ = e;
    return 0.0;
  }
}

}  // namespace host::sqlite
