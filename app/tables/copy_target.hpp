#pragma once
// The target of a copy: a database with no rows, made when absent, that
// takes every table of a payroll in one transaction. Nothing is made or
// brought up to date before the rows are known to go in.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/problem.hpp"
#include "store/database.hpp"
#include "tables/table_rows.hpp"

namespace app {

class CopyTarget {
 public:
  // Opens the database at `to` when it is there; throws store::Error. The
  // command's `verb` (copy, import) is in its messages.
  CopyTarget(std::string to, int busy_ms, std::string verb = "copy");

  // The database as messages name it.
  [[nodiscard]] const std::string& name() const { return name_; }
  // A server, whose columns are typed.
  [[nodiscard]] bool typed() const { return store::is_server(to_); }

  // Notes in `problems` each table of the target that holds rows already,
  // which the copy would mix with its own.
  void note_rows_there(std::vector<Problem>& problems);

  // What a write is given: it hands each batch of rows to the function it
  // gets, a table's batches one after the other. It may throw to write
  // nothing.
  using Batches = std::function<void(const std::function<void(const TableRows&)>&)>;

  // Makes the target when absent, brings its layout up to date, and writes
  // the rows of `batches` in one transaction, numbering new runs after
  // theirs; returns the rows written. When another program wrote rows
  // meanwhile they are noted in `problems`, and nothing is written.
  std::int64_t write(const Batches& batches, std::vector<Problem>& problems);
  std::int64_t write(const std::vector<TableRows>& tables, std::vector<Problem>& problems);
  // The same for a target that is an SQLite file, with `tables` of the
  // SQLite file `source` (checked, and kept from changing until this
  // returns, by the caller): the file is attached to the target's
  // connection and each table moved by one INSERT ... SELECT, its rows in
  // the order the source keeps them.
  std::int64_t write_from_file(const std::string& source, const std::vector<const store::Table*>& tables,
                               std::vector<Problem>& problems);

 private:
  // Makes the target when absent and brings its layout up to date.
  void make();

  std::string to_;
  int busy_ms_;
  std::string verb_;
  std::unique_ptr<store::Database> db_;
  std::string name_;
};

}  // namespace app
