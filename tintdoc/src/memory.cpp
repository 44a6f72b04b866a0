// Memory of the document model: what is not needed inline.
#include "memory.hpp"

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

Slab* newSlab(std::size_t refs) {
  void* mem = ::operator new(kSlabBytes, std::align_val_t(kSlabBytes));
  return ::new (mem) Slab{refs};
}

SlabCursors::~SlabCursors() {
  slabCursorsGone = true;
  for (Cursor& x : c)
    if (x.slab != nullptr) releaseSlab(x.slab);
}

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal
