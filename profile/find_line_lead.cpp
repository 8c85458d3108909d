// FindLineLead: the byte search under every scan of the image.
//
// A scan compares only the first bytes of lines, so it need not walk the
// lines at all: it asks for the next position whose bytes could begin a
// matching line and checks only there. This search runs over the image at
// close to memory speed: 64 bytes a step with AVX-512BW or AVX2 where the
// processor has them, with SSE2 (part of every x86-64 processor) otherwise,
// and byte by byte on other hosts, with the same result every way.
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUARNEL_WIDE_SEARCH 1
// The C library has asked the processor already; the compiler's own test
// would link in a start-up routine that asks again in every process, and
// each question is slow under a hypervisor.
#if __has_include(<sys/platform/x86.h>)
// A C header; clang knows no _Bool in C++, so it reads bool there.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#define QUARNEL_PROCESSOR_HAS_AVX2() CPU_FEATURE_ACTIVE(AVX2)
#define QUARNEL_PROCESSOR_HAS_AVX512BW() CPU_FEATURE_ACTIVE(AVX512BW)
#else
#define QUARNEL_PROCESSOR_HAS_AVX2() __builtin_cpu_supports("avx2")
#define QUARNEL_PROCESSOR_HAS_AVX512BW() __builtin_cpu_supports("avx512bw")
#endif
#endif

#include "profile/profile_state.h"

namespace profile {
namespace {

// One byte's test: (byte | caseBit) == target. For a letter, caseBit is 0x20
// and target its lower case, which its two cases pass and no other byte
// does; for any other byte caseBit is 0 and the test is equality. Either way
// it is equality after FoldProfileByte, exactly.
struct ByteTest {
    unsigned char caseBit;
    unsigned char target;
};

ByteTest MakeByteTest(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    const bool letter = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z');
    return letter ? ByteTest{0x20, static_cast<unsigned char>(value | 0x20)} : ByteTest{0, value};
}

bool Passes(ByteTest test, char byte) { return (static_cast<unsigned char>(byte) | test.caseBit) == test.target; }

LeadSearchWidth gWidth = LeadSearchWidth::kWidest;

// The search, one instance for each kind of lead: with or without a second
// byte, with or without "[" as an alternative. Byte by byte: the last
// positions of every search, and every position on hosts without SSE2.
template <bool kSecond, bool kBracket>
const char* SearchBytes(const char* at, const char* to, ByteTest first, ByteTest second) {
    for (; at < to; ++at) {
        if (Passes(first, at[0]) && (!kSecond || (to - at >= 2 && Passes(second, at[1])))) {
            return at;
        }
        if (kBracket && at[0] == '[') {
            return at;
        }
    }
    return nullptr;
}

// With SSE2: 16 positions a lane group, four groups a step.
template <bool kSecond, bool kBracket>
const char* Search(const char* at, const char* to, ByteTest first, ByteTest second) {
#if defined(__SSE2__)
    if (gWidth == LeadSearchWidth::kBytes) {
        return SearchBytes<kSecond, kBracket>(at, to, first, second);
    }
    const __m128i firstCase = _mm_set1_epi8(static_cast<char>(first.caseBit));
    const __m128i firstTarget = _mm_set1_epi8(static_cast<char>(first.target));
    const __m128i secondCase = _mm_set1_epi8(static_cast<char>(second.caseBit));
    const __m128i secondTarget = _mm_set1_epi8(static_cast<char>(second.target));
    const __m128i bracket = _mm_set1_epi8('[');
    // One lane per position of the 16 at `p`: all ones where a lead begins.
    const auto leads = [&](const char* p) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_cmpeq_epi8(_mm_or_si128(bytes, firstCase), firstTarget);
        if constexpr (kSecond) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            hit = _mm_and_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(next, secondCase), secondTarget));
        }
        if constexpr (kBracket) {
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, bracket));
        }
        return hit;
    };
    const auto mask = [](__m128i lanes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)); };
    // A second byte is read one past each position: it must lie before `to`.
    constexpr std::ptrdiff_t kPast = kSecond ? 1 : 0;
    while (to - at >= 64 + kPast) {
        const __m128i a = leads(at);
        const __m128i b = leads(at + 16);
        const __m128i c = leads(at + 32);
        const __m128i d = leads(at + 48);
        if (mask(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
            const std::uint64_t bits = std::uint64_t{mask(a)} | std::uint64_t{mask(b)} << 16 |
                                       std::uint64_t{mask(c)} << 32 | std::uint64_t{mask(d)} << 48;
            return at + std::countr_zero(bits);
        }
        at += 64;
    }
    while (to - at >= 16 + kPast) {
        const std::uint32_t bits = mask(leads(at));
        if (bits != 0) {
            return at + std::countr_zero(bits);
        }
        at += 16;
    }
#endif
    return SearchBytes<kSecond, kBracket>(at, to, first, second);
}

