#include "copy_writer.hpp"

#include <fmt/format.h>

#include <cmath>

namespace store::postgres {
namespace {

// Big enough that the round trips do not count, small enough to stay in cache.
constexpr std::size_t kPiece = std::size_t{1} << 22;

}  // namespace

CopyWriter::CopyWriter(Connection& conn, std::string_view table, const std::vector<std::string>& columns)
    : conn_(conn), copy_(fmt::format("COPY {} ({}) FROM STDIN", table, fmt::join(columns, ", "))) {}

void CopyWriter::separate() {
  if (!first_) rows_ += '\t';
  first_ = false;
}

RowWriter& CopyWriter::text(std::string_view value) {
  separate();
  for (char c : value) {
    switch (c) {
      case '\\':
        rows_ += "\\\\";
        break;
      case '\t':
        rows_ += "\\t";
        break;
      case '\n':
        rows_ += "\\n";
        break;
      case '\r':
        rows_ += "\\r";
        break;
      default:
        rows_ += c;
    }
  }
  return *this;
}

RowWriter& CopyWriter::real(double value) {
  separate();
  if (std::isnan(value)) {
    rows_ += "NaN";
  } else if (std::isinf(value)) {
    rows_ += value > 0 ? "Infinity" : "-Infinity";
  } else {
    fmt::format_to(std::back_inserter(rows_), "{}", value);
  }
  return *this;
}

RowWriter& CopyWriter::integer(std::int64_t value) {
  separate();
  fmt::format_to(std::back_inserter(rows_), "{}", value);
  return *this;
}

RowWriter& CopyWriter::null() {
  separate();
  rows_ += "\\N";
  return *this;
}

void CopyWriter::end_row() {
  rows_ += '\n';
  first_ = true;
  if (rows_.size() >= kPiece) flush();
}

void CopyWriter::flush() {
  if (rows_.empty()) return;
  conn_.check(conn_.exec(copy_), "starting a COPY");
  PGconn* c = conn_.handle();
  if (PQputCopyData(c, rows_.data(), static_cast<int>(rows_.size())) != 1 || PQputCopyEnd(c, nullptr) != 1) {
    throw Error(Error::Kind::other, fmt::format("sending rows: {}", PQerrorMessage(c)));
  }
  rows_.clear();
  // The COPY's own result, then the end of the command.
  Result r(PQgetResult(c));
  while (Result more{PQgetResult(c)}) {
  }
  conn_.check(r, "writing rows");
}

}  // namespace store::postgres
