#pragma once

namespace qm {

// Called first thing in main(). Descriptions run to 100–200 KB, and each
// listing rule writes them anew: glibc would give such a block back to the
// system when it is freed and take it again (page by page) for the next
// one. The heap keeps up to 1 MB free at its top and serves blocks up to
// 4 MB itself; larger ones (a big picture) still go straight back. Nothing
// to do where the C library is another's.
void tuneHeap();

} // namespace qm