#if defined(QUARNEL_WIDE_SEARCH)
// The same search 32 bytes a lane group with AVX2, for processors that have
// it (compiled for AVX2 here alone, and called only after the processor
// said so). The last positions go to Search.
struct WideTests {
    __m256i firstCase, firstTarget, secondCase, secondTarget, bracket;
};

template <bool kSecond, bool kBracket>
__attribute__((target("avx2"))) inline std::uint32_t WideLeads(const char* p, const WideTests& t) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hit = _mm256_cmpeq_epi8(_mm256_or_si256(bytes, t.firstCase), t.firstTarget);
    if constexpr (kSecond) {
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        hit = _mm256_and_si256(hit, _mm256_cmpeq_epi8(_mm256_or_si256(next, t.secondCase), t.secondTarget));
    }
    if constexpr (kBracket) {
        hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(bytes, t.bracket));
    }
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
}

template <bool kSecond, bool kBracket>
__attribute__((target("avx2"))) const char* WideSearch(const char* at, const char* to, ByteTest first, ByteTest second) {
    const WideTests tests = {
        _mm256_set1_epi8(static_cast<char>(first.caseBit)),  _mm256_set1_epi8(static_cast<char>(first.target)),
        _mm256_set1_epi8(static_cast<char>(second.caseBit)), _mm256_set1_epi8(static_cast<char>(second.target)),
        _mm256_set1_epi8('['),
    };
    constexpr std::ptrdiff_t kPast = kSecond ? 1 : 0;
    while (to - at >= 64 + kPast) {
        const std::uint32_t low = WideLeads<kSecond, kBracket>(at, tests);
        const std::uint32_t high = WideLeads<kSecond, kBracket>(at + 32, tests);
        if ((low | high) != 0) {
            return at + std::countr_zero(std::uint64_t{low} | std::uint64_t{high} << 32);
        }
        at += 64;
    }
    // Search is compiled without the VEX encoding, and each of its SSE
    // instructions would pay for the upper halves of the vector registers
    // being in use (a stall of about 100 ns a call here): they are cleared
    // first. g++ 12 leaves the clearing out before this tail call.
    _mm256_zeroupper();
    return Search<kSecond, kBracket>(at, to, first, second);
}

