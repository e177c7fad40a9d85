#include "citation.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "utf8.h"

namespace regression {

namespace {

// The length of the sequence of a printable character at mot[i], or 0: a C1
// control (U+0080 to U+009F) is well-formed but some terminals obey it.
std::size_t caractere_imprimable(std::string_view mot, std::size_t i) {
  char32_t code = 0;
  const std::size_t longueur = sequence_utf8(mot, i, &code);
  return code > 0x9f ? longueur : 0;
}

}  // namespace

std::string citer(std::string_view mot) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string cite;
  cite.reserve(mot.size());
  for (std::size_t i = 0; i < mot.size();) {
    const auto c = static_cast<unsigned char>(mot[i]);
    if (c >= 0x20 && c < 0x7f) {
      if (c == '\\') {
        cite += '\\';
      }
      cite += static_cast<char>(c);
      i++;
    } else if (c == '\n') {
      cite += "\\n";
      i++;
    } else if (c == '\t') {
      cite += "\\t";
      i++;
    } else if (c == '\r') {
      cite += "\\r";
      i++;
    } else if (const std::size_t n =
                   c >= 0x80 ? caractere_imprimable(mot, i) : 0;
               n > 0) {
      cite.append(mot.substr(i, n));
      i += n;
    } else {
      cite += "\\x";
      cite += kHex[c >> 4];
      cite += kHex[c & 0xfu];
      i++;
    }
  }
  return cite;
}

}  // namespace regression
