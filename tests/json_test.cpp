// JSON strings as the documents write them: the bytes that need no escape
// copied as they are, every other one escaped or replaced.
#include "json.h"

#include <gtest/gtest.h>

#include <string>

using namespace regression;

namespace {

TEST(chaine_json, escapes_exactly_what_json_and_the_terminal_need) {
  const struct {
    std::string texte;
    const char *attendu;
  } cases[] = {
      {"", R"("")"},
      {"33", R"("33")"},
      {" ~azAZ09-", R"(" ~azAZ09-")"},  // the ends of printable ASCII
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\"", R"("\"")"},
      {"a\nb\tc", R"("a\nb\tc")"},
      {std::string("\x1f\x7f", 2), R"("\u001f\u007f")"},
      {std::string("x\0y", 3), R"("x\u0000y")"},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},  // été, as it is
      {"\xc2\x85", R"("\u0085")"},                     // a C1 control
      {"a\xff", R"("a\ufffd")"},                       // not UTF-8: U+FFFD
      {"a\xef\xbf\xbd", R"("a\ufffd")"},  // U+FFFD itself, as the same escape
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.attendu, chaine_json(c.texte)) << c.texte;
  }
}

}  // namespace
