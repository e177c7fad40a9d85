// The outcome of an operation that can fail for a reason the system gives:
// success, or that reason as an errno value, which the caller turns into
// words. The library says nothing itself.
#pragma once

#include <cerrno>

namespace regression {

class [[nodiscard]] resultat {
 public:
  static resultat succes() { return resultat(0); }
  // A failure for `erreur`; EIO where the call that failed gave no reason.
  static resultat echec(int erreur) {
    return resultat(erreur != 0 ? erreur : EIO);
  }
  // A failure for what errno says now.
  static resultat de_errno() { return echec(errno); }

  explicit operator bool() const { return erreur_ == 0; }
  // The reason of a failure; 0 for a success.
  int erreur() const { return erreur_; }

 private:
  explicit resultat(int erreur) : erreur_(erreur) {}
  int erreur_;
};

}  // namespace regression
