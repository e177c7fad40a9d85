#include "chargement_simdjson.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace regression {

namespace {

using implementation_active =
    simdjson::internal::atomic_ptr<const simdjson::implementation> &(*)();
using nombre_depuis = double (*)(const char *) noexcept;
using nombre_entre = double (*)(const char *, const char *) noexcept;

struct fermer_bibliotheque {
  void operator()(void *poignee) const { dlclose(poignee); }
};

// What the program takes from the library, and why it could not, once.
struct bibliotheque {
  std::unique_ptr<void, fermer_bibliotheque> poignee;
  implementation_active active = nullptr;
  // The parsing of a number that the fast path leaves to the C library's
  // rules, which an unoptimised build calls out of line.
  nombre_depuis nombre = nullptr;
  nombre_entre nombre_borne = nullptr;
  const simdjson::internal::error_code_info *messages = nullptr;
  std::string raison;
};

// The address of the symbol named `nom` (its C++ name as the compiler
// mangles it) into *cible, or false with b->raison saying which is missing.
template <typename T>
bool prendre(bibliotheque *b, const char *nom, T *cible) {
  void *const adresse = dlsym(b->poignee.get(), nom);
  if (adresse == nullptr) {
    b->raison = std::string(REGRESSION_SIMDJSON_SONAME) + ": no symbol " + nom;
    return false;
  }
  // dlsym gives a function's address as data, of a pointer's size.
  static_assert(std::is_pointer_v<T>);
  std::memcpy(cible, &adresse, sizeof adresse);
  return true;
}

bibliotheque ouvrir() {
  bibliotheque b;
  // The library binds its own references at once and keeps its symbols to
  // itself. It brings the shared C++ runtime with it, which it alone uses:
  // the program's runtime is linked in, and the program exports none of it.
  // What crosses between the two (the parser's buffers, made and freed by
  // the library) goes through the one C library's malloc and free.
  b.poignee.reset(dlopen(REGRESSION_SIMDJSON_SONAME, RTLD_NOW | RTLD_LOCAL));
  if (b.poignee == nullptr) {
    b.raison = dlerror();
    return b;
  }
  if (!prendre(&b, "_ZN8simdjson25get_active_implementationEv", &b.active) ||
      !prendre(&b, "_ZN8simdjson8internal10from_charsEPKc", &b.nombre) ||
      !prendre(&b, "_ZN8simdjson8internal10from_charsEPKcS2_",
               &b.nombre_borne) ||
      !prendre(&b, "_ZN8simdjson8internal11error_codesE", &b.messages)) {
    b.active = nullptr;
    b.poignee.reset();
  }
  return b;
}

const bibliotheque &chargee() {
  static const bibliotheque b = ouvrir();
  return b;
}

}  // namespace

bool charger_simdjson(std::string *erreur) {
  const bibliotheque &b = chargee();
  if (b.active == nullptr) {
    *erreur = b.raison;
    return false;
  }
  return true;
}

const char *message_simdjson(simdjson::error_code code) {
  const auto i = static_cast<std::size_t>(code);
  const bibliotheque &b = chargee();
  // The table is in the codes' order, each entry naming its code.
  if (b.messages == nullptr || i >= simdjson::NUM_ERROR_CODES ||
      b.messages[i].code != code) {
    return "an error that the JSON reader does not name";
  }
  return b.messages[i].message;
}

}  // namespace regression

// The library's functions that the header's parser calls, answered by the
// library itself once loaded: the code it runs on this processor, and the
// parsing of a number out of its fast path. The program calls
// charger_simdjson before any parse and stops where it fails, so that a
// parse without the library is a fault of the program's.
namespace {

const regression::bibliotheque &chargee_pour_l_analyse() {
  const regression::bibliotheque &b = regression::chargee();
  if (b.active == nullptr) {
    std::abort();
  }
  return b;
}

}  // namespace

simdjson::internal::atomic_ptr<const simdjson::implementation>
    &simdjson::get_active_implementation() {
  return chargee_pour_l_analyse().active();
}

double simdjson::internal::from_chars(const char *first) noexcept {
  return chargee_pour_l_analyse().nombre(first);
}

double simdjson::internal::from_chars(const char *first,
                                      const char *end) noexcept {
  return chargee_pour_l_analyse().nombre_borne(first, end);
}
