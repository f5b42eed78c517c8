/*
 * Registers each read page twice, as HTML and as JSON from the same read_page call, and each
 * report as a download. Every request opens its own database connection and closes it when the
 * handler ends.
 */
#include "web/server/read_routes.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>

#include "web/pages/downloads.hpp"
#include "web/pages/read_pages.hpp"

namespace app::web {
namespace {

// A name sent twice keeps its last value: ?a=1&a=2 gives a = 2.
PageParameters parameters_of(const httplib::Request& request) {
  PageParameters out;
  for (const auto& [name, value] : request.params) out[name] = value;
  return out;
}

}  // namespace

void add_read_routes(Router& router) {
  for (const char* path : kReadPages) {
    // Captured by value, as the handlers run long after this loop has ended.
    const std::string page_path = path;
    router.page(Router::Method::get, page_path, Right::read, [page_path](Exchange& ex) {
      const auto db = ex.site.open();
      const std::optional<PageContent> content =
          read_page(*db, ex.site.module(), page_path, parameters_of(ex.request));
      // The content is used without a check, so every path in kReadPages must be one that
      // read_page answers.
      ex.page(content->title, content->html);
    });
    router.api(Router::Method::get, "/api" + page_path, Right::read, [page_path](Exchange& ex) {
      const auto db = ex.site.open();
      const std::optional<PageContent> content =
          read_page(*db, ex.site.module(), page_path, parameters_of(ex.request));
      // Bytes that are not valid UTF-8 are replaced; by default dump() would throw on them.
      ex.json(content->data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    });
  }
  for (const char* report : kDownloadReports) {
    const std::string path = fmt::format("/download/{}", report);
    router.page(Router::Method::get, path, Right::read, [path](Exchange& ex) {
      const auto db = ex.site.open();
      const std::optional<Download> file = read_download(*db, ex.site.module(), path, parameters_of(ex.request));
      ex.response.set_header("Content-Disposition", fmt::format("attachment; filename=\"{}\"", file->file_name));
      ex.response.set_content(file->body, file->content_type);
    });
  }
}

}  // namespace app::web
