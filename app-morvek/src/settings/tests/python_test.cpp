/*
 * Checks the order in which resolve_python picks an interpreter: the python_path setting, a .venv
 * above the working folder, a .venv beside the program or above it, the PYTHON variable, then
 * python and python3 on PATH, and last the bare name python3. The folders are built once, and a
 * table then varies one source at a time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/settings/settings.hpp"
#include "testing/env.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_text;
namespace fs = std::filesystem;

// The PATH search wants an execute bit, which write_text alone does not give.
void make_executable(const fs::path& p) {
  write_text(p, "#!/bin/sh\n");
  ::chmod(p.c_str(), 0755);
}

TEST(ResolvePython, FirstRuleThatYieldsWins) {
  TempDir tmp;
  fs::path work = tmp / "a/b/c";
  fs::path program = tmp / "app/bin";
  fs::create_directories(work);
  fs::create_directories(program);
  fs::path both = tmp / "path-both", only3 = tmp / "path-only3", empty = tmp / "path-empty";
  make_executable(both / "python");
  make_executable(both / "python3");
  make_executable(only3 / "python3");
  // Has the right name but no execute bit, so the search must pass over it.
  write_text(empty / "python", "not executable");
  fs::create_directories(empty);

  struct Row {
    const char* name;
    std::optional<std::string> python_path;
    std::optional<fs::path> venv_under;  // folder that gets .venv/bin/python
    std::optional<std::string> python_env;
    fs::path path_dir;
    std::string expected;
  };
  // Most rows also offer a later source, so a wrong order shows up: the first has a .venv, PYTHON
  // and PATH ready and must still answer /opt/py.
  const Row rows[] = {
      {"python_path wins", "/opt/py", work, "/env/py", both, "/opt/py"},
      {"empty python_path is unset", "", tmp / "a", std::nullopt, both, (tmp / "a/.venv/bin/python").string()},
      {"venv in an ancestor of the working folder", std::nullopt, tmp.path(), "/env/py", both,
       (tmp / ".venv/bin/python").string()},
      {"venv beside the program", std::nullopt, tmp / "app", "/env/py", both, (tmp / "app/.venv/bin/python").string()},
      {"PYTHON even when empty", std::nullopt, std::nullopt, "", both, ""},
      {"python on PATH", std::nullopt, std::nullopt, std::nullopt, both, (both / "python").string()},
      {"python3 when python is absent", std::nullopt, std::nullopt, std::nullopt, only3, (only3 / "python3").string()},
      {"plain python3 at the end", std::nullopt, std::nullopt, std::nullopt, empty, "python3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A .venv left by an earlier row would win over PYTHON and PATH in the later ones.
    fs::remove_all(tmp / ".venv");
    fs::remove_all(tmp / "a/.venv");
    fs::remove_all(work / ".venv");
    fs::remove_all(tmp / "app/.venv");
    // An empty file without an execute bit is enough here, unlike on PATH.
    if (row.venv_under) write_text(*row.venv_under / ".venv/bin/python", "");
    ScopedEnv env{{"PYTHON", row.python_env}, {"PATH", row.path_dir.string()}};
    app::Settings s;
    s.python_path = row.python_path;
    EXPECT_EQ(app::resolve_python(s, app::SearchDirs{work, program}), row.expected);
  }
}

}  // namespace
