/*
 * Picks the shared library to use and loads it, leaving its entry point in procedure_. A Module
 * that is constructed has that pointer set; otherwise the constructor throws Failure with the
 * loader's reason.
 */
#include "module.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "exit_status.hpp"

#ifndef PGDTA_BUILD_MODULE
#  define PGDTA_BUILD_MODULE ""
#endif

namespace app {
namespace fs = std::filesystem;

Module::Module(const std::string& path) : path_(path) {
  // Kept loaded until the process ends: nothing of it is unloaded mid-run.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* why = dlerror();
    throw Failure(Exit::failure, fmt::format("cannot load the module {}: {}", path, why != nullptr ? why : "unknown"));
  }
  // Clears an older error, so that the dlerror below can only tell about the symbol lookup.
  dlerror();
  // Name and version must both match: a PGDTA exported under another version is refused.
  void* symbol = dlvsym(handle, "PGDTA", "F");
  if (symbol == nullptr) {
    const char* why = dlerror();
    throw Failure(Exit::failure, fmt::format("the module {} does not export PGDTA@F{}{}", path,
                                             why != nullptr ? ": " : "", why != nullptr ? why : ""));
  }
  procedure_ = reinterpret_cast<Procedure>(symbol);
}

std::string module_path(const std::optional<std::string>& given) {
  // A path given explicitly is not tested here, so a wrong one fails on loading instead of giving
  // way to another module.
  if (given) return *given;
  if (const char* env = std::getenv("PGDTA_MODULE"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const fs::path& candidate : {exe.parent_path() / "libpgdta.so",
                                      exe.parent_path() / ".." / "lib" / "pgdta" / "libpgdta.so"}) {
      if (fs::exists(candidate, ec)) return candidate.string();
    }
  }
  const std::string built = PGDTA_BUILD_MODULE;
  if (!built.empty()) return built;
  // Without a slash in the name, dlopen looks through the system's library search path.
  return "libpgdta.so";
}

}  // namespace app
