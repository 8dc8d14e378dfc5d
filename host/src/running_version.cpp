/*
 * Supplies the running version, fixed at compile time by QUELLMAR_VERSION.
 */
#include "identity.h"

#ifndef QUELLMAR_VERSION
#error "QUELLMAR_VERSION must be set by the build"
#endif

namespace quellmar {
std::string_view runningVersion() { return QUELLMAR_VERSION; }
}  // namespace quellmar
