// Large blocks that are about to be written whole (page pictures, decoded images, a file read into memory):
// their pages are mapped in one request instead of one fault at a time.
#pragma once

#include <cstddef>

namespace brinvale {

// Maps the whole pages inside Block..Block+Bytes now. Taking a large block's pages one fault at a time
// costs more than drawing a simple page (on virtual machines many times more). Blocks of several
// megabytes are offered transparent huge pages as well. Both are hints: where the system refuses them
// the pages come on first touch as before. Small blocks are left alone.
void MapAhead(void* Block, size_t Bytes);

}  // namespace brinvale
