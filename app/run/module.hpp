#pragma once
// The loadable module and its one export, found by its name and version.
#include <optional>
#include <string>

namespace app {

class Module {
 public:
  using Procedure = void (*)();

  // Loads the module at `path` and finds PGDTA in it; fails naming the path,
  // also when the module is built for another host library than the
  // program's.
  explicit Module(const std::string& path);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  void call() const { procedure_(); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  Procedure procedure_ = nullptr;
};

// Where the module is looked for, first match wins: `given` (--module), the
// environment variable PGDTA_MODULE, libpgdta.so beside the program, the
// module's install folder seen from the program's, and, for a program of the
// build tree, the module built there. With none found, the install folder's
// path, which the load failure then names.
std::string module_path(const std::optional<std::string>& given);

}  // namespace app
