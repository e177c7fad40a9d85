// The documents that list a command's options, held to the command's own
// --help, which prints them from the option table: the manual page's
// OPTIONS and, for regression, the README's table of the command line.
// Every option in one is in the others, under the same letter and with the
// same argument name. (The completions are held to the help by
// package_test.cpp.)
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

// One option as a document states it: its short form ("-s", or "" where it
// has none) and the name of its argument ("N", or "" where it takes none).
struct Option {
  std::string letter;
  std::string argument;
  bool operator==(const Option &) const = default;
};

// The options of one document by long name ("--seed"); "--", the end of
// the options, stands there as an option of no letter or argument.
struct Listed {
  std::map<std::string, Option> options;
  // The entries that were there but could not be read as an option, so
  // that a misspelt entry fails instead of vanishing from the list.
  std::vector<std::string> unread;
};

// "-s, --seed=N", "--json", "--size=WxH", "--": the form every document's
// entry comes down to once its markup is gone.
std::optional<std::pair<std::string, Option>> plain_entry(
    const std::string &entry) {
  static const std::regex form(
      R"((?:(-[A-Za-z0-9]), )?(--(?:[a-z0-9][a-z0-9-]*)?)(?:=([A-Z]+(?:x[A-Z]+)?))?)");
  std::smatch m;
  if (!std::regex_match(entry, m, form)) return std::nullopt;
  if (m[2] == "--" && (m[1].matched || m[3].matched)) return std::nullopt;
  return std::pair{m[2].str(), Option{m[1].str(), m[3].str()}};
}

void add(Listed *listed, const std::string &entry,
         const std::optional<std::pair<std::string, Option>> &option) {
  if (!option || listed->options.contains(option->first)) {
    listed->unread.push_back(entry);
  } else {
    listed->options.insert(*option);
  }
}

// The help's option lines, "  -s, --seed=N          seed..." and
// "      --version         output...": an option starts at the third
// column with its letter, or at the seventh without; a description's
// further lines start further in.
Listed options_of_help(const std::string &help) {
  static const std::regex line(R"((?:  (-[A-Za-z0-9], )|      )(--\S+)( .*)?)");
  Listed listed;
  std::smatch m;
  for (const std::string &l : lines_of(help)) {
    if (!std::regex_match(l, m, line)) continue;
    const std::string entry = m[1].str() + m[2].str();
    add(&listed, entry, plain_entry(entry));
  }
  // The help says in its prose that '--' ends the options.
  if (help.find("'--' ends the options") != std::string::npos) {
    listed.options["--"] = {};
  }
  return listed;
}

// The words of a troff request's arguments: separated by blanks, a
// double-quoted one taken whole.
std::vector<std::string> troff_arguments(const std::string &text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      i++;
    } else if (text[i] == '"') {
      const std::size_t end = text.find('"', i + 1);
      words.push_back(text.substr(i + 1, end - i - 1));
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      const std::size_t end = text.find(' ', i);
      words.push_back(text.substr(i, end - i));
      i = end == std::string::npos ? text.size() : end;
    }
  }
  return words;
}

