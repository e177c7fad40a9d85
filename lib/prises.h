// The slots a shuffle has taken, one bit a slot, with a summary of the
// blocks of slots that are full.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crible.h"

namespace regression {

// The only question ever asked of a slot is whether it is taken, so one bit
// a slot will do: at millions of slots the table stays in a core's cache
// while the draws probe it anywhere. Several threads read it at once while
// they draw a round, and one writes it while it settles the round, never
// both at once (the threads of a round are joined before it is settled), so
// plain loads and stores will do, and the compiler keeps the table's
// address in a register from one probe to the next.
class table_des_prises {
  static constexpr std::size_t kBitsParMot = 64;
  // A block of the summary: 8 words, 512 slots.
  static constexpr std::size_t kMotsParBloc = 8;
  static constexpr std::size_t kPlacesParBloc = kMotsParBloc * kBitsParMot;

 public:
  // n slots, all free.
  explicit table_des_prises(std::size_t n)
      : mots_((n + kBitsParMot - 1) / kBitsParMot),
        resume_((mots_.size() + kMotsParBloc * kBitsParMot - 1) /
                (kMotsParBloc * kBitsParMot)) {}

  bool prise(std::uint32_t index) const {
    return ((mots_[index / kBitsParMot] >> (index % kBitsParMot)) & 1) != 0;
  }
  // Takes the slot; false if it was taken already. One thread alone calls
  // it, the one that settles; it stores the word either way, so that
  // nothing in it waits on a branch that cannot be predicted.
  bool prendre(std::uint32_t index) {
    std::uint64_t &mot = mots_[index / kBitsParMot];
    const std::uint64_t bit = std::uint64_t{1} << (index % kBitsParMot);
    const std::uint64_t avant = mot;
    mot = avant | bit;
    return (avant & bit) == 0;
  }
  // How many words of 64 slots the table holds.
  std::size_t nombre_mots() const { return mots_.size(); }
  // The table itself, for the sieve's probes (crible.h).
  const std::uint64_t *mots() const { return mots_.data(); }
  // The word that holds the slot, to be asked for ahead with a prefetch.
  const std::uint64_t *mot(std::uint32_t index) const {
    return &mots_[index / kBitsParMot];
  }
  // Every slot free again.
  void vider() { std::fill(mots_.begin(), mots_.end(), 0); }

  // Late in a shuffle nearly every draw is refused, and the table (an eighth
  // of a byte a slot, tens of megabytes at the largest counts) no longer
  // fits in a cache. The summary says which blocks of 512 slots hold a free
  // one as it is made, in a bit each, small enough to stay in a core's
  // cache: a draw into a full block is refused without touching the table,
  // and a full block stays full. Made while no thread writes the table.
  void resumer() {
    std::fill(resume_.begin(), resume_.end(), 0);
    const std::size_t mots = mots_.size();
    for (std::size_t bloc = 0; bloc * kMotsParBloc < mots; bloc++) {
      const std::size_t premier = bloc * kMotsParBloc;
      const std::size_t fin = std::min(mots, premier + kMotsParBloc);
      std::uint64_t plein = ~std::uint64_t{0};
      for (std::size_t k = premier; k < fin; k++) {
        plein &= mots_[k];
      }
      // The last word's slots past the end count as free; harmless, since
      // no draw lands there.
      if (plein != ~std::uint64_t{0} || premier + kMotsParBloc > mots) {
        resume_[bloc / kBitsParMot] |= std::uint64_t{1} << (bloc % kBitsParMot);
      }
    }
  }
  // The summary pays once most blocks of 512 slots are full, which is when
  // fewer than a sixteenth of the n slots are free: made then, and true.
  bool resumer_si_utile(std::size_t libres, std::size_t n) {
    const bool utile = libres * 16 < n;
    if (utile) {
      resumer();
    }
    return utile;
  }
  // The sieve's map of blocks from the table as it stands: a block's bit
  // set where one of its slots is free. Made while no thread writes the
  // table, like the summary. Slots past the last one count as free, which
  // costs nothing, since no draw lands there.
  void cartographier(carte_blocs *carte) const {
    carte->tout_plein();
    const unsigned d = carte->decalage();
    const std::size_t mots = mots_.size();
    if (d >= 6) {
      const std::size_t par_bloc = std::size_t{1} << (d - 6);
      for (std::size_t bloc = 0; bloc * par_bloc < mots; bloc++) {
        const std::size_t fin = std::min(mots, (bloc + 1) * par_bloc);
        std::uint64_t plein = ~std::uint64_t{0};
        for (std::size_t k = bloc * par_bloc; k < fin; k++) plein &= mots_[k];
        if (plein != ~std::uint64_t{0}) carte->marquer_libre(bloc);
      }
      return;
    }
    // Blocks of 2^d slots, several to a word of the table.
    const std::size_t largeur = std::size_t{1} << d;
    const std::size_t par_mot = kBitsParMot / largeur;
    const std::uint64_t masque = (std::uint64_t{1} << largeur) - 1;
    for (std::size_t k = 0; k < mots; k++) {
      for (std::size_t j = 0; j < par_mot; j++) {
        if (((mots_[k] >> (j * largeur)) & masque) != masque) {
          carte->marquer_libre(k * par_mot + j);
        }
      }
    }
  }

  // Whether the block of the slot held a free one when the summary was made.
  bool bloc_libre(std::uint32_t index) const {
    const std::size_t bloc = index / kPlacesParBloc;
    return ((resume_[bloc / kBitsParMot] >> (bloc % kBitsParMot)) & 1) != 0;
  }

 private:
  std::vector<std::uint64_t> mots_;
  std::vector<std::uint64_t> resume_;
};

}  // namespace regression
