/*
 * Turns a list of exported files into JSON text and reads such text back, checking it on the way.
 * The reader gathers problems rather than stopping at the first: only text that is no manifest, or
 * one without a list of files, ends it early. Each entry is matched to a table of the store's
 * layout, and the layout then shows which tables are left out and gives the order of the result.
 * The caller must look at the problems, since a manifest is returned even when some were noted.
 */
#include "tables/manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "store/layout.hpp"

namespace app {
namespace {

using Json = nlohmann::ordered_json;

// Written by manifest_json and compared by read_manifest, so a changed text makes earlier
// manifests unreadable.
constexpr const char* kFormat = "pgdta whole payroll";

bool plain_name(const std::string& name) {
  // The length 3 keeps the NUL in the set, where a plain C string would end before it.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) ==
                                                            std::string::npos;
}

bool hex_digest(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::string manifest_json(const Manifest& manifest) {
  Json files = Json::array();
  for (const ManifestFile& f : manifest.files) {
    files.push_back({{"table", f.table}, {"file", f.file}, {"rows", f.rows}, {"sha256", f.sha256}});
  }
  // Ordered JSON keeps the keys as they are given here, so equal manifests give equal text.
  const Json j = {{"format", kFormat}, {"layout_version", manifest.layout_version}, {"files", files}};
  return j.dump(2) + "\n";
}

Manifest read_manifest(std::string_view text, const std::string& source, std::vector<Problem>& problems) {
  Manifest out;
  const auto problem = [&](std::string what) { problems.push_back({source, "", "", "", std::move(what)}); };
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // turns into a problem.
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("format") || j["format"] != kFormat) {
    problem("is not the manifest of 'pgdta export --all'");
    return out;
  }
  if (!j.contains("layout_version") || !j["layout_version"].is_number_integer()) {
    problem("gives no layout version");
  } else {
    const Json& version = j["layout_version"];
    // On another version the number in the result stays 0, and the list of files is still checked.
    if (version != store::kLayoutVersion) {
      problem(fmt::format("the files are of layout version {}; this program reads those of layout version {}: "
                          "import them with the program that exported them",
                          version.dump(), store::kLayoutVersion));
    } else {
      out.layout_version = store::kLayoutVersion;
    }
  }
  if (!j.contains("files") || !j["files"].is_array()) {
    problem("lists no files");
    return out;
  }
  std::set<std::string> tables;
  std::set<std::string> names;
  std::size_t index = 0;
  for (const Json& f : j["files"]) {
    ++index;
    const auto text_of = [&](const char* key) {
      // A missing key, or a value that is not a string, becomes empty text, which the checks below
      // report.
      return f.is_object() && f.contains(key) && f[key].is_string() ? f[key].get<std::string>() : std::string();
    };
    // The count starts at -1, so one that is missing or not an integer fails the same test as a
    // negative one; 0 rows is accepted.
    ManifestFile file{text_of("table"), text_of("file"), -1, text_of("sha256")};
    if (f.is_object() && f.contains("rows") && f["rows"].is_number_integer()) file.rows = f["rows"].get<std::int64_t>();
    const std::string which = file.table.empty() ? fmt::format("file {} of the list", index) : file.table;
    const store::Table* table = store::find_table(file.table);
    if (table == nullptr) {
      problem(fmt::format("{}: there is no table '{}'", which, file.table));
      continue;
    }
    // From here on the name is the layout's own, which the search for missing tables and the sort
    // compare exactly.
    file.table = table->name;
    if (!tables.insert(file.table).second) problem(fmt::format("{}: listed twice", file.table));
    if (!plain_name(file.file)) {
      problem(fmt::format("{}: the file '{}' is not a name inside the folder", file.table, file.file));
    } else if (!names.insert(file.file).second) {
      problem(fmt::format("{}: the file '{}' is listed for another table too", file.table, file.file));
    }
    if (file.rows < 0) problem(fmt::format("{}: gives no count of rows", file.table));
    if (!hex_digest(file.sha256)) problem(fmt::format("{}: gives no SHA-256 checksum (64 hexadecimal digits)", file.table));
    // An entry of a known table is kept even with problems noted, so the list may hold a table
    // twice.
    out.files.push_back(std::move(file));
  }
  for (const store::Table& t : store::layout()) {
    // MNDC is the module's: a database may do without it.
    if (!tables.contains(t.name) && std::string_view(t.name) != "MNDC") {
      problem(fmt::format("lists no file of {}", t.name));
    }
  }
  // The tables load in the layout's order, whatever the list's.
  std::sort(out.files.begin(), out.files.end(), [](const ManifestFile& a, const ManifestFile& b) {
    const auto at = [](const std::string& name) {
      const auto& l = store::layout();
      return std::find_if(l.begin(), l.end(), [&](const store::Table& t) { return name == t.name; }) - l.begin();
    };
    // Each name was taken from the layout above, so the search finds it and its position can serve
    // as the sort key.
    return at(a.table) < at(b.table);
  });
  return out;
}

}  // namespace app
