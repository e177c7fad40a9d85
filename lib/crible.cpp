#include "crible.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#if __has_include(<sys/platform/x86.h>)
// The C library's header (2.36) returns C's _Bool from its inline
// functions, a keyword that GCC takes in C++ and Clang does not.
#if defined(__clang__)
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif
// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined vector, which its own flow analysis then reports as maybe used
// uninitialized once they are inlined here. Clang has no such warning.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace regression {

namespace {

std::atomic<bool> portable_demande{false};

// The sieve a draw at a time, for any processor; also what the vector one
// must give, entry for entry.
std::size_t cribler_portable(const std::uint32_t *tirages, std::size_t k,
                             const tirage_case &tirage,
                             const carte_blocs &carte,
                             std::uint32_t *candidats) {
  std::size_t gardes = 0;
  for (std::size_t j = 0; j < k; j++) {
    const std::uint32_t index = tirage.reste(tirages[j]);
    // Branch-free: a dropped slot's entry is written over by the next.
    candidats[gardes] = index;
    gardes += carte.libre(index) ? 1 : 0;
  }
  return gardes;
}

std::size_t garder_libres_portable(std::uint32_t *candidats, std::size_t c,
                                   const std::uint64_t *table) {
  std::size_t gardes = 0;
  for (std::size_t j = 0; j < c; j++) {
    const std::uint32_t index = candidats[j];
    candidats[gardes] = index;
    gardes += ((table[index / 64] >> (index % 64)) & 1) == 0 ? 1 : 0;
  }
  return gardes;
}

#if defined(__x86_64__)
#define REGRESSION_AVX512 \
  __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))

// The lanes of the last sixteen of `reste` entries that exist.
REGRESSION_AVX512 inline __mmask16 presents_sur(std::size_t reste) {
  return reste >= 16 ? __mmask16{0xFFFF}
                     : static_cast<__mmask16>((1U << reste) - 1);
}

// The lanes of `valeurs` that `gardees` says, stored side by side from
// `sortie` on (sixteen words are written); how many.
REGRESSION_AVX512 inline std::size_t garder(__mmask16 gardees, __m512i valeurs,
                                            std::uint32_t *sortie) {
  _mm512_storeu_si512(sortie, _mm512_maskz_compress_epi32(gardees, valeurs));
  return static_cast<std::size_t>(__builtin_popcount(gardees));
}

// Sixteen draws at a time. The remainder: q within one of r / n's integer
// part, then r - q n, which is the remainder, or it plus or minus n, and
// the least of the three as unsigned words is the remainder (n at most
// 2^30, so that none of them wraps round into range). From n = 512 on, q is
// the integer part of r times 1 / n in single precision: three roundings
// of at most 2^-24 each leave the product within 2^31 3 2^-24 / n < 0.75 of
// r / n. Below, the same in double precision, within 2^31 2^-52. The block's
// bit: its word among the map's 128, picked from eight registers by four
// two-register permutations and three blends, then shifted down.
template <bool kSimple>
REGRESSION_AVX512 std::size_t cribler_avx512(const std::uint32_t *tirages,
                                             std::size_t k,
                                             const tirage_case &tirage,
                                             const carte_blocs &carte,
                                             std::uint32_t *candidats) {
  const __m512 inverse_simple =
      _mm512_set1_ps(1.0F / static_cast<float>(tirage.n()));
  const __m512d inverse = _mm512_set1_pd(1.0 / tirage.n());
  const __m512i n = _mm512_set1_epi32(static_cast<int>(tirage.n()));
  const __m128i decalage =
      _mm_cvtsi32_si128(static_cast<int>(carte.decalage()));
  const auto *m = reinterpret_cast<const __m512i *>(carte.mots());
  const __m512i c0 = _mm512_load_si512(m + 0), c1 = _mm512_load_si512(m + 1);
  const __m512i c2 = _mm512_load_si512(m + 2), c3 = _mm512_load_si512(m + 3);
  const __m512i c4 = _mm512_load_si512(m + 4), c5 = _mm512_load_si512(m + 5);
  const __m512i c6 = _mm512_load_si512(m + 6), c7 = _mm512_load_si512(m + 7);
  const __m512i un = _mm512_set1_epi32(1);
  const __m512i bit5 = _mm512_set1_epi32(32);
  const __m512i bit6 = _mm512_set1_epi32(64);
  const __m512i bas5 = _mm512_set1_epi32(31);
  std::size_t gardes = 0;
  for (std::size_t j = 0; j < k; j += 16) {
    const __mmask16 presents = presents_sur(k - j);
    const __m512i r = _mm512_maskz_loadu_epi32(presents, tirages + j);
    __m512i q;
    if constexpr (kSimple) {
      q = _mm512_cvttps_epu32(
          _mm512_mul_ps(_mm512_cvtepu32_ps(r), inverse_simple));
    } else {
      const __m512d bas = _mm512_cvtepu32_pd(_mm512_castsi512_si256(r));
      const __m512d haut = _mm512_cvtepu32_pd(_mm512_extracti64x4_epi64(r, 1));
      q = _mm512_inserti64x4(
          _mm512_castsi256_si512(
              _mm512_cvttpd_epu32(_mm512_mul_pd(bas, inverse))),
          _mm512_cvttpd_epu32(_mm512_mul_pd(haut, inverse)), 1);
    }
    __m512i reste = _mm512_sub_epi32(r, _mm512_mullo_epi32(q, n));
    reste = _mm512_min_epu32(reste, _mm512_add_epi32(reste, n));
    reste = _mm512_min_epu32(reste, _mm512_sub_epi32(reste, n));

    const __m512i bloc = _mm512_srl_epi32(reste, decalage);
    const __m512i mot = _mm512_srli_epi32(bloc, 5);
    const __m512i p01 = _mm512_permutex2var_epi32(c0, mot, c1);
    const __m512i p23 = _mm512_permutex2var_epi32(c2, mot, c3);
    const __m512i p45 = _mm512_permutex2var_epi32(c4, mot, c5);
    const __m512i p67 = _mm512_permutex2var_epi32(c6, mot, c7);
    const __mmask16 haut5 = _mm512_test_epi32_mask(mot, bit5);
    const __m512i bas6 = _mm512_mask_blend_epi32(haut5, p01, p23);
    const __m512i haut6 = _mm512_mask_blend_epi32(haut5, p45, p67);
    const __m512i choisi =
        _mm512_mask_blend_epi32(_mm512_test_epi32_mask(mot, bit6), bas6, haut6);
    const __mmask16 libres = _mm512_mask_test_epi32_mask(
        presents, _mm512_srlv_epi32(choisi, _mm512_and_si512(bloc, bas5)), un);
    gardes += garder(libres, reste, candidats + gardes);
  }
  return gardes;
}

