// Memory blocks counted in 16-byte paragraphs.
//
// Each block is taken from the host allocator at exactly the size asked, so
// that a sanitizer sees any byte read or written outside it.
#include <limits>

#include "dos/dos.h"
#include "dos/dos_host_calls.h"

namespace dos {

void* DosAllocateParagraphs(std::size_t paragraphs) {
    // A count whose byte size cannot be represented is refused, not wrapped.
    if (paragraphs == 0 || paragraphs > std::numeric_limits<std::size_t>::max() / kParagraphBytes) {
        return nullptr;
    }
    return DosHost().malloc(paragraphs * kParagraphBytes);
}

void DosFreeParagraphs(void* block) {
    if (block != nullptr) {
        DosHost().free(block);
    }
}

}  // namespace dos
