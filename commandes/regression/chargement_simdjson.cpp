#include "chargement_simdjson.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace regression {

namespace {

using implementation_active =
    simdjson::internal::atomic_ptr<const simdjson::implementation> &(*)();

struct fermer_bibliotheque {
  void operator()(void *poignee) const { dlclose(poignee); }
};

// What the program takes from the library, and why it could not, once.
struct bibliotheque {
  std::unique_ptr<void, fermer_bibliotheque> poignee;
  implementation_active active = nullptr;
  const simdjson::internal::error_code_info *messages = nullptr;
  std::string raison;
};

// The two symbols under their C++ names, as the compiler mangles them:
// simdjson::get_active_implementation() and simdjson::internal::error_codes.
constexpr const char kActive[] = "_ZN8simdjson25get_active_implementationEv";
constexpr const char kMessages[] = "_ZN8simdjson8internal11error_codesE";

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
  void *const active = dlsym(b.poignee.get(), kActive);
  void *const messages = dlsym(b.poignee.get(), kMessages);
  if (active == nullptr || messages == nullptr) {
    b.raison = std::string(REGRESSION_SIMDJSON_SONAME) + ": no symbol " +
               (active == nullptr ? kActive : kMessages);
    b.poignee.reset();
    return b;
  }
  // dlsym gives a function's address as data.
  std::memcpy(&b.active, &active, sizeof b.active);
  b.messages =
      static_cast<const simdjson::internal::error_code_info *>(messages);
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

// The library's function that the header's parser calls for the code it
// runs on this processor, answered by the library itself once loaded. The
// program calls charger_simdjson before any parse and stops where it fails,
// so that a parse without the library is a fault of the program's.
simdjson::internal::atomic_ptr<const simdjson::implementation>
    &simdjson::get_active_implementation() {
  const auto active = regression::chargee().active;
  if (active == nullptr) {
    std::abort();
  }
  return active();
}