// The table read as 32-bit words, which on this little-endian machine hold
// the slots 32 w to 32 w + 31 from bit 0 up, as its 64-bit words do in two
// halves.
REGRESSION_AVX512 std::size_t garder_libres_avx512(std::uint32_t *candidats,
                                                   std::size_t c,
                                                   const std::uint64_t *table) {
  const __m512i bas5 = _mm512_set1_epi32(31);
  const __m512i un = _mm512_set1_epi32(1);
  std::size_t gardes = 0;
  for (std::size_t j = 0; j < c; j += 16) {
    const __mmask16 presents = presents_sur(c - j);
    const __m512i index = _mm512_maskz_loadu_epi32(presents, candidats + j);
    const __m512i mots =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), presents,
                                    _mm512_srli_epi32(index, 5), table, 4);
    const __mmask16 libres = _mm512_mask_testn_epi32_mask(
        presents, _mm512_srlv_epi32(mots, _mm512_and_si512(index, bas5)), un);
    gardes += garder(libres, index, candidats + gardes);
  }
  return gardes;
}

// The sieve needs AVX-512 F, DQ, BW and VL, and the system must save the
// opmask and whole zmm registers across switches. The C library has asked
// the processor and the system at start (its "active" features) and keeps
// the answer: reading it costs nothing, where GCC's __builtin_cpu_supports
// would link its own probe, run at every start, and each cpuid instruction
// of a probe traps to the hypervisor on a virtual machine.
bool avx512_present() {
#if __has_include(<sys/platform/x86.h>)
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512DQ) &&
         CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL);
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
#endif
}
#else
bool avx512_present() { return false; }
#endif

}  // namespace

std::size_t garder_libres(std::uint32_t *candidats, std::size_t c,
                          const std::uint64_t *table) {
#if defined(__x86_64__)
  if (crible_vectoriel()) return garder_libres_avx512(candidats, c, table);
#endif
  return garder_libres_portable(candidats, c, table);
}

bool crible_vectoriel() {
  static const bool present = avx512_present();
  return present && !portable_demande.load(std::memory_order_relaxed);
}

void choisir_crible_portable(bool portable) {
  portable_demande.store(portable, std::memory_order_relaxed);
}

std::size_t cribler(const std::uint32_t *tirages, std::size_t k,
                    const tirage_case &tirage, const carte_blocs &carte,
                    std::uint32_t *candidats) {
#if defined(__x86_64__)
  if (crible_vectoriel() && tirage.n() <= (std::uint32_t{1} << 30)) {
    return tirage.n() >= 512
               ? cribler_avx512<true>(tirages, k, tirage, carte, candidats)
               : cribler_avx512<false>(tirages, k, tirage, carte, candidats);
  }
#endif
  return cribler_portable(tirages, k, tirage, carte, candidats);
}

}  // namespace regression
