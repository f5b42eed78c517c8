/*
 * Serves one run: it writes the run's lines and loan rewrites, reads settings and balances, and
 * answers the module's requests. Writes and its own reads use the run's connection, while requests
 * go to a second, read-only connection tied to the run's exported snapshot. The store must
 * therefore be made and used while the run's transaction is open, and finish() must be called
 * before the commit for the rewrites to take effect.
 */
#include "pg_store.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "store/dates.hpp"
#include "store/request_rows.hpp"
#include "store/postgres/sql.hpp"

namespace store::postgres {
namespace {


// A request's result as the module's records.
std::shared_ptr<const std::vector<host::MNDC>> records(const PGresult* r) {
  // Columns are found by name, not by position. A column the request lacks has a negative index,
  // which field() treats like NULL.
  const RequestColumns at = locate_request_columns(PQnfields(r), [&](int c) { return PQfname(r, c); });
  auto out = std::make_shared<std::vector<host::MNDC>>();
  out->reserve(static_cast<std::size_t>(PQntuples(r)));
  for (int row = 0; row < PQntuples(r); ++row) {
    const auto field = [&](int c) -> const char* {
      return c >= 0 && PQgetisnull(r, row, c) == 0 ? PQgetvalue(r, row, c) : nullptr;
    };
    host::MNDC m;
    const char* f = field(at.fecha);
    const char* v = field(at.valor);
    const char* o = field(at.origen);
    // A missing, NULL or unreadable date becomes 0, and a missing amount 0.0, so a row is never
    // dropped.
    m.FECHA = f != nullptr ? parse_iso_date(f).value_or(0) : 0;
    m.VALOR = v != nullptr ? std::strtod(v, nullptr) : 0.0;
    m.ORIGEN = o != nullptr ? std::string_view(o) : std::string_view();
    out->push_back(m);
  }
  return out;
}

}  // namespace

PgStore::PgStore(Connection& conn, std::string conninfo, std::string schema)
    : conn_(conn),
      conninfo_(std::move(conninfo)),
      schema_(std::move(schema)),
      rewrites_(conn, "PGDTA_REWRITE", {"N_PRESTAMO", "CUOTA", "TASA"}),
      lines_(conn, "RRU", {"RUN_ID", "SEQ", "N_PRESTAMO", "LINEA"}) {
  // Before the first call: a connection the server will not give (a role's
  // connection limit, say) is a failure of the run, not a refused request.
  Result s = conn_.exec("SELECT pg_export_snapshot()");
  conn_.check(s, "sharing the run's snapshot");
  // Only the identifier is kept; begin_reading() uses it later, when the exporting transaction
  // must still be open.
  snapshot_ = PQgetvalue(s.get(), 0, 0);
  try {
    reader_ = std::make_unique<Connection>(conninfo_);
  } catch (const Error& e) {
    // Kind missing means that there is no such database, yet conn_ is already connected to it, so
    // the failure is passed on as other.
    throw Error(e.kind() == Error::Kind::missing ? Error::Kind::other : e.kind(),
                fmt::format("opening the second, read-only connection for the module's currency requests: {}",
                            e.what()));
  }
  // Session settings do not carry over between connections, so the schema has to be chosen again
  // here.
  reader_->check(reader_->exec(fmt::format("SET search_path = {}; SET enable_sort = off", quote_name(schema_))),
                 "setting up the read-only connection");
}

PgStore::~PgStore() {
  if (reading_) reader_->exec("ROLLBACK");
}

bool PgStore::write_rewrite(std::string_view loan, double cuota, double tasa) {
  // Runs once, before the first row, to make the place that the rows are written to; a run without
  // rewrites skips it.
  if (!any_rewrite_) conn_.check(conn_.exec(sql::kRewrites), "holding the loans' rewrites");
  any_rewrite_ = true;
  rewrites_.text(loan).real(cuota).real(tasa).end_row();
  // The run's loans were read in its transaction, under its lock.
  return true;
}

void PgStore::write_line(std::int64_t run, std::int64_t seq, std::string_view loan, std::string_view line) {
  lines_.integer(run).integer(seq).text(loan).text(line).end_row();
}

// The rewrites must be flushed before the statement that applies them, or the last rows would be
// left out. Without any rewrite their table was never made, hence the early return.
void PgStore::finish() {
  lines_.finish();
  if (!any_rewrite_) return;
  rewrites_.finish();
  conn_.check(conn_.exec(sql::kApplyRewrites), "rewriting the loans");
}

std::optional<std::string> PgStore::read_setting(std::string_view name, std::string_view concept_code) {
  const std::string n(name);
  const std::string c(concept_code);
  Result r = conn_.exec(sql::kSelectSetting, {n.c_str(), c.c_str()});
  conn_.check(r, "reading SETTING");
  if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0) != 0) {
    // Keeps two cases apart: no row gives nullopt, a row with NULL gives an empty string.
    return PQntuples(r.get()) == 0 ? std::nullopt : std::optional<std::string>(std::string());
  }
  return std::string(PQgetvalue(r.get(), 0, 0));
}

