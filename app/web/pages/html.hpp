#pragma once
// Pieces of the pages' HTML. Every datum goes through text() (or a helper
// that calls it): nothing from the database or the query reaches the page
// unescaped.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/pages/page_content.hpp"

namespace app::web {

// A datum as HTML text or a quoted attribute's value.
std::string text(std::string_view datum);

// An amount of minor units at `decimals` places: "1234.50".
std::string money(std::int64_t minor, int decimals);
// The same of a real that holds a booked amount.
std::string money_of(double booked, int decimals);

// A link: path and query, each value percent-encoded, escaped for the
// attribute; parameters with an empty value are left out.
std::string href(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query = {});
std::string link(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query,
                 std::string_view label);

// A table: its heading, then rows of cells that are HTML already. A cell
// whose column is numeric is right-aligned.
class Table {
 public:
  Table(std::string_view css_class, std::initializer_list<std::string_view> heading,
        std::vector<bool> numeric = {});
  void row(std::vector<std::string> cells);
  // A row of totals, in a table foot.
  void foot(std::vector<std::string> cells);
  [[nodiscard]] std::string html() const;
  [[nodiscard]] std::size_t rows() const { return rows_; }

 private:
  std::string cells(const std::vector<std::string>& cells, const char* tag) const;
  std::string css_class_;
  std::vector<std::string> heading_;
  std::vector<bool> numeric_;
  std::string body_;
  std::string foot_;
  std::size_t rows_ = 0;
};

// The download links of a report: one per format, each with the report's
// parameters.
std::string downloads(std::string_view report, const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace app::web
