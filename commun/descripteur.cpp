/*
 * Closes a held descriptor on destruction or replacement; a move leaves -1 in its source.
 */
#include "descripteur.h"

#include <unistd.h>

#include <utility>

namespace regression {

descripteur::~descripteur() {
  if (fd_ >= 0) close(fd_);
}

descripteur::descripteur(descripteur &&autre) noexcept
    : fd_(std::exchange(autre.fd_, -1)) {}

descripteur &descripteur::operator=(descripteur &&autre) noexcept {
  // Without this test, a self-move would keep a closed number.
  if (this != &autre) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(autre.fd_, -1);
  }
  return *this;
}

}  // namespace regression
