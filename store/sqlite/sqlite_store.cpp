#include "sqlite_store.hpp"

#include <fmt/format.h>

#include "store/dates.hpp"
#include "store/request_rows.hpp"
#include "store/sqlite/request_guard.hpp"
#include "store/sqlite/sql.hpp"

namespace store::sqlite {

// A pass-through statement kept for its text, with where its columns are.
struct SqliteStore::CachedQuery {
  Stmt stmt;
  RequestColumns at;
  bool in_use = false;
};

namespace {

void locate_columns(SqliteStore::CachedQuery& q) {
  q.at = locate_request_columns(q.stmt.columns(), [&](int c) { return q.stmt.name(c); });
}

// The open result of one request read from the database. A statement that is
// still being read by another result is not shared: that result gets a
// statement of its own. When the request's rows are to be kept, the cursor
// keeps each row it reads, and once closed reads on to the last one, so that
// the next request of the same text finds them all.
class Cursor final : public host::MndcResult {
 public:
  // A failure while reading the rows is kept in failure, for the host: to the
  // module the result simply ends there.
  Cursor(SqliteStore::CachedQuery& q, std::unique_ptr<SqliteStore::CachedQuery> own,
         std::unique_ptr<KeptRows::Filling> filling, std::optional<Error>& failure, const bool& halted)
      : q_(own ? *own : q), own_(std::move(own)), filling_(std::move(filling)), failure_(failure), halted_(halted) {
    q_.in_use = true;
  }
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor() override {
    if (filling_ && filling_->active() && !done_ && !halted_ && !failure_) read_on();
    filling_.reset();
    q_.stmt.reset();
    q_.in_use = false;
  }

  bool next(host::MNDC& into) noexcept override {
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
      if (!failure_) failure_ = e;
      return false;
    }
    decode(into);
    if (filling_) filling_->add(into);
    return true;
  }

 private:
  void decode(host::MNDC& into) const noexcept {
    const RequestColumns& at = q_.at;
    into.FECHA = at.fecha >= 0 ? store::parse_iso_date(q_.stmt.text_view(at.fecha)).value_or(0) : 0;
    into.VALOR = at.valor >= 0 ? q_.stmt.real(at.valor) : 0.0;
    into.ORIGEN = at.origen >= 0 ? q_.stmt.text_view(at.origen) : std::string_view();
  }

  // Reads the rows the module did not ask for, only to keep them: a failure
  // here drops them and is not the run's, as the module never reached that row.
  void read_on() noexcept {
    try {
      host::MNDC row;
      while (q_.stmt.step()) {
        decode(row);
        if (!filling_->add(row)) return;
      }
      filling_->finish();
    } catch (const DbError&) {
      filling_->abandon();
    }
  }

  SqliteStore::CachedQuery& q_;
  std::unique_ptr<SqliteStore::CachedQuery> own_;
  std::unique_ptr<KeptRows::Filling> filling_;
  std::optional<Error>& failure_;
  const bool& halted_;
  bool done_ = false;
};


std::unique_ptr<SqliteStore::CachedQuery> prepare_query(sqlite3* db, std::string_view sql) {
  auto q = std::make_unique<SqliteStore::CachedQuery>();
  q->stmt = prepare_request(db, sql);
  locate_columns(*q);
  return q;
}

}  // namespace

SqliteStore::SqliteStore(Db& db)
    : db_(db),
      update_loan_(db.prepare(sql::kUpdateLoan)),
      insert_line_(db.prepare(sql::kInsertLine)),
      select_setting_(db.prepare(sql::kSelectSetting)),
      select_balance_(db.prepare(fmt::format("SELECT {} FROM MSP WHERE MSP.N_PRESTAMO = ?1", sql::balance_of_msp(2)))) {}

SqliteStore::~SqliteStore() = default;

bool SqliteStore::write_rewrite(std::string_view loan, double cuota, double tasa) {
  update_loan_.bind(1, cuota).bind(2, tasa).bind(3, loan).run();
  update_loan_.reset();
  return sqlite3_changes(db_.handle()) == 1;
}

void SqliteStore::write_line(std::int64_t run, std::int64_t seq, std::string_view loan, std::string_view line) {
  insert_line_.bind(1, run).bind(2, seq).bind(3, loan).bind(4, line).run();
  insert_line_.reset();
}

std::unique_ptr<host::MndcResult> SqliteStore::query(std::string_view sql, host::SqlRefusal& refusal) noexcept {
  asked_currency();
  if (halted()) {
    refusal = {"Program stopped", ""};
    return nullptr;
  }
  try {
    if (auto rows = kept_.find(sql)) return std::make_unique<HeldRows>(std::move(rows));
    auto it = queries_.find(sql);
    if (it == queries_.end()) it = queries_.emplace(std::string(sql), prepare_query(db_.handle(), sql)).first;
    CachedQuery& q = *it->second;
    auto own = q.in_use ? prepare_query(db_.handle(), sql) : nullptr;
    return std::make_unique<Cursor>(q, std::move(own), kept_.start(sql), failure_slot(), halted_flag());
  } catch (const RefusedRequest& e) {
    refusal = {"Only a single SELECT that reads the payroll's tables is passed through", e.what()};
    return nullptr;
  } catch (const DbError& e) {
    refusal.error = e.what();
    refusal.fileerror = fmt::format("(SQLite error {}: {})", e.code(), sqlite3_errstr(e.code()));
    return nullptr;
  } catch (const std::exception& e) {
    refusal.error = e.what();
    return nullptr;
  }
}

std::optional<std::string> SqliteStore::read_setting(std::string_view name, std::string_view concept_code) {
  std::optional<std::string> value;
  try {
    select_setting_.bind(1, name).bind(2, concept_code);
    if (select_setting_.step()) value = select_setting_.text(0);
    select_setting_.reset();
  } catch (...) {
    select_setting_.reset();
    throw;
  }
  return value;
}

double SqliteStore::read_balance(std::string_view loan, int decimals) {
  double value = 0.0;
  try {
    select_balance_.bind(1, loan).bind(2, decimals);
    if (select_balance_.step()) value = select_balance_.real(0);
    select_balance_.reset();
  } catch (...) {
    select_balance_.reset();
    throw;
  }
  return value;
}

}  // namespace store::sqlite
