#include "version.h"

namespace regression {

#ifndef REGRESSION_VERSION
#error "the build gives the project's version as REGRESSION_VERSION"
#endif

const char kVersion[] = REGRESSION_VERSION;

}  // namespace regression
