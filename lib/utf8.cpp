/*
 * Decodes one multibyte character: the lead byte fixes the length and top bits, each continuation
 * byte adds six, and *code is written only on success.
 */
#include "utf8.h"

namespace regression {

std::size_t sequence_utf8(std::string_view mot, std::size_t i, char32_t *code) {
  const auto octet = [&mot](std::size_t k) {
    return static_cast<unsigned char>(mot[k]);
  };
  // Read before any bounds check, so i must be below mot.size().
  const unsigned char premier = octet(i);
  std::size_t longueur;
  char32_t c;
  if (premier >= 0xc2 && premier <= 0xdf) {
    longueur = 2;
    c = premier & 0x1fu;
  } else if (premier >= 0xe0 && premier <= 0xef) {
    longueur = 3;
    c = premier & 0x0fu;
  } else if (premier >= 0xf0 && premier <= 0xf4) {
    longueur = 4;
    c = premier & 0x07u;
  } else {
    return 0;
  }
  if (i + longueur > mot.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < longueur; k++) {
    if ((octet(i + k) & 0xc0u) != 0x80u) {
      return 0;
    }
    c = (c << 6) | (octet(i + k) & 0x3fu);
  }
  // Indexed by length: E0 80 80 passes the byte tests but yields 0, below 0x800, and is refused.
  constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMinimum[longueur] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
    return 0;
  }
  *code = c;
  return longueur;
}

}  // namespace regression
