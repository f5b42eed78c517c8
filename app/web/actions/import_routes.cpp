/*
 * Serves the CSV import as a page and as an API call. Both POST handlers go through one helper
 * that takes the table name, the uploaded text and the replace flag out of the request and hands
 * them to import_action. They differ just in how they show the Done it returns: as a notice box
 * above a fresh form, or as JSON with the notes in an array.
 */
#include "web/actions/import_routes.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/exit_status.hpp"
#include "tables/table_info.hpp"
#include "web/actions/period_actions.hpp"
#include "web/html/frame.hpp"

namespace app::web {
namespace {

using Method = Router::Method;

std::string import_form(const Exchange& ex) {
  std::string options;
  for (const char* table : kInputTables) options += fmt::format(R"(<option value="{0}">{0}</option>)", table);
  return fmt::format(
      R"(<form method="post" action="/import" enctype="multipart/form-data">{})"
      R"(<label>Table <select name="table">{}</select></label>)"
      R"(<label>CSV file <input type="file" name="file" accept=".csv,text/csv" required></label>)"
      R"(<label><input type="checkbox" name="replace" value="1"> replace the rows whose key is there already</label>)"
      R"(<button type="submit">Import</button></form>)",
      csrf_field(ex.session.csrf), options);
}

struct Upload {
  std::string text;
  std::string name;
};

// A form upload wins over a raw body. The Content-Type is compared by prefix, so "text/csv;
// charset=utf-8" passes too. The name returned is the one the import's message shows, hence the
// fixed words when the upload has no file name.
Upload upload_of(const Exchange& ex) {
  if (ex.request.has_file("file")) {
    const auto& file = ex.request.get_file_value("file");
    return {file.content, file.filename.empty() ? "the uploaded file" : file.filename};
  }
  if (ex.request.get_header_value("Content-Type").rfind("text/csv", 0) == 0) return {ex.request.body, "the request body"};
  throw Failure(Exit::usage, "the request carries no CSV file: upload it as the form field 'file', or send it as "
                             "the body with Content-Type text/csv");
}

Done import_of(const Exchange& ex) {
  const std::string table = ex.required("table");
  const Upload upload = upload_of(ex);
  // An unticked checkbox sends no field at all. Empty and "0" mean no, any other text means yes.
  const std::string replace = ex.param("replace");
  return import_action(ex.site, table, upload.text, upload.name, !replace.empty() && replace != "0");
}

}  // namespace

void add_import_routes(Router& router) {
  router.page(Method::get, "/import", Right::write, [](Exchange& ex) { ex.page("Import", import_form(ex)); });
  router.page(Method::post, "/import", Right::write, [](Exchange& ex) {
    const Done done = import_of(ex);
    std::string text = done.message;
    for (const std::string& note : done.notes) text += "\nnote: " + note;
    ex.page("Import", notice_box(text) + import_form(ex));
  });
  router.api(Method::post, "/api/import", Right::write, [](Exchange& ex) {
    const Done done = import_of(ex);
    ex.json(nlohmann::json{{"done", done.message}, {"notes", done.notes}}.dump());
  });
}

}  // namespace app::web
