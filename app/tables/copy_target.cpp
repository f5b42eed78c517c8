#include "tables/copy_target.hpp"

#include <fmt/format.h>

#include <filesystem>

#include "store/balance.hpp"

namespace app {
namespace {

std::unique_ptr<store::RowWriter> table_writer(store::Database& to, const store::Table& table) {
  std::vector<std::string> columns;
  for (const store::Column& c : table.columns) columns.emplace_back(c.name);
  // The target numbers MNDC's rows itself, in the order they come.
  return to.writer(table.name, columns);
}

void write_rows(store::RowWriter& w, const TableRows& rows) {
  for (const std::vector<Value>& row : rows.rows) {
    for (const Value& v : row) {
      if (const auto* i = std::get_if<std::int64_t>(&v)) {
        w.integer(*i);
      } else if (const auto* d = std::get_if<double>(&v)) {
        w.real(*d);
      } else if (const auto* t = std::get_if<std::string>(&v)) {
        w.text(*t);
      } else {
        w.null();
      }
    }
    w.end_row();
  }
}

store::OpenOptions options(int busy_ms, store::Database::Mode mode) {
  store::OpenOptions o;
  o.busy_ms = busy_ms;
  o.mode = mode;
  return o;
}

// The source file attached read-only to the target's connection as "src"
// while it lives (its write transaction takes no lock of the source's
// writers); neither can be done inside a transaction.
class Attached {
 public:
  Attached(store::Database& db, const std::string& file) : db_(db) { db_.attach_read_only(file, "src"); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  ~Attached() {
    try {
      db_.detach("src");
    } catch (const store::Error&) {
      // The connection closes with the command.
    }
  }

 private:
  store::Database& db_;
};

// The rows go in the order the source keeps them (its rowids, which it reads
// them in anyway): each table comes out as it was, MNDC's rows numbered anew
// in the order they were entered.
std::string insert_select(const store::Table& table) {
  std::vector<std::string> names;
  for (const store::Column& c : table.columns) names.emplace_back(c.name);
  return fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} FROM src.{0} ORDER BY rowid", table.name,
                     fmt::join(names, ", "));
}

}  // namespace

CopyTarget::CopyTarget(std::string to, int busy_ms, std::string verb)
    : to_(std::move(to)), busy_ms_(busy_ms), verb_(std::move(verb)), name_(to_) {
  if (store::is_server(to_) || std::filesystem::exists(to_)) {
    db_ = store::open(to_, options(busy_ms_, store::Database::Mode::existing));
    name_ = db_->name();
  }
}

// Only tables there are counted: the target's layout may be older, or not
// made yet.
void CopyTarget::note_rows_there(std::vector<Problem>& problems) {
  if (!db_) return;
  for (const store::Table& t : store::layout()) {
    if (!db_->table_exists(t.name)) continue;
    store::Stmt count = db_->prepare(fmt::format("SELECT count(*) FROM {}", t.name));
    if (count.step() && count.integer(0) > 0) {
      problems.push_back({t.name, "", "", "",
                          fmt::format("{} rows are there already: {} into a database with no rows (a new file, or a "
                                      "schema of its own made with 'pgdta init --db URI --schema NAME')",
                                      count.integer(0), verb_)});
    }
  }
}

std::int64_t CopyTarget::write(const std::vector<TableRows>& tables, std::vector<Problem>& problems) {
  return write(
      [&tables](const std::function<void(const TableRows&)>& put) {
        for (const TableRows& t : tables) put(t);
      },
      problems);
}

void CopyTarget::make() {
  if (!db_) {
    db_ = store::open(to_, options(busy_ms_, store::Database::Mode::create));
    name_ = db_->name();
  }
  db_->create_layout();
}

std::int64_t CopyTarget::write(const Batches& batches, std::vector<Problem>& problems) {
  make();
  store::Transaction tx(*db_);
  note_rows_there(problems);
  if (!problems.empty()) return 0;
  std::int64_t rows = 0;
  const store::Table* table = nullptr;
  std::unique_ptr<store::RowWriter> writer;
  batches([&](const TableRows& batch) {
    if (batch.table != table) {
      if (writer) writer->finish();
      table = batch.table;
      writer = table_writer(*db_, *table);
    }
    write_rows(*writer, batch);
    rows += static_cast<std::int64_t>(batch.rows.size());
  });
  if (writer) writer->finish();
  db_->continue_numbering();
  db_->exec(store::rebuild_closed_capital());
  tx.commit();
  return rows;
}

std::int64_t CopyTarget::write_from_file(const std::string& source, const std::vector<const store::Table*>& tables,
                                         std::vector<Problem>& problems) {
  make();
  const Attached attached(*db_, source);
  store::Transaction tx(*db_);
  note_rows_there(problems);
  if (!problems.empty()) return 0;
  std::int64_t rows = 0;
  for (const store::Table* t : tables) {
    store::stop_if_interrupted();
    rows += db_->prepare(insert_select(*t)).run();
  }
  db_->continue_numbering();
  db_->exec(store::rebuild_closed_capital());
  tx.commit();
  return rows;
}

}  // namespace app
