// simdjson, with which --summarize alone reads its lines, loaded when the
// program first needs it instead of by the dynamic loader at every start.
// The shared library brings the shared C++ runtime with it (libstdc++ and
// libgcc_s, which the program otherwise carries linked in), and loading and
// relocating the three cost a small run more than its whole computation.
//
// The parser's code is the header's, compiled into the program; of the
// library it needs simdjson::get_active_implementation (the code chosen for
// this processor) and, where the build does not inline the header's number
// parsing, simdjson::internal::from_chars, which chargement_simdjson.cpp
// defines to hand the calls on to the library once loaded; and one table,
// the error messages, which message_simdjson reads from the library too.
// Nothing else of the library may be called from the program: the link
// would fail on it.
#pragma once

#include <simdjson.h>

#include <string>

namespace regression {

// Loads the library, once for the process, by the name it was built
// against (its soname, "libsimdjson.so.14"). Returns true once it is
// loaded, or false with *erreur the dynamic loader's reason, in one line
// ("libsimdjson.so.14: cannot open shared object file: No such file or
// directory"), as often as it is asked. Call it before any parse.
bool charger_simdjson(std::string *erreur);

// simdjson::error_message(code), read from the loaded library's table.
// Only after charger_simdjson has returned true.
const char *message_simdjson(simdjson::error_code code);

}  // namespace regression
