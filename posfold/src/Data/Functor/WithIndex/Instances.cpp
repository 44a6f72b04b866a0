/*
 * Supplies the one non-template function of the library, its package string.
 */
#include "Data/Functor/WithIndex/Instances.hpp"

namespace Data::Functor::WithIndex::Instances {

const char* package() noexcept { return FAMILY_PACKAGE; }

}  // namespace Data::Functor::WithIndex::Instances
