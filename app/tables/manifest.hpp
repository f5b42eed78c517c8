#pragma once
// The manifest of a whole export: the layout version its files are of, and
// each file's table, rows and SHA-256 checksum. It is written last, so a
// folder without one holds no finished export.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/problem.hpp"

namespace app {

inline constexpr const char* kManifestFile = "manifest.json";

struct ManifestFile {
  std::string table;
  std::string file;  // a name inside the export's folder
  std::int64_t rows = 0;
  std::string sha256;  // 64 lowercase hexadecimal digits
};

struct Manifest {
  int layout_version = 0;
  std::vector<ManifestFile> files;  // in the order the tables load
};

std::string manifest_json(const Manifest& manifest);

// The manifest that `text` (read from `source`, named in messages) holds.
// Each thing wrong with it is noted in `problems`: not JSON or not a
// manifest, a layout version other than this program's, a table it does not
// know or lists twice, a table other than MNDC left out, a file name that
// leaves the folder, a count or checksum that cannot be one.
Manifest read_manifest(std::string_view text, const std::string& source, std::vector<Problem>& problems);

}  // namespace app
