// Which module the pgdta program loads: the one at its install folder seen
// from wherever the program lies, never the build tree's from elsewhere, and
// never a module built for another interface of the host library.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

struct Outcome {
  int status = -1;  // -1: the program did not exit normally
  std::string err;
};

std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class ModuleLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PGDTA_MODULE");
    std::string tmpl = (fs::temp_directory_path() / "pgdta-modules-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `program demo` on a database in the test's folder.
  Outcome demo(const fs::path& program, const std::vector<std::string>& more = {}) {
    std::string command = quoted(program.string()) + " demo --db " + quoted(db().string());
    for (const std::string& a : more) command += " " + quoted(a);
    const fs::path err = dir_ / "stderr";
    command += " >/dev/null 2>" + quoted(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    o.err = s.str();
    return o;
  }
  [[nodiscard]] fs::path db() const { return dir_ / "demo.db"; }
  // The program copied into an installed layout below the test's folder.
  fs::path copied_program() {
    const fs::path bin = dir_ / "prefix" / "bin";
    fs::create_directories(bin);
    fs::copy_file(PGDTA_PROGRAM, bin / "pgdta");
    return bin / "pgdta";
  }
  fs::path installed_module() { return (dir_ / "prefix" / "bin" / PGDTA_INSTALLED_MODULE).lexically_normal(); }

  fs::path dir_;
};

TEST_F(ModuleLoading, ProgramOutsideTheBuildTreeLoadsTheModuleOfItsInstallFolder) {
  const fs::path program = copied_program();

  const Outcome none = demo(program);
  EXPECT_EQ(none.status, 1) << none.err;
  EXPECT_NE(none.err.find(installed_module().string()), std::string::npos) << none.err;
  EXPECT_EQ(none.err.find(PGDTA_MODULE_FILE), std::string::npos) << "fell back to the build tree: " << none.err;

  fs::create_directories(installed_module().parent_path());
  fs::copy_file(PGDTA_MODULE_FILE, installed_module());
  const Outcome found = demo(program);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(fs::exists(db()));
}

// A module of the next interface: present beside its own host library, or
// alone. Either way the program refuses it, naming the module and the host
// library, and the demo's database is not made.
TEST_F(ModuleLoading, ModuleOfAnotherHostLibraryIsRefused) {
  const fs::path alone = dir_ / "alone" / "libpgdta.so";
  fs::create_directories(alone.parent_path());
  fs::copy_file(PGDTA_NEXT_MODULE_FILE, alone);
  struct Case {
    fs::path module;
    std::vector<std::string> named;
  };
  const std::vector<Case> cases{
      {PGDTA_NEXT_MODULE_FILE, {PGDTA_NEXT_MODULE_FILE, PGDTA_NEXT_HOST_SONAME, PGDTA_HOST_SONAME}},
      {alone, {alone.string(), PGDTA_NEXT_HOST_SONAME, PGDTA_HOST_SONAME}},
  };
  for (const Case& c : cases) {
    const Outcome o = demo(PGDTA_PROGRAM, {"--module", c.module.string()});
    EXPECT_EQ(o.status, 1) << c.module << "\n" << o.err;
    for (const std::string& name : c.named) EXPECT_NE(o.err.find(name), std::string::npos) << name << "\n" << o.err;
    EXPECT_FALSE(fs::exists(db())) << c.module;
  }
  const Outcome own = demo(PGDTA_PROGRAM, {"--module", PGDTA_MODULE_FILE});
  EXPECT_EQ(own.status, 0) << own.err;
}

}  // namespace
