#include "tables/copy.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

#include "base/exit_status.hpp"
#include "base/problem.hpp"
#include "store/database.hpp"
#include "store/layout.hpp"

namespace app {
namespace {

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

struct Rows {
  const store::Table* table = nullptr;
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
};

// Reads one table whole, noting each value a typed target could not hold.
Rows read_table(store::Database& from, const store::Table& table, bool typed_target, std::vector<Problem>& problems) {
  Rows out;
  out.table = &table;
  for (const store::Column& c : table.columns) out.columns.emplace_back(c.name);
  const bool mndc = std::string_view(table.name) == "MNDC";
  std::string order;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i].key) order += fmt::format("{}{}", order.empty() ? "" : ", ", table.columns[i].name);
  }
  if (mndc) order = from.entry_order();
  store::Stmt s = from.prepare(
      fmt::format("SELECT {} FROM {} ORDER BY {}", fmt::join(out.columns, ", "), table.name, order));
  while (s.step()) {
    std::vector<Value> row;
    row.reserve(table.columns.size());
    for (int c = 0; c < static_cast<int>(table.columns.size()); ++c) {
      const store::Column& column = table.columns[static_cast<std::size_t>(c)];
      const store::Type type = s.type(c);
      const auto problem = [&](const char* what) {
        std::string key;
        for (std::size_t k = 0; k < table.columns.size(); ++k) {
          if (table.columns[k].key) key += (key.empty() ? "" : ", ") + s.text(static_cast<int>(k));
        }
        if (key.empty()) key = fmt::format("row {}", out.rows.size() + 1);
        problems.push_back({table.name, key, column.name, stored_text(s, c, type), what});
      };
      Value v;
      switch (type) {
        case store::Type::null:
          break;
        case store::Type::integer:
          v = s.integer(c);
          break;
        case store::Type::real:
          v = s.real(c);
          break;
        case store::Type::text:
          v = s.text(c);
          break;
        case store::Type::blob:
          v = s.text(c);
          problem("is a blob; only texts and numbers are copied");
          break;
      }
      if (typed_target && type != store::Type::null) {
        if (column.kind == store::Kind::integer && type != store::Type::integer) {
          problem("is not a whole number, which this column holds on the server");
        } else if (column.kind == store::Kind::real && type != store::Type::integer && type != store::Type::real) {
          problem("is not a number, which this column holds on the server");
        }
      }
      if (std::holds_alternative<std::string>(v) && std::get<std::string>(v).find('\0') != std::string::npos) {
        problem("holds a NUL character");
      }
      row.push_back(std::move(v));
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

void write_table(store::Database& to, const Rows& rows) {
  // The target numbers MNDC's rows itself, in the order they come.
  const std::unique_ptr<store::RowWriter> w = to.writer(rows.table->name, rows.columns);
  for (const std::vector<Value>& row : rows.rows) {
    for (const Value& v : row) {
      if (const auto* i = std::get_if<std::int64_t>(&v)) {
        w->integer(*i);
      } else if (const auto* d = std::get_if<double>(&v)) {
        w->real(*d);
      } else if (const auto* t = std::get_if<std::string>(&v)) {
        w->text(*t);
      } else {
        w->null();
      }
    }
    w->end_row();
  }
  w->finish();
}

// Tables of the target that hold rows already, which a copy would mix with
// its own. Only tables there are counted: the target's layout may be older,
// or not made yet.
void note_rows_there(store::Database& target, std::vector<Problem>& problems) {
  for (const store::Table& t : store::layout()) {
    if (!target.table_exists(t.name)) continue;
    store::Stmt count = target.prepare(fmt::format("SELECT count(*) FROM {}", t.name));
    if (count.step() && count.integer(0) > 0) {
      problems.push_back({t.name, "", "", "",
                          fmt::format("{} rows are there already: copy into a database with no rows (a new file, or a "
                                      "schema of its own made with 'pgdta init --db URI --schema NAME')",
                                      count.integer(0))});
    }
  }
}

[[noreturn]] void refuse(const CopyReport& report, const std::vector<Problem>& problems) {
  throw Failure(Exit::bad_input, fmt::format("nothing was copied from {} to {} ({} problem{}):\n{}", report.from,
                                             report.to, problems.size(), problems.size() == 1 ? "" : "s",
                                             describe(problems)));
}

}  // namespace

CopyReport copy_database(const std::string& from, const std::string& to, int busy_ms) {
  store::OpenOptions source_options;
  source_options.busy_ms = busy_ms;
  const std::unique_ptr<store::Database> source = store::open(from, source_options);
  source->require_layout();

  // Everything is checked before the target is created or its layout brought
  // up to date: a refused copy leaves it as it was, or absent.
  store::OpenOptions target_options;
  target_options.busy_ms = busy_ms;
  std::unique_ptr<store::Database> target;
  if (store::is_server(to) || std::filesystem::exists(to)) target = store::open(to, target_options);

  CopyReport report{source->name(), target ? target->name() : to, 0, 0};
  std::vector<Problem> problems;
  if (target) note_rows_there(*target, problems);
  std::vector<Rows> tables;
  if (problems.empty()) {
    source->begin_read();
    try {
      for (const store::Table& t : store::layout()) {
        // MNDC is the module's: a database may do without it.
        if (std::string_view(t.name) == "MNDC" && !source->table_exists("MNDC")) continue;
        tables.push_back(read_table(*source, t, store::is_server(to), problems));
      }
    } catch (...) {
      source->rollback();
      throw;
    }
    source->rollback();
  }
  if (!problems.empty()) refuse(report, problems);

  if (!target) {
    target_options.mode = store::Database::Mode::create;
    target = store::open(to, target_options);
    report.to = target->name();
  }
  target->create_layout();
  store::Transaction tx(*target);
  // Another program may have written the target meanwhile.
  note_rows_there(*target, problems);
  if (!problems.empty()) refuse(report, problems);
  for (const Rows& rows : tables) {
    write_table(*target, rows);
    ++report.tables;
    report.rows += static_cast<std::int64_t>(rows.rows.size());
  }
  target->continue_numbering();
  tx.commit();
  return report;
}

}  // namespace app
