#pragma once
// What a read page gives the server: the page's title, the fragment of HTML
// that goes inside the page's frame, and the same data as JSON for /api/.
//
// The server turns an HTTP request into a page function's parameters (the
// decoded query string, PageParameters), calls the function with the
// database, and then either puts `html` inside its frame under `title`
// (GET /...), or answers `data` as JSON (GET /api/...). No page function
// knows of HTTP: they take the database and the parameters and return one
// of these. Every datum in `html` is escaped already; `title` is plain text
// that the frame escapes and shows as the page's heading, which `html`
// therefore leaves out. A download (a report as CSV or JSON) is a
// Download, answered as it is with its content type and file name.
//
// The texts in `data` are the database's as they are, which may hold bytes
// that are not UTF-8: dump it with nlohmann::json::error_handler_t::replace.
// The pages and downloads by path are in read_pages.hpp.
//
// A page function reads in its own read transaction (base/read_transaction),
// so one page never shows two states of the database. It throws
// app::Failure (base/exit_status.hpp) as the commands fail: Exit::bad_input
// for a parameter that is wrong or names what is not there (a loan, a run),
// with the command's message; the server answers that as it answers the
// same status of an action.
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace app::web {

// The query string, decoded: each parameter's name and its (last) value.
using PageParameters = std::map<std::string, std::string>;

struct PageContent {
  std::string title;    // plain text
  std::string html;     // body fragment, every datum escaped
  nlohmann::json data;  // what the fragment shows, for the API
};

struct Download {
  std::string file_name;     // for Content-Disposition, e.g. "statement-P-101.csv"
  std::string content_type;  // "text/csv; charset=utf-8" or "application/json"
  std::string body;          // byte for byte what the command prints
};

}  // namespace app::web
