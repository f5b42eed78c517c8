#include "run/module.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

#include "base/exit_status.hpp"
#include "host/data_module.hpp"
#include "pgdta/version.hpp"

#ifndef PGDTA_INSTALLED_MODULE
#  define PGDTA_INSTALLED_MODULE "../lib/pgdta/libpgdta.so"
#endif
#ifndef PGDTA_BUILD_TREE
#  define PGDTA_BUILD_TREE ""
#endif
#ifndef PGDTA_BUILD_MODULE
#  define PGDTA_BUILD_MODULE ""
#endif

namespace app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHostLibrary = PGDTA_HOST_LIBRARY_FILE;

// The file a loaded address belongs to.
std::string file_of(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "an unknown file";
  return info.dli_fname;
}

// A module built for another interface of the host library links another
// soname of it. When that library is missing the loader's message names it;
// when it is present, both copies get loaded and the module would work on
// records and a store of its own, so that is refused here.
void require_our_host_library(void* handle, const std::string& path) {
  // host::globals(), which the module uses on every call; compared by the
  // object it returns, as a function's address may be the program's own stub.
  using GlobalsOf = host::Globals& (*)();
  auto* theirs = reinterpret_cast<GlobalsOf>(dlsym(handle, "_ZN4host7globalsEv"));
  host::Globals& ours = host::globals();
  if (theirs == nullptr) {
    throw Failure(Exit::failure, fmt::format("the module {} does not use the host library {}: it cannot see this "
                                             "program's records; use a module built with this program",
                                             path, kHostLibrary));
  }
  host::Globals& found = theirs();
  if (&found != &ours) {
    throw Failure(Exit::failure,
                  fmt::format("the module {} uses the host library {} and lacks {}, the host library of this "
                              "program ({}): it was built for another interface; use a module of version {}",
                              path, file_of(&found), kHostLibrary, file_of(&ours), PGDTA_VERSION_MAJOR));
  }
}

// Whether `file` lies below the folder `tree`.
bool lies_below(const fs::path& file, const fs::path& tree) {
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(tree, ec);
  if (ec || dir.empty()) return false;
  const auto [d, f] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
  return d == dir.end() || (std::next(d) == dir.end() && d->empty());
}

}  // namespace

Module::Module(const std::string& path) : path_(path) {
  // Kept loaded until the process ends: nothing of it is unloaded mid-run.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* error = dlerror();
    const std::string why = error != nullptr ? error : "unknown";
    const bool other_host = why.find("libpgdtahost") != std::string::npos &&
                            why.find(kHostLibrary) == std::string::npos;
    throw Failure(Exit::failure,
                  fmt::format("cannot load the module {}: {}{}", path, why,
                              other_host ? fmt::format(" (this program has {}: the module was built for another "
                                                       "interface of the host library; use a module of version {})",
                                                       kHostLibrary, PGDTA_VERSION_MAJOR)
                                         : ""));
  }
  require_our_host_library(handle, path);
  dlerror();
  void* symbol = dlvsym(handle, "PGDTA", "F");
  if (symbol == nullptr) {
    const char* why = dlerror();
    throw Failure(Exit::failure, fmt::format("the module {} does not export PGDTA@F{}{}", path,
                                             why != nullptr ? ": " : "", why != nullptr ? why : ""));
  }
  procedure_ = reinterpret_cast<Procedure>(symbol);
}

std::string module_path(const std::optional<std::string>& given) {
  if (given) return *given;
  if (const char* env = std::getenv("PGDTA_MODULE"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return PGDTA_MODULE_FILE_NAME;
  const fs::path beside = exe.parent_path() / PGDTA_MODULE_FILE_NAME;
  if (fs::exists(beside, ec)) return beside.string();
  const fs::path installed = (exe.parent_path() / PGDTA_INSTALLED_MODULE).lexically_normal();
  if (fs::exists(installed, ec)) return installed.string();
  // A build tree's module only for the programs of that build tree: an
  // installed program must not depend on a tree that may be gone.
  const std::string_view build_tree = PGDTA_BUILD_TREE;
  if (!build_tree.empty() && lies_below(exe, build_tree)) return PGDTA_BUILD_MODULE;
  return installed.string();
}

}  // namespace app
