// The Debian package that cpack makes from the build tree, read back without
// installing it: its control fields, its list of files against a plain
// install's, the unpacked commands against the built ones and lintian's
// verdict; then the bash completions it carries, loaded as bash-completion
// loads them and asked what they offer for typed prefixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

// A command found on PATH, as a user would type it: status 127 if missing.
Outcome tool(const Sandbox &box, const std::string &name,
             const std::vector<std::string> &words) {
  std::vector<std::string> argv = {"-c", "exec \"$0\" \"$@\"", name};
  argv.insert(argv.end(), words.begin(), words.end());
  return box.run("/bin/sh", argv);
}

std::string without_newline(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The package, made once for the whole file, unpacked, and a plain install
// of the same build tree beside it, into the ~/.local of a home of its own.
// `failure` says which step failed.
struct Package {
  Sandbox box{"package"};
  std::string arch;
  fs::path deb;
  fs::path root;  // the package unpacked, as / would hold it
  fs::path home;
  fs::path plain;  // the prefix of `cmake --install`: home/.local
  std::string failure;

  Package() {
    const Outcome arch_run = tool(box, "dpkg", {"--print-architecture"});
    arch = without_newline(arch_run.out);
    deb = box.root() / "out" /
          ("regression_" REGRESSION_VERSION "_" + arch + ".deb");
    root = box.root() / "unpacked";
    home = box.root() / "home";
    plain = home / ".local";
    const fs::path config = fs::path(BUILD_DIR) / "CPackConfig.cmake";
    const Outcome made =
        box.run(CPACK_COMMAND, {"--config", config.string(), "-G", "DEB", "-B",
                                (box.root() / "out").string()});
    if (made.status != 0 || !fs::exists(deb)) {
      failure = "cpack did not make " + deb.string() + ": " + made.out +
                made.err + arch_run.err;
      return;
    }
    const Outcome unpacked =
        tool(box, "dpkg-deb", {"-x", deb.string(), root.string()});
    const Outcome installed = box.run(
        CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", plain.string()});
    if (unpacked.status != 0 || installed.status != 0) {
      failure = unpacked.err + installed.out + installed.err;
    }
  }
};

const Package &package() {
  static const Package made;
  return made;
}

// The control fields that `dpkg-deb --info` prints, by name.
std::map<std::string, std::string> control_fields(const std::string &info) {
  std::map<std::string, std::string> fields;
  static const std::regex field(R"(^ ([A-Za-z-]+): (.*)$)");
  std::smatch m;
  for (const std::string &line : lines_of(info)) {
    if (std::regex_match(line, m, field)) fields[m[1]] = m[2];
  }
  return fields;
}

bool is_elf(const std::string &bytes) { return bytes.starts_with("\177ELF"); }

TEST(package, is_named_and_described_for_debian) {
  const Package &p = package();
  ASSERT_EQ("", p.failure);
  const Outcome info = tool(p.box, "dpkg-deb", {"--info", p.deb.string()});
  ASSERT_EQ(0, info.status) << info.err;
  const auto fields = control_fields(info.out);
  EXPECT_EQ("regression", fields.at("Package"));
  EXPECT_EQ(REGRESSION_VERSION, fields.at("Version"));
  EXPECT_EQ(p.arch, fields.at("Architecture"));
  EXPECT_EQ("gnuplot-nox | gnuplot", fields.at("Recommends"));
  // The recipes of a study in pieces run on these, which the programs
  // themselves never need.
  ASSERT_TRUE(fields.contains("Suggests"));
  EXPECT_EQ("parallel, slurm-client", fields.at("Suggests"));
  // The libraries come from the binaries: the C library's, and simdjson,
  // the plot's reader of JSON. No tool is named: the plot runs none but
  // gnuplot, which is only recommended.
  const std::string &depends = fields.at("Depends");
  EXPECT_NE(std::string::npos, depends.find("libc6 (>= ")) << depends;
  EXPECT_TRUE(std::regex_search(depends, std::regex("(^|, )libsimdjson[0-9]+")))
      << depends;
  for (const char *tool : {"jq", "util-linux", "gnuplot"}) {
    EXPECT_FALSE(std::regex_search(
        depends, std::regex(std::string("(^|, )") + tool + "( |,|$)")))
        << tool << " in " << depends;
  }
  EXPECT_NE(std::string::npos, info.out.find("\n  regression fits a straight"))
      << "no long description: " << info.out;
  // Nothing runs when the package is installed or removed: the control
  // archive holds no maintainer script.
  const Outcome control = p.box.run(
      "/bin/sh",
      {"-c", "dpkg-deb --ctrl-tarfile \"$0\" | tar -t | sort", p.deb.string()});
  EXPECT_EQ("./control\n./md5sums\n", control.out) << control.err;
}

TEST(package, holds_what_the_install_rules_install_with_pages_compressed) {
  const Package &p = package();
  ASSERT_EQ("", p.failure);
  // What a plain install gives, as the package should name it.
  std::set<std::string> expected = {"usr/share/lintian/overrides/regression"};
  for (const auto &entry : fs::recursive_directory_iterator(p.plain)) {
    if (entry.is_directory()) continue;
    std::string name = "usr/" + fs::relative(entry.path(), p.plain).string();
    if (name.starts_with("usr/share/man/")) name += ".gz";
    expected.insert(name);
  }
  for (const char *name :
       {"usr/bin/regression", "usr/bin/vecdump", "usr/bin/regression-plot",
        "usr/share/man/man1/regression.1.gz",
        "usr/share/doc/regression/copyright",
        "usr/share/doc/regression/README.md",
        "usr/share/regression/regression.schema.json",
        "usr/share/regression/regression-summary.schema.json",
        "usr/share/regression/regression-summary-ranges.schema.json",
        "usr/share/regression/nuage.gp", "usr/share/regression/etude.gp",
        "usr/share/regression/courbe.gp",
        "usr/share/regression/examples/study-parallel.sh",
        "usr/share/regression/examples/study-slurm.sh",
        "usr/share/bash-completion/completions/regression-plot"}) {
    EXPECT_TRUE(expected.contains(name)) << name;
  }

  const Outcome contents =
      tool(p.box, "dpkg-deb", {"--contents", p.deb.string()});
  ASSERT_EQ(0, contents.status) << contents.err;
  std::set<std::string> listed;
  static const std::regex entry(R"(^(\S)(\S{9}) (\S+) +\d+ \S+ \S+ \./(.*)$)");
  std::smatch m;
  for (const std::string &line : lines_of(contents.out)) {
    ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
    EXPECT_EQ("root/root", m[3].str()) << line;
    if (m[1] == "-") {
      listed.insert(m[4]);
      // The programs, and the recipes that are scripts to run, alone may
      // be run.
      const bool runs =
          m[4].str().starts_with("usr/bin/") ||
          m[4].str().starts_with("usr/share/regression/examples/");
      EXPECT_EQ(runs ? "rwxr-xr-x" : "rw-r--r--", m[2].str()) << line;
    } else {
      EXPECT_EQ("drwxr-xr-x", m[1].str() + m[2].str()) << line;
    }
  }
  EXPECT_EQ(expected, listed);
  // Each schema names, as its $id, the path the package puts it at.
  for (const std::string schema :
       {"usr/share/regression/regression.schema.json",
        "usr/share/regression/regression-summary.schema.json",
        "usr/share/regression/regression-summary-ranges.schema.json"}) {
    EXPECT_NE(
        std::string::npos,
        slurp(p.root / schema).find("\"$id\": \"file:///" + schema + "\""))
        << schema;
  }

  // Byte for byte what was installed, but for the binaries, stripped of
  // their symbols, and the pages, compressed without name or time.
  for (const auto &name : listed) {
    const std::string packed = slurp(p.root / name);
    if (name.starts_with("usr/share/lintian/")) continue;
    const fs::path installed =
        p.plain / fs::path(name).lexically_relative("usr");
    if (is_elf(packed)) {
      EXPECT_NE(std::string::npos, slurp(installed).find(".symtab")) << name;
      EXPECT_EQ(std::string::npos, packed.find(".symtab")) << name;
    } else if (name.ends_with(".gz")) {
      ASSERT_GE(packed.size(), 10U) << name;
      EXPECT_EQ("\x1f\x8b\x08", packed.substr(0, 3)) << name;
      EXPECT_EQ(0, packed[3] & 0x08) << name << " records its name";
      EXPECT_EQ(std::string(4, '\0'), packed.substr(4, 4))
          << name << " records a time";
      EXPECT_EQ(2, packed[8]) << name << " is not compressed with -9";
      const Outcome page =
          tool(p.box, "gzip", {"-dc", (p.root / name).string()});
      EXPECT_EQ(slurp(fs::path(installed).replace_extension()), page.out)
          << name;
    } else {
      EXPECT_EQ(slurp(installed), packed) << name;
    }
  }
}

TEST(package, unpacked_commands_print_and_write_what_the_built_ones_do) {
  const Package &p = package();
  ASSERT_EQ("", p.failure);
  const fs::path bin = p.root / "usr" / "bin";
  struct Commands {
    std::string regression, vecdump, plot;
  };
  const Commands built = {REGRESSION_BINARY, VECDUMP_BINARY, PLOT_BINARY};
  const Commands unpacked = {(bin / "regression").string(),
                             (bin / "vecdump").string(),
                             (bin / "regression-plot").string()};

  // The three commands in a sandbox of their own; the unpacked plot reads
  // the gnuplot programs unpacked beside it (../share/regression), the
  // built one those of the sources. Its output, the picture's path,
  // differs; the picture may not.
  struct Results {
    std::vector<Outcome> outcomes;
    std::vector<std::string> files;
  };
  const auto run_all = [](const Commands &c, const char *tag) {
    Sandbox box(tag);
    Results r;
    for (const std::string *command : {&c.regression, &c.vecdump, &c.plot}) {
      for (const char *word : {"--help", "--version"}) {
        r.outcomes.push_back(box.run(command->c_str(), {word}));
      }
    }
    r.outcomes.push_back(
        box.run(c.regression.c_str(), {"--seed=1797744687", "33"}));
    r.outcomes.push_back(
        box.run(c.vecdump.c_str(), {"../points_X.vec", "../points_Y.vec"}));
    r.outcomes.push_back(box.run(c.regression.c_str(), {"-s", "7", "36"}));
    r.outcomes.push_back(box.run(c.vecdump.c_str(), {"../nowhere.vec"}));
    const Outcome plot = box.run(
        "/bin/sh",
        {"-c", "PATH=/usr/bin:/bin exec \"$0\" -o plot.svg ..", c.plot});
    r.outcomes.push_back({plot.status, "", plot.err});
    for (const char *name : kFiles) r.files.push_back(box.file(name));
    r.files.push_back(slurp(box.run_dir() / "plot.svg"));
    return r;
  };
  const Results from_build = run_all(built, "built");
  const Results from_package = run_all(unpacked, "unpacked");

  ASSERT_EQ(from_build.outcomes.size(), from_package.outcomes.size());
  for (std::size_t i = 0; i < from_build.outcomes.size(); i++) {
    const Outcome &b = from_build.outcomes[i], &u = from_package.outcomes[i];
    EXPECT_EQ(b.status, u.status) << "run " << i << ": " << u.err;
    EXPECT_EQ(b.out, u.out) << "run " << i;
    EXPECT_EQ(b.err, u.err) << "run " << i;
  }
  // The runs did what they say: a report, the 33 points read back, a run
  // that diverges, a missing file, a drawing of the diverged run.
  EXPECT_EQ(19U, lines_of(from_package.outcomes[6].out).size());
  EXPECT_EQ(33U, lines_of(from_package.outcomes[7].out).size());
  EXPECT_EQ(3, from_package.outcomes[8].status);
  EXPECT_EQ(1, from_package.outcomes[9].status);
  EXPECT_EQ(0, from_package.outcomes[10].status);
  EXPECT_EQ(from_build.files, from_package.files);
  for (const std::string &file : from_package.files) EXPECT_NE("", file);
}

TEST(package, passes_lintian_without_error_or_warning) {
  const Package &p = package();
  ASSERT_EQ("", p.failure);
  // As root lintian only adds a line saying so, unless told it may be.
  const Outcome lint =
      tool(p.box, "lintian",
           {"--allow-root", "--fail-on", "error,warning", p.deb.string()});
  EXPECT_EQ(0, lint.status) << lint.out << lint.err;
  for (const std::string &line : lines_of(lint.out)) {
    EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
  }
  EXPECT_EQ("", lint.err);
}

// In a non-interactive bash: loads bash-completion, then the completion of
// the command $0 as bash-completion finds it on first use, and calls it as
// readline would for the words "$@", the last one the word being typed.
// Prints what compopt was asked to set, then each offer, each ended by a
// NUL, since a file name may hold any other byte.
const char *const kCompletionDriver = R"(
library=/usr/share/bash-completion/bash_completion
[[ -r $library ]] || { echo "bash-completion is not installed" >&2; exit 1; }
source "$library"
command=$0
__load_completion "$command" || { echo "no completion for $command" >&2; exit 1; }
registered=$(complete -p "$command") || exit 1
function=${registered#*-F }
function=${function%% *}
# Outside a completion that readline runs compopt fails: what it is asked to
# set is recorded instead.
set_options=()
compopt() { set_options+=("$@"); }
# The words as readline splits them: at blanks, and around each '='.
COMP_WORDS=("$command")
for word in "$@"; do
  while [[ $word == *=* ]]; do
    [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
    COMP_WORDS+=("=")
    word=${word#*=}
  done
  COMP_WORDS+=("$word")
done
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="$command $*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\0' "${set_options[*]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\0' "${COMPREPLY[@]}"
)";

struct Offers {
  int status;
  std::string err;
  std::string options;             // what compopt was asked to set
  std::vector<std::string> words;  // sorted
};

// Where bash-completion looks: the package's /usr/share, as XDG_DATA_DIRS
// lists it, or the plain install's ~/.local/share, where a user's own
// completions go. The variables that would name another place are empty.
enum class Installed { by_the_package, into_home };

// What the completion offers for `words` (the command first), typed in the
// sandbox's working directory.
Offers offers(const Sandbox &box, const std::vector<std::string> &words,
              Installed where = Installed::by_the_package) {
  const Package &p = package();
  const bool packaged = where == Installed::by_the_package;
  Options options;
  options.environment = {
      {"XDG_DATA_HOME", ""},
      {"BASH_COMPLETION_USER_DIR", ""},
      {"XDG_DATA_DIRS",
       packaged ? (p.root / "usr" / "share").string() : "/nowhere"},
      {"HOME", packaged ? "/nowhere" : p.home.string()}};
  std::vector<std::string> argv = {"-c", kCompletionDriver};
  argv.insert(argv.end(), words.begin(), words.end());
  const Outcome r = box.run("/bin/bash", argv, options);
  Offers o{r.status, r.err, "", {}};
  std::vector<std::string> records;
  std::size_t start = 0;
  for (std::size_t end; (end = r.out.find('\0', start)) != std::string::npos;
       start = end + 1) {
    records.push_back(r.out.substr(start, end - start));
  }
  if (!records.empty()) {
    o.options = records.front();
    o.words.assign(records.begin() + 1, records.end());
    std::sort(o.words.begin(), o.words.end());
  }
  return o;
}

TEST(completion, offers_options_directories_and_files_for_typed_prefixes) {
  ASSERT_EQ("", package().failure);
  // Names a shell would take for code, quotes, a leading dash, a byte that
  // is not UTF-8: each is offered as it stands, and nothing runs.
  Sandbox box("completion");
  const fs::path here = box.run_dir();
  for (const char *dir :
       {"dir one", "it's", "`touch RAN`", "$(touch RAN)", "-dash"}) {
    fs::create_directory(here / dir);
  }
  for (const char *file :
       {"a b.vec", "q'uote.vec", "`touch RAN`.vec", "$(touch RAN).vec",
        "-x.vec", "bad\xff.vec", "notes.txt", "pic.png", "pic.svg", "pic.SVG",
        "pic.Svg", "pic.Pdf", "pic.jpg", "run.json", "curve.csv"}) {
    std::ofstream(here / file) << "";
  }
  const std::vector<std::string> dirs = {"$(touch RAN)", "-dash", "`touch RAN`",
                                         "dir one", "it's"};
  const auto with = [&dirs](std::vector<std::string> more) {
    more.insert(more.end(), dirs.begin(), dirs.end());
    std::sort(more.begin(), more.end());
    return more;
  };

  struct Case {
    std::vector<std::string> typed;
    std::vector<std::string> offered;  // sorted
    std::string options;
  };
  const Case cases[] = {
      {{"regression", "--o"}, {"--output-dir="}, "-o nospace"},
      {{"regression", "--se"}, {"--seed=", "--seeds="}, "-o nospace"},
      {{"regression", "--seeds", "r"}, {"run.json"}, "-o filenames"},
      // The words of --summarize are files.
      {{"regression", "--summarize", "r"}, {"run.json"}, "-o filenames"},
      {{"regression", "--summari"}, {"--summarize"}, ""},
      {{"regression", "--v"}, {"--verbose", "--version"}, ""},
      {{"regression", "--output-dir="}, dirs, "-o filenames"},
      {{"regression", "--output-dir", "d"}, {"dir one"}, "-o filenames"},
      {{"regression", "-o", "$(t"}, {"$(touch RAN)"}, "-o filenames"},
      {{"regression", "--seed="}, {}, ""},
      {{"regression", "--l"}, {"--learning-rate="}, "-o nospace"},
      {{"regression", "--learning-rate="}, {"auto"}, ""},
      {{"regression", "--learning-rate", "a"}, {"auto"}, ""},
      {{"regression", "--tolerance="}, {}, ""},
      {{"regression", "--w"}, {"--wait="}, "-o nospace"},
      {{"regression", "-s", ""}, {}, ""},
      {{"regression", "--verbose="}, {}, ""},
      {{"regression", "--", "-"}, {}, ""},
      {{"vecdump", ""},
       with({"$(touch RAN).vec", "-x.vec", "`touch RAN`.vec", "a b.vec",
             "bad\xff.vec", "q'uote.vec"}),
       "-o filenames"},
      {{"vecdump", "-"},
       {"--count", "--csv", "--help", "--version", "-c", "-h"},
       ""},
      {{"vecdump", "--count", "a"}, {"a b.vec"}, "-o filenames"},
      {{"vecdump", "--", "-"}, {"-dash", "-x.vec"}, "-o filenames"},
      {{"regression-plot", ""}, dirs, "-o filenames"},
      {{"regression-plot", "-o", ""},
       with({"pic.Pdf", "pic.SVG", "pic.Svg", "pic.png", "pic.svg"}),
       "-o filenames"},
      {{"regression-plot", "--output=p"},
       {"pic.Pdf", "pic.SVG", "pic.Svg", "pic.png", "pic.svg"},
       "-o filenames"},
      {{"regression-plot", "--outp", "p"},
       {"pic.Pdf", "pic.SVG", "pic.Svg", "pic.png", "pic.svg"},
       "-o filenames"},
      {{"regression-plot", "--out=p"},
       {"pic.Pdf", "pic.SVG", "pic.Svg", "pic.png", "pic.svg"},
       "-o filenames"},
      {{"regression-plot", "dir one", "--o"}, {"--output="}, "-o nospace"},
      {{"regression-plot", "--cu"}, {"--curve="}, "-o nospace"},
      {{"regression-plot", "--curve", ""}, with({"curve.csv"}), "-o filenames"},
      {{"regression-plot", "--cur=c"}, {"curve.csv"}, "-o filenames"},
      {{"regression-plot", "--"},
       {"--curve=", "--document=", "--help", "--output=", "--residuals",
        "--size=", "--study=", "--version", "--wait="},
       "-o nospace"},
      {{"regression-plot", "--st"}, {"--study="}, "-o nospace"},
      {{"regression-plot", "--s"}, {"--size=", "--study="}, "-o nospace"},
      {{"regression-plot", "--size", ""}, {}, ""},
      {{"regression-plot", "--study", "r"}, {"run.json"}, "-o filenames"},
      {{"regression-plot", "--d"}, {"--document="}, "-o nospace"},
      {{"regression-plot", "-d", ""}, with({"run.json"}), "-o filenames"},
      {{"regression-plot", "--docu=r"}, {"run.json"}, "-o filenames"},
      // A number of seconds, where a directory would be offered.
      {{"regression-plot", "--wait", ""}, {}, ""},
      {{"regression-plot", "--", "-"}, {"-dash"}, "-o filenames"},
  };
  for (const Case &c : cases) {
    std::string typed;
    for (const auto &word : c.typed) typed += "[" + word + "]";
    const Offers o = offers(box, c.typed);
    EXPECT_EQ(0, o.status) << typed << ": " << o.err;
    EXPECT_EQ("", o.err) << typed;
    EXPECT_EQ(c.offered, o.words) << typed;
    EXPECT_EQ(c.options, o.options) << typed;
  }

  // A newline in a name splits it in two for bash-completion, which reads
  // names a line at a time; such a name is offered wrongly, but it is still
  // only a name.
  fs::create_directory(here / "nl");
  fs::create_directory(here / "nl" / "$(touch RAN)\n");
  std::ofstream(here / "nl" / "`touch RAN`\n.vec") << "";
  for (const char *command : {"regression-plot", "vecdump"}) {
    const Offers o = offers(box, {command, "nl/"});
    EXPECT_EQ(0, o.status) << command << ": " << o.err;
    EXPECT_FALSE(o.words.empty()) << command;
  }
  EXPECT_FALSE(fs::exists(here / "RAN"));
  EXPECT_FALSE(fs::exists(box.root() / "RAN"));
}

// Options as --help lists them, each in the form the completion offers:
// "-s" and "--seed=" from "  -s, --seed=N", "--version" from "      --version".
std::set<std::string> options_of_help(const std::string &help) {
  std::set<std::string> found;
  static const std::regex option(
      R"(^ +(?:(-[A-Za-z0-9]), +)?(--[A-Za-z0-9][A-Za-z0-9-]*)(=?).*)");
  std::smatch m;
  for (const std::string &line : lines_of(help)) {
    if (!std::regex_match(line, m, option)) continue;
    if (m[1].matched) found.insert(m[1]);
    found.insert(m[2].str() + m[3].str());
  }
  return found;
}

TEST(completion, offers_every_option_that_help_lists_and_no_other) {
  const Package &p = package();
  ASSERT_EQ("", p.failure);
  Sandbox box("completion_options");
  for (const char *command : {"regression", "vecdump", "regression-plot"}) {
    const fs::path binary = p.plain / "bin" / command;
    const Outcome help = box.run(binary.c_str(), {"--help"});
    ASSERT_EQ(0, help.status) << command;
    const std::set<std::string> listed = options_of_help(help.out);
    EXPECT_TRUE(listed.contains("--help") && listed.contains("-h") &&
                listed.contains("--version"))
        << command << ": the help's options were not read";
    const Offers o = offers(box, {command, "-"}, Installed::into_home);
    EXPECT_EQ("", o.err) << command;
    EXPECT_EQ(listed, std::set<std::string>(o.words.begin(), o.words.end()))
        << command;
  }
}

}  // namespace