double PgStore::read_balance(std::string_view loan, int decimals) {
  const std::string key(loan);
  const std::string places = std::to_string(decimals);
  // The 2 names the parameter that holds the decimals, not a number of places; ?1 is the loan. An
  // unknown loan or a NULL balance reads as 0.0.
  Result r = conn_.exec(
      numbered_parameters(fmt::format("SELECT {} FROM MSP WHERE MSP.N_PRESTAMO = ?1", sql::balance_of_msp(2))),
      {key.c_str(), places.c_str()});
  conn_.check(r, "reading the balance");
  if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0) != 0) return 0.0;
  return std::strtod(PQgetvalue(r.get(), 0, 0), nullptr);
}

// The snapshot has to be set before the transaction's first query. Starting again after a refused
// request uses the same identifier, so rows kept from earlier requests still match.
void PgStore::begin_reading() {
  reader_->check(reader_->exec(fmt::format("{}; SET TRANSACTION SNAPSHOT '{}'", sql::kReadOnly, snapshot_)),
                 "starting the read-only transaction");
  reading_ = true;
}

// Failures inside the try block fill `refusal` and give nullptr instead of an exception. Kept rows
// are looked up first, so a repeated request needs no transaction.
std::unique_ptr<host::MndcResult> PgStore::query(std::string_view sql, host::SqlRefusal& refusal) noexcept {
  asked_currency();
  if (halted()) {
    refusal = {"Program stopped", ""};
    return nullptr;
  }
  try {
    // The read-only transaction sees one snapshot for the whole run, so the
    // same request always has the same rows: they are fetched once.
    if (auto rows = kept_.find(sql)) return std::make_unique<HeldRows>(std::move(rows));
    if (!reading_) begin_reading();
    // The empty parameter list selects the form of exec that takes a single statement.
    Result r = reader_->exec(sql, {});
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
      auto rows = records(r.get());
      if (auto filling = kept_.start(sql)) {
        bool fits = true;
        for (const host::MNDC& row : *rows) {
          // Stops at the first row that does not fit. The request is then not finished in kept_,
          // but the caller still gets all its rows.
          if (!(fits = filling->add(row))) break;
        }
        if (fits) filling->finish();
      }
      return std::make_unique<HeldRows>(std::move(rows));
    }
    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
    std::string message = PQresultErrorMessage(r.get());
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    refusal.error = message.empty() ? "the request returned no rows" : message;
    // An error raised by libpq itself, such as a lost connection, has no SQLSTATE, and "none" is
    // shown.
    refusal.fileerror = fmt::format("(PostgreSQL error {})", state != nullptr ? state : "none");
    // The failed request ended the read-only transaction.
    reader_->exec("ROLLBACK");
    // Makes the next request open a new transaction on the same snapshot.
    reading_ = false;
    return nullptr;
  } catch (const std::exception& e) {
    refusal.error = e.what();
    refusal.fileerror = "(PostgreSQL)";
    return nullptr;
  }
}

}  // namespace store::postgres
