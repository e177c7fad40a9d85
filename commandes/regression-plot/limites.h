// The limits the plot runs under (ulimit -n, -f, -v), checked before it
// needs what they hold back, so that too small a limit is one line that
// says which, not a failure part way in another program's words.
#pragma once

#include <cstdint>
#include <optional>

namespace regression {

// Ends the plot with one line where fewer descriptors are free than it
// holds at once, where the file-size limit is below a picture's size, or
// where too little address space is left under the memory limit.
void verifier_les_limites();

// The file-size limit in bytes, nothing where there is none.
std::optional<std::uint64_t> limite_de_taille_des_fichiers();

}  // namespace regression
