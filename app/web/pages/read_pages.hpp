#pragma once
// The read pages by their paths, for the server: GET PATH shows `html` in the
// frame, GET /api/... (the same path after /api) answers `data`, and GET
// /download/REPORT answers the file.
//
//   /loans     loans_page     q, employee, payroll, state, page, per
//   /loan      loan_page      loan, periods, payoff
//   /run       run_page       run, loan, page, per
//   /postings  postings_page  period
//   /download/REPORT          see downloads.hpp
#include <optional>
#include <string_view>

#include "run/module.hpp"
#include "store/database.hpp"
#include "web/pages/page_content.hpp"

namespace app::web {

// The paths of the read pages.
inline constexpr const char* kReadPages[] = {"/loans", "/loan", "/run", "/postings"};

// None for a path that is no read page.
std::optional<PageContent> read_page(store::Database& db, const Module& module, std::string_view path,
                                     const PageParameters& parameters);

// `path` is /download/REPORT; none for another.
std::optional<Download> read_download(store::Database& db, const Module& module, std::string_view path,
                                      const PageParameters& parameters);

}  // namespace app::web
