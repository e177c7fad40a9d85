// An install into a fresh prefix: the three commands work from anywhere,
// the plot finds its gnuplot programs installed beside it, the manual pages
// render without a warning, and the JSON Schemas are where the README says.
#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

TEST(install, gives_working_commands_and_clean_manual_pages) {
  Sandbox box("install");
  const fs::path prefix = box.root() / "prefix";
  const Outcome install = box.run(
      CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(0, install.status) << install.out << install.err;
  const fs::path bin = prefix / "bin";

  const Outcome version = box.run((bin / "regression").c_str(), {"--version"});
  EXPECT_EQ("regression " REGRESSION_VERSION "\n", version.out);

  // From the sandbox's working directory, far from the build tree, and with
  // a PATH that holds none of the project's commands.
  const Outcome run = box.run((bin / "regression").c_str(), {"33"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(10, box.file_count());
  const Outcome dump =
      box.run((bin / "vecdump").c_str(), {"--count", "../points_X.vec"});
  EXPECT_EQ("33\n", dump.out) << dump.err;
  const Outcome plot =
      box.run("/bin/sh", {"-c", "PATH=/usr/bin:/bin exec \"$0\" ..",
                          (bin / "regression-plot").string()});
  EXPECT_EQ(0, plot.status) << plot.err;
  EXPECT_EQ((box.root() / "regression.png").string() + "\n", plot.out);
  EXPECT_TRUE(box.has("regression.png"));
  for (const char *program : {"nuage.gp", "etude.gp", "courbe.gp"}) {
    EXPECT_TRUE(fs::exists(prefix / "share" / "regression" / program))
        << program;
  }

  for (const char *page : {"regression.1", "vecdump.1", "regression-plot.1"}) {
    const fs::path path = prefix / "share" / "man" / "man1" / page;
    ASSERT_TRUE(fs::exists(path)) << path;
    const Outcome lint =
        box.run("/bin/sh", {"-c", "groff -man -ww -z \"$0\"", path.string()});
    EXPECT_EQ(0, lint.status) << page;
    EXPECT_EQ("", lint.out + lint.err) << page;
    EXPECT_NE(std::string::npos,
              slurp(path).find("\"regression " REGRESSION_VERSION "\""))
        << page;
  }

  for (const char *name :
       {"regression.schema.json", "regression-summary.schema.json",
        "regression-summary-ranges.schema.json"}) {
    const fs::path schema = prefix / "share" / "regression" / name;
    ASSERT_TRUE(fs::exists(schema)) << schema;
    EXPECT_EQ(slurp(fs::path(SCHEMA_DIR) / name), slurp(schema));
  }

  // The recipes of a study in pieces, as they are in examples/, ready to
  // run.
  for (const char *name : {"study-parallel.sh", "study-slurm.sh"}) {
    const fs::path recipe = prefix / "share" / "regression" / "examples" / name;
    ASSERT_TRUE(fs::exists(recipe)) << recipe;
    EXPECT_EQ(slurp(fs::path(EXAMPLES_DIR) / name), slurp(recipe));
    EXPECT_EQ(access(recipe.c_str(), X_OK), 0) << recipe;
  }
}

}  // namespace