// The text a tag line of the manual page prints: ".BR \-s \", \" \-\-seed
// =\fIN\fP" is "-s, --seed=N". .B and .I join their words with blanks; the
// requests of two fonts (.BR, .BI, .IR...) join them with none.
std::string troff_text(const std::string &request) {
  const std::size_t blank = request.find(' ');
  const std::string macro = request.substr(0, blank);
  const std::vector<std::string> words = troff_arguments(
      blank == std::string::npos ? "" : request.substr(blank + 1));
  const bool one_font = macro == ".B" || macro == ".I";
  std::string text;
  for (std::size_t k = 0; k < words.size(); k++) {
    if (k > 0 && one_font) text += ' ';
    text += words[k];
  }
  static const std::regex escapes(R"(\\f[BIPR]|\\&)");
  text = std::regex_replace(text, escapes, "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The manual page's OPTIONS: the tag line after each .TP, up to the next
// section.
Listed options_of_man_page(const std::string &page) {
  Listed listed;
  bool in_options = false;
  bool tag_next = false;
  for (const std::string &l : lines_of(page)) {
    if (l.starts_with(".SH")) {
      in_options = l == ".SH OPTIONS";
      continue;
    }
    if (!in_options) continue;
    if (tag_next) {
      add(&listed, l, plain_entry(troff_text(l)));
      tag_next = false;
    } else if (l == ".TP") {
      tag_next = true;
    }
  }
  return listed;
}

// One form of a README entry: "-s N" or "--seed=N", each in back-quotes.
// A letter and a long name given together must name the same argument.
std::optional<std::pair<std::string, Option>> readme_entry(
    const std::string &cell) {
  static const std::regex forms(
      R"(`(-[A-Za-z0-9])(?: ([A-Z]+))?`, `(--[a-z0-9][a-z0-9-]*)(?:=([A-Z]+))?`)");
  std::smatch m;
  if (std::regex_match(cell, m, forms)) {
    if (m[2].str() != m[4].str()) return std::nullopt;
    return std::pair{m[3].str(), Option{m[1].str(), m[4].str()}};
  }
  static const std::regex quoted(R"(`([^`]*)`)");
  if (std::regex_match(cell, m, quoted)) return plain_entry(m[1]);
  return std::nullopt;
}

// The README's table under "## The command line": each row's first cell.
Listed options_of_readme(const std::string &readme) {
  Listed listed;
  std::istringstream in(readme);
  std::string l;
  while (std::getline(in, l) && l != "## The command line") {
  }
  while (std::getline(in, l) && !l.starts_with("| Option |")) {
    if (l.starts_with("#")) return listed;  // no table in the section
  }
  std::getline(in, l);  // |---|---|
  while (std::getline(in, l) && l.starts_with("| ")) {
    const std::string cell = l.substr(2, l.find(" | ", 2) - 2);
    add(&listed, cell, readme_entry(cell));
  }
  return listed;
}

// What `listed` says of `reference`'s options, one line a difference.
std::string differences(const Listed &reference, const Listed &listed) {
  std::string said;
  for (const auto &[name, option] : reference.options) {
    const auto found = listed.options.find(name);
    if (found == listed.options.end()) {
      said += name + ": missing\n";
    } else if (found->second != option) {
      said += name + ": \"" + found->second.letter + "\" \"" +
              found->second.argument + "\" where the help has \"" +
              option.letter + "\" \"" + option.argument + "\"\n";
    }
  }
  for (const auto &[name, option] : listed.options) {
    if (!reference.options.contains(name)) said += name + ": not in the help\n";
  }
  for (const std::string &entry : listed.unread) {
    said += "not read as an option: " + entry + "\n";
  }
  return said;
}

TEST(documents, read_each_form_an_option_is_written_in) {
  struct Case {
    Listed (*read)(const std::string &);
    std::string text;
    std::string name;
    Option option;
  };
  const Case cases[] = {
      {options_of_help,
       "  -s, --seed=N          seed the generator\n",
       "--seed",
       {"-s", "N"}},
      {options_of_help,
       "      --json            print the results\n",
       "--json",
       {"", ""}},
      {options_of_help,
       "  -c, --count    check the files\n",
       "--count",
       {"-c", ""}},
      {options_of_man_page,
       ".SH OPTIONS\n.TP\n.BR \\-s \", \" \\-\\-seed =\\fIN\\fP\n",
       "--seed",
       {"-s", "N"}},
      {options_of_man_page,
       ".SH OPTIONS\n.TP\n.BI \\-\\-wait= SECONDS\n",
       "--wait",
       {"", "SECONDS"}},
      {options_of_man_page,
       ".SH OPTIONS\n.TP\n.B \\-\\-no\\-files\n",
       "--no-files",
       {"", ""}},
      {options_of_man_page, ".SH OPTIONS\n.TP\n.B \\-\\-\n", "--", {"", ""}},
      {options_of_readme,
       "## The command line\n\n| Option | Effect |\n|---|---|\n"
       "| `-j N`, `--jobs=N` | draw on N threads |\n",
       "--jobs",
       {"-j", "N"}},
      {options_of_readme,
       "## The command line\n\n| Option | Effect |\n|---|---|\n"
       "| `--learning-rate=R` | descend |\n",
       "--learning-rate",
       {"", "R"}},
  };
  for (const Case &c : cases) {
    const Listed listed = c.read(c.text);
    EXPECT_TRUE(listed.unread.empty()) << c.text;
    ASSERT_EQ(1U, listed.options.size()) << c.text;
    EXPECT_EQ(c.name, listed.options.begin()->first) << c.text;
    EXPECT_EQ(c.option, listed.options.begin()->second) << c.text;
  }
  // What is not an option is said, not dropped.
  const std::pair<Listed (*)(const std::string &), std::string> unread[] = {
      {options_of_man_page,
       ".SH OPTIONS\n.TP\n.BR \\-s \", \" \\-\\-seed\\fIN\\fP\n"},
      {options_of_man_page, ".SH OPTIONS\n.TP\n.B \\-\\-seed=n\n"},
      {options_of_readme,
       "## The command line\n\n| Option | Effect |\n|---|---|\n"
       "| `-s N`, `--seed=K` | seed |\n"},
      {options_of_readme,
       "## The command line\n\n| Option | Effect |\n|---|---|\n"
       "| `--seed N` | seed |\n"},
  };
  for (const auto &[read, text] : unread) {
    const Listed listed = read(text);
    EXPECT_TRUE(listed.options.empty()) << text;
    EXPECT_EQ(1U, listed.unread.size()) << text;
  }
}

TEST(documents, list_the_options_of_the_help_with_the_same_arguments) {
  struct Document {
    const char *binary;
    const char *path;
    Listed (*read)(const std::string &);
  };
  const Document documents[] = {
      {REGRESSION_BINARY, MAN_DIR "/regression.1", options_of_man_page},
      {REGRESSION_BINARY, README_PATH, options_of_readme},
      {VECDUMP_BINARY, MAN_DIR "/vecdump.1", options_of_man_page},
#ifdef PLOT_BINARY
      {PLOT_BINARY, MAN_DIR "/regression-plot.1", options_of_man_page},
#endif
  };
  Sandbox box("documents");
  for (const Document &d : documents) {
    const Outcome help = box.run(d.binary, {"--help"});
    ASSERT_EQ(0, help.status) << d.binary;
    const Listed reference = options_of_help(help.out);
    ASSERT_TRUE(reference.unread.empty()) << help.out;
    ASSERT_TRUE(reference.options.contains("--help") &&
                reference.options.contains("--version"))
        << d.binary << ": the help's options were not read";
    const std::string text = slurp(d.path);
    ASSERT_FALSE(text.empty()) << d.path;
    EXPECT_EQ("", differences(reference, d.read(text)))
        << d.path << " against " << d.binary << " --help";
  }
}

}  // namespace
