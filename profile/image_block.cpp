// The image's memory block: obtained in whole paragraphs, released once.
#include "dos/dos.h"
#include "profile/profile_state.h"

namespace profile {

// One paragraph more than byteCount / 16, so the block is always larger than
// byteCount.
char* AllocateImageBlock(std::size_t byteCount) {
    return static_cast<char*>(dos::DosAllocateParagraphs(byteCount / dos::kParagraphBytes + 1));
}

void FreeProfileImage(char* block) {
    dos::DosFreeParagraphs(block);
    gProfile.image = nullptr;
}

}  // namespace profile
