#pragma once
// The tables of a payroll database as both stores keep them: their columns,
// which are keys, which texts compare without trailing blanks, and the layout
// version.
#include <string_view>
#include <vector>

namespace store {

// The layout version of a database with the current tables. Databases of the
// first layout carry 0; version 2 had no RUN.CLOSED_AT and no
// RESULT.PREV_F_ULT_DSCTO.
inline constexpr int kLayoutVersion = 3;

enum class Kind { integer, real, text };

struct Column {
  const char* name;
  Kind kind;
  bool key;    // part of the primary key
  bool rtrim;  // compares without trailing blanks
};

struct Table {
  const char* name;
  std::vector<Column> columns;
};

// The tables the program reads and writes, MNDC (the module's) last; in an
// order that rows can be copied in.
const std::vector<Table>& layout();
const Table* find_table(std::string_view name);

}  // namespace store
