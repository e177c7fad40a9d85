// Words and paths as messages quote them: one line, nothing a terminal
// would obey, and plain text left alone.
#include "citation.h"

#include <gtest/gtest.h>

using namespace regression;

namespace {

TEST(citer, quotes_and_escapes_what_would_break_the_line_and_nothing_else) {
  const struct {
    std::string mot;
    std::string cite;
  } cases[] = {
      {"points_X.vec", "points_X.vec"},
      {"../r\xc3\xa9sultats/ a'b\"c`d$", "../r\xc3\xa9sultats/ a'b\\\"c`d$"},
      {"a\nb", "a\\nb"},
      {"\t\r", "\\t\\r"},
      {"back\\slash", "back\\\\slash"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x7f", "\\x7f"},
      // Not UTF-8: a lone continuation byte, a truncated sequence, an
      // overlong slash, a surrogate, beyond U+10FFFF.
      {"\x80", "\\x80"},
      {"\xc3", "\\xc3"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      // The C1 control CSI, as a raw byte and as UTF-8.
      {"\x9b", "\\x9b"},
      {"\xc2\x9b", "\\xc2\\x9b"},
      // Well-formed characters of two, three and four bytes.
      {"\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80"},
  };
  for (const auto &c : cases) {
    // Between double quotes, which the word cannot close.
    EXPECT_EQ("\"" + c.cite + "\"", citer(c.mot)) << c.cite;
  }
}

}  // namespace
