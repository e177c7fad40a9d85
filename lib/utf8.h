// Reading UTF-8 one character at a time, for the encodings and the messages
// that must tell well-formed text from bytes that are not.
#pragma once

#include <cstddef>
#include <string_view>

namespace regression {

// The length of the well-formed UTF-8 sequence of one character that starts
// at mot[i], with the character's code point in *code; 0 where there is
// none (a byte below 0x80 is not such a sequence here): an ill-formed or
// truncated sequence, an overlong form, a surrogate or a code point beyond
// U+10FFFF.
std::size_t sequence_utf8(std::string_view mot, std::size_t i, char32_t *code);

}  // namespace regression