// The same search 64 bytes a lane group with AVX-512BW, whose comparisons
// give bit masks directly, for processors that have it. Its loads are
// aligned: a 64-byte load from anywhere else spans two cache lines, and a
// long file's scan would then run at half the speed of reading it. The
// second byte's test is taken from the same load, shifted by one position.
// The first and last positions go to WideSearch.
template <bool kSecond, bool kBracket>
__attribute__((target("avx512bw,avx2"))) const char* WidestSearch(const char* at, const char* to, ByteTest first,
                                                                  ByteTest second) {
    constexpr std::ptrdiff_t kPast = kSecond ? 1 : 0;
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    const char* const aligned = at + ((64 - address % 64) % 64);
    if (to - aligned < 64 + kPast) {
        return WideSearch<kSecond, kBracket>(at, to, first, second);
    }
    // The positions before the first aligned one, each with its second byte.
    if (const char* found = WideSearch<kSecond, kBracket>(at, aligned + kPast, first, second)) {
        return found;
    }
    at = aligned;
    const __m512i firstCase = _mm512_set1_epi8(static_cast<char>(first.caseBit));
    const __m512i firstTarget = _mm512_set1_epi8(static_cast<char>(first.target));
    const __m512i secondCase = _mm512_set1_epi8(static_cast<char>(second.caseBit));
    const __m512i secondTarget = _mm512_set1_epi8(static_cast<char>(second.target));
    const __m512i bracket = _mm512_set1_epi8('[');
    // The positions of the 64 bytes at `p`, one bit each.
    const auto leads = [&](const char* p) __attribute__((target("avx512bw"))) {
        const __m512i bytes = _mm512_load_si512(p);
        // An OR with a zero case bit changes nothing: skipped for a lead
        // such as "[", the first byte of every section search.
        const __m512i folded = first.caseBit != 0 ? _mm512_or_si512(bytes, firstCase) : bytes;
        std::uint64_t hit = _mm512_cmpeq_epi8_mask(folded, firstTarget);
        if constexpr (kSecond) {
            const std::uint64_t passing = _mm512_cmpeq_epi8_mask(_mm512_or_si512(bytes, secondCase), secondTarget);
            // Bit i: the byte after position i passes; the last position's
            // next byte is the first of the next group.
            hit &= (passing >> 1) | (std::uint64_t{Passes(second, p[64])} << 63);
        }
        if constexpr (kBracket) {
            hit |= _mm512_cmpeq_epi8_mask(bytes, bracket);
        }
        return hit;
    };
    // Two groups a step, so that one test and branch serve 128 bytes.
    while (to - at >= 128 + kPast) {
        const std::uint64_t low = leads(at);
        const std::uint64_t high = leads(at + 64);
        if ((low | high) != 0) {
            return low != 0 ? at + std::countr_zero(low) : at + 64 + std::countr_zero(high);
        }
        at += 128;
    }
    while (to - at >= 64 + kPast) {
        if (const std::uint64_t hit = leads(at); hit != 0) {
            return at + std::countr_zero(hit);
        }
        at += 64;
    }
    return WideSearch<kSecond, kBracket>(at, to, first, second);
}

bool HasWideSearch() {
    static const bool has = QUARNEL_PROCESSOR_HAS_AVX2();
    return has;
}

bool HasWidestSearch() {
    static const bool has = QUARNEL_PROCESSOR_HAS_AVX2() && QUARNEL_PROCESSOR_HAS_AVX512BW();
    return has;
}

template <bool kSecond, bool kBracket>
const char* FastestSearch(const char* at, const char* to, ByteTest first, ByteTest second) {
    if (gWidth == LeadSearchWidth::kWidest && HasWidestSearch()) {
        return WidestSearch<kSecond, kBracket>(at, to, first, second);
    }
    if ((gWidth == LeadSearchWidth::kWidest || gWidth == LeadSearchWidth::kAvx2) && HasWideSearch()) {
        return WideSearch<kSecond, kBracket>(at, to, first, second);
    }
    return Search<kSecond, kBracket>(at, to, first, second);
}
#else
template <bool kSecond, bool kBracket>
const char* FastestSearch(const char* at, const char* to, ByteTest first, ByteTest second) {
    return Search<kSecond, kBracket>(at, to, first, second);
}
#endif

}  // namespace

void SetLeadSearchWidth(LeadSearchWidth width) { gWidth = width; }

const char* FindLineLead(const char* from, const char* to, const char* lead, bool orBracket) {
    if (from >= to) {
        return nullptr;
    }
    // "[" as an alternative takes in every lead that begins with "[".
    if (orBracket && lead[0] == '[') {
        lead = "[";
        orBracket = false;
    }
    const ByteTest first = MakeByteTest(lead[0]);
    if (lead[1] == '\0') {
        if (orBracket) {
            return FastestSearch<false, true>(from, to, first, first);
        }
        if (first.caseBit == 0 && gWidth == LeadSearchWidth::kWidest) {
            return static_cast<const char*>(std::memchr(from, lead[0], static_cast<std::size_t>(to - from)));
        }
        return FastestSearch<false, false>(from, to, first, first);
    }
    const ByteTest second = MakeByteTest(lead[1]);
    return orBracket ? FastestSearch<true, true>(from, to, first, second)
                     : FastestSearch<true, false>(from, to, first, second);
}

}  // namespace profile
