/*
 * Picks the page function or the download for a path, leaving the parameters to the function
 * called.
 */
#include "web/pages/read_pages.hpp"

#include "web/pages/downloads.hpp"
#include "web/pages/loan_page.hpp"
#include "web/pages/loans_page.hpp"
#include "web/pages/postings_page.hpp"
#include "web/pages/run_page.hpp"

namespace app::web {

// Paths match exactly, so "/loans/" gives none; a page's Failure passes through to the caller.
std::optional<PageContent> read_page(store::Database& db, const Module& module, std::string_view path,
                                     const PageParameters& parameters) {
  if (path == "/loans") return loans_page(db, parameters);
  if (path == "/loan") return loan_page(db, module, parameters);
  if (path == "/run") return run_page(db, parameters);
  if (path == "/postings") return postings_page(db, parameters);
  return std::nullopt;
}

std::optional<Download> read_download(store::Database& db, const Module& module, std::string_view path,
                                      const PageParameters& parameters) {
  constexpr std::string_view kPrefix = "/download/";
  if (!path.starts_with(kPrefix)) return std::nullopt;
  // What follows the prefix goes on unchecked as the report's name: "/download/run" asks for
  // "run".
  return download(db, module, path.substr(kPrefix.size()), parameters);
}

}  // namespace app::web
