#include "grandes_pages.h"

#include <sys/mman.h>

#include <new>

namespace regression {

void *prendre_grandes_pages(std::size_t octets) {
  // From operator new, as every other block, so that the memory checkers
  // follow it and a test can refuse it; the C library maps a block of
  // hundreds of megabytes on its own, fresh from the kernel. Its ends, short
  // of a huge page, stay in ordinary pages: at most 4 MiB of each block,
  // where aligning the block itself would take up to 2 MiB of address
  // space more for each one, which a limit on it (ulimit -v) would feel.
  void *bloc = ::operator new(octets);
  const etendue_t e =
      pages_entieres(reinterpret_cast<std::uintptr_t>(bloc), octets);
  if (e.octets > 0) {
    static_cast<void>(madvise(static_cast<char *>(bloc) + e.decalage, e.octets,
                              MADV_HUGEPAGE));
  }
  return bloc;
}

void rendre_grandes_pages(void *bloc) noexcept { ::operator delete(bloc); }

}  // namespace regression
