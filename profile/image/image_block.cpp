// The image's memory block: obtained in whole paragraphs, released once, by
// the ProfileImage that holds it.
//
// Each thread keeps the block of its last load, up to kHeldBlockBound bytes,
// for its next: a load then neither asks the host for memory nor touches
// fresh pages. A larger file gets a block of its own, released with the
// image. The kept block starts on a cache line: the host copies a file into
// memory so aligned markedly faster (about a tenth of a 32 KiB read here),
// and the line search then starts on its own alignment. Under
// AddressSanitizer the held block is poisoned between loads and beyond what
// a load asked for, so a read past the image still shows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/dos.h"
#include "profile/image/profile_state.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUARNEL_POISON_HELD_BLOCK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARNEL_POISON_HELD_BLOCK 1
#endif
#endif
#if defined(QUARNEL_POISON_HELD_BLOCK)
#include <sanitizer/asan_interface.h>
#define QUARNEL_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define QUARNEL_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define QUARNEL_POISON(block, size) static_cast<void>(0)
#define QUARNEL_UNPOISON(block, size) static_cast<void>(0)
#endif

namespace profile {
namespace {

// The kept block's alignment, a cache line, and the paragraphs taken beyond
// its size to reach it from wherever the host's block starts.
constexpr std::size_t kHeldAlignment = 64;
constexpr std::size_t kAlignmentParagraphs = kHeldAlignment / dos::kParagraphBytes;

// The calling thread's kept block, and whether the load in progress has it.
// Released when the thread ends.
struct HeldBlock {
    char* host = nullptr;   // as the host gave it, for its release
    char* block = nullptr;  // its first cache line, `size` bytes
    std::size_t size = 0;
    bool lent = false;

    HeldBlock() = default;
    HeldBlock(const HeldBlock&) = delete;
    HeldBlock& operator=(const HeldBlock&) = delete;
    ~HeldBlock() { Release(); }

    // Takes a block of `paragraphs` from the host, or none: false.
    bool Take(std::size_t paragraphs) {
        const std::size_t taken = paragraphs + kAlignmentParagraphs;
        host = static_cast<char*>(dos::DosAllocateParagraphs(taken));
        if (host == nullptr) {
            return false;
        }
        const std::size_t offset = reinterpret_cast<std::uintptr_t>(host) % kHeldAlignment;
        block = host + (offset != 0 ? kHeldAlignment - offset : 0);
        size = paragraphs * dos::kParagraphBytes;
        QUARNEL_POISON(host, taken * dos::kParagraphBytes);
        return true;
    }

    void Release() {
        QUARNEL_UNPOISON(host, size != 0 ? size + kHeldAlignment : 0);
        dos::DosFreeParagraphs(host);
        host = nullptr;
        block = nullptr;
        size = 0;
        lent = false;
    }
};

thread_local HeldBlock gHeld;

// Whole paragraphs for more than `byteCount` bytes.
std::size_t ParagraphsFor(std::size_t byteCount) { return byteCount / dos::kParagraphBytes + 1; }

}  // namespace

char* AllocateImageBlock(std::size_t byteCount) {
    HeldBlock& held = gHeld;
    const std::size_t paragraphs = ParagraphsFor(byteCount);
    if (held.lent || paragraphs > kHeldBlockBound / dos::kParagraphBytes) {
        return static_cast<char*>(dos::DosAllocateParagraphs(paragraphs));
    }
    if (held.size < byteCount) {
        held.Release();
        if (!held.Take(paragraphs)) {
            return nullptr;
        }
    }
    held.lent = true;
    QUARNEL_UNPOISON(held.block, byteCount);
    return held.block;
}

void FreeProfileImage(char* block) {
    HeldBlock& held = gHeld;
    if (block != nullptr && block == held.block) {
        held.lent = false;
        QUARNEL_POISON(held.block, held.size);
    } else {
        dos::DosFreeParagraphs(block);
    }
}

void ProfileImage::Release() noexcept {
    FreeProfileImage(block);
    block = nullptr;
    imageLength = fileLength = textLength = 0;
    std::memset(displacedBytes, 0, sizeof displacedBytes);
}

std::size_t HeldImageBlockSize() { return gHeld.size; }

void ReleaseHeldImageBlock() {
    if (!gHeld.lent) {
        gHeld.Release();
    }
}

}  // namespace profile
