// The figures a document quotes, read out of the document itself: its text
// as a reader sees it (a manual page's requests and escapes, the README's
// code marks, gone; every line break and run of blanks one blank), each
// figure found by the words around it, and a figure a program computed
// written in the document's own notation, so that "about 876.5" holds
// 876.529 and not 876.6, and "60 171" holds 60171.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

// A manual page's text without its markup: the words of the font requests
// (.B, .BR, .IR...) kept, the other requests dropped, the escapes of the
// characters the pages use written as those characters.
inline std::string text_of_man_page(const std::string &page) {
  static const std::pair<const char *, const char *> escapes[] = {
      {"\\-", "-"},   {"\\~", " "},    {"\\&", ""},     {"\\%", ""},
      {"\\^", ""},    {"\\c", ""},     {"\\fB", ""},    {"\\fI", ""},
      {"\\fP", ""},   {"\\fR", ""},    {"\\(*l", "λ"},  {"\\(*k", "κ"},
      {"\\(*b", "β"}, {"\\(*S", "Σ"},  {"\\(sr", "√"},  {"\\(mu", "×"},
      {"\\(ha", "^"}, {"\\(dq", "\""}, {"\\(rs", "\\"}, {"\\e", "\\"},
  };
  static const std::regex font(R"(\.(B|I|BR|RB|BI|IB|IR|RI)( (.*))?)");
  std::string text;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    std::string line = page.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (std::regex_match(line, m, font)) {
      // The words of the request, double-quoted ones whole; the two-font
      // requests join them with no blank.
      const bool one_font = m[1] == "B" || m[1] == "I";
      std::string words;
      const std::string arguments = m[3];
      bool quoted = false;
      for (const char c : arguments) {
        if (c == '"') {
          quoted = !quoted;
        } else if (c == ' ' && !quoted) {
          if (one_font) words += ' ';
        } else {
          words += c;
        }
      }
      line = words;
    } else if (line.starts_with(".") || line.starts_with("'")) {
      line.clear();
    }
    text += line + ' ';
  }
  for (const auto &[escape, character] : escapes) {
    for (std::size_t at = text.find(escape); at != std::string::npos;
         at = text.find(escape, at)) {
      text.replace(at, std::string(escape).size(), character);
      at += std::string(character).size();
    }
  }
  return text;
}

// A document's text as one line of plain words: a manual page (it starts
// with .TH) without its markup, the README without its back-quotes, bold
// marks and subscripts; the minus sign written as a hyphen; every run of
// blanks one blank, none at either end.
inline std::string plain_text(const std::string &document) {
  std::string text =
      document.starts_with(".TH")
          ? text_of_man_page(document)
          : std::regex_replace(document, std::regex(R"(`|\*\*|</?sub>)"), "");
  text = std::regex_replace(text, std::regex("−"), "-");
  text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// A figure as documents write it: digits grouped by threes with blanks
// ("60 171"), a point, an exponent ("5.03e-6"), a sign.
#define FIGURE "(-?[0-9]+(?: [0-9]{3})*(?:\\.[0-9]+)?(?:e-?[0-9]+)?)"

// The figures the sentence (a regular expression whose groups are the
// figures) finds in the text, or none where the text does not say it.
inline std::vector<std::string> figures_in(const std::string &text,
                                           const std::string &sentence) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(sentence))) return {};
  std::vector<std::string> figures;
  for (std::size_t g = 1; g < m.size(); g++) figures.push_back(m[g]);
  return figures;
}

// `value` written as `figure` writes its own: as many decimals, an exponent
// where it has one ("1.3e4", "5e-6", "-1.21e-4"), no blanks.
inline std::string in_notation_of(const std::string &figure, double value) {
  std::string digits;
  for (const char c : figure) {
    if (c != ' ') digits += c;
  }
  const std::size_t e = digits.find('e');
  const std::string mantissa = digits.substr(0, e);
  const std::size_t point = mantissa.find('.');
  const int decimals =
      point == std::string::npos ? 0 : int(mantissa.size() - point - 1);
  char written[64];
  std::snprintf(written, sizeof written,
                e == std::string::npos ? "%.*f" : "%.*e", decimals, value);
  std::string s = written;
  const std::size_t at = s.find('e');
  if (at == std::string::npos) return s;
  return s.substr(0, at) + "e" +
         std::to_string(std::strtol(s.c_str() + at + 1, nullptr, 10));
}

// Whether a program's figure, as text ("876.5290888869085", "60171", or a
// word in quotes: "'summary-2'"), is the document's: a number once written
// in the document's notation, a word as it is.
inline bool same_figure(const std::string &figure, const std::string &value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return figure == value.substr(1, value.size() - 2);
  }
  char *end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0') return false;
  return in_notation_of(figure, v) ==
         in_notation_of(
             figure,
             std::strtod(
                 std::regex_replace(figure, std::regex(" "), "").c_str(),
                 nullptr));
}
