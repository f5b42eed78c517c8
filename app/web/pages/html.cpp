/*
 * Makes the pieces that pages are put together from: escaped text, amounts, links, tables and
 * download links. A link is percent-encoded first and escaped for HTML second, in href(). Table
 * gathers finished rows as HTML while they are added, and html() wraps them in the heading, body
 * and foot. Cells are taken as HTML already, so callers pass data through text(), link() or a
 * money helper first; headings and the CSS class are escaped by the table itself.
 */
#include "web/pages/html.hpp"

#include <fmt/format.h>

#include "base/escape.hpp"
#include "store/money.hpp"

namespace app::web {

std::string text(std::string_view datum) { return xml_escaped(datum); }

std::string money(std::int64_t minor, int decimals) { return store::Money::of_minor_units(minor, decimals).text(); }

std::string money_of(double booked, int decimals) { return store::Money::booked(booked, decimals).text(); }

namespace {

// Unreserved characters as they are, every other byte as %XX.
std::string percent_encoded(std::string_view value) {
  std::string out;
  for (const char c : value) {
    // Made unsigned first: a negative char would not format as two hex digits. The bytes of é in
    // UTF-8 become %C3%A9.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
        b == '.' || b == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", b);
    }
  }
  return out;
}

}  // namespace

// Only names and values are percent-encoded; the path is used as given. Path "/run" with run=7 and
// an empty loan gives "/run?run=7".
std::string href(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query) {
  std::string url(path);
  char separator = '?';
  for (const auto& [name, value] : query) {
    if (value.empty()) continue;
    url += separator;
    url += percent_encoded(name);
    url += '=';
    url += percent_encoded(value);
    // Set only after a parameter was written, so a skipped first one still leaves '?' for the
    // next.
    separator = '&';
  }
  return text(url);
}

std::string link(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query,
                 std::string_view label) {
  return fmt::format(R"(<a href="{}">{}</a>)", href(path, query), text(label));
}

Table::Table(std::string_view css_class, std::initializer_list<std::string_view> heading, std::vector<bool> numeric)
    : css_class_(css_class), heading_(heading.begin(), heading.end()), numeric_(std::move(numeric)) {
  // Brings the flags to one per heading: missing ones count as not numeric, surplus ones are
  // dropped.
  numeric_.resize(heading_.size(), false);
}

std::string Table::cells(const std::vector<std::string>& cells, const char* tag) const {
  std::string out = "<tr>";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The bound check covers a row with more cells than the heading has.
    const bool number = i < numeric_.size() && numeric_[i];
    out += fmt::format("<{0}{1}>{2}</{0}>", tag, number ? R"( class="number")" : "", cells[i]);
  }
  return out + "</tr>\n";
}

void Table::row(std::vector<std::string> row) {
  body_ += cells(row, "td");
  ++rows_;
}

// Adds to the foot, so several calls give several rows.
void Table::foot(std::vector<std::string> row) { foot_ += cells(row, "th"); }

std::string Table::html() const {
  std::vector<std::string> heading;
  heading.reserve(heading_.size());
  for (const std::string& h : heading_) heading.push_back(text(h));
  std::string out = fmt::format("<table class=\"{}\">\n<thead>{}</thead>\n<tbody>\n{}</tbody>\n", text(css_class_),
                                cells(heading, "th"), body_);
  if (!foot_.empty()) out += "<tfoot>" + foot_ + "</tfoot>\n";
  return out + "</table>\n";
}

std::string downloads(std::string_view report, const std::vector<std::pair<std::string, std::string>>& query) {
  std::string out = R"(<p class="downloads">Download: )";
  const char* separator = "";
  for (const char* format : {"csv", "json"}) {
    // A fresh copy for each format, so that each link carries one format parameter.
    auto with_format = query;
    with_format.emplace_back("format", format);
    out += separator;
    out += link(fmt::format("/download/{}", report), with_format, format == std::string_view("csv") ? "CSV" : "JSON");
    separator = " · ";
  }
  return out + "</p>\n";
}

}  // namespace app::web
