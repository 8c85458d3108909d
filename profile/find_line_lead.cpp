// FindLineLead: the byte search under every scan of the image.
//
// A scan compares only the first bytes of lines, so it need not walk the
// lines at all: it asks for the next position whose bytes could begin a
// matching line and checks only there. This search runs over the image at
// close to memory speed: 64 bytes a step with AVX-512BW or AVX2 where the
// processor has them, with SSE2 (part of every x86-64 processor) otherwise,
// and byte by byte on other hosts, with the same result every way.
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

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

#include "dos/dos.h"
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

// The same search 64 bytes a lane group with AVX-512BW, for processors that
// have it. Its loads are aligned: a 64-byte load from anywhere else spans
// two cache lines, and a long file's scan would then run at half the speed
// of reading it. The first and last positions go to WideSearch.
//
// The steady state is bound by the vector units' throughput, so each group
// takes as few operations as the test allows, all of them vector ones: a
// group's bytes become a vector that is zero exactly where a lead begins,
// eight such vectors are reduced with a byte minimum, and one test and branch
// serve 512 bytes. A second byte is tested on the group's bytes shifted by
// one position, the last byte of the group before shifted in.
namespace widest {

// Ternary-logic truth tables (vpternlog) of its three operands a, b and c.
constexpr int kA = 0xF0;
constexpr int kB = 0xCC;
constexpr int kC = 0xAA;

// How a group's tests make its vector of misses. A byte test is
// (byte | caseBit) ^ target, zero exactly where the byte passes; a pair's
// misses are its first test shifted by one position or-ed with its second
// test, each form taking two operations besides the shift.
enum class Pair {
    kNone,          // no second byte: the first test alone
    kFirstExact,    // first caseBit 0: the bytes shifted, then their test
    kSameCase,      // both caseBits alike: the second test from the first
    kSecondExact,   // a letter, then a byte that is none: the second test on the bytes
};

// The operands of every test, each byte repeated. `exchange` turns the first
// test of a byte into its second when both fold alike (first target ^
// second target).
struct Tests {
    __m512i firstCase, firstTarget, secondCase, secondTarget, exchange, bracket;
};

__attribute__((target("avx512bw"))) inline __m512i Repeated(unsigned char byte) {
    return _mm512_set1_epi8(static_cast<char>(byte));
}

// The 64 positions before `current`'s: the last byte of `previous`, then
// `current`'s first 63.
__attribute__((target("avx512bw"))) inline __m512i ShiftedIn(__m512i previous, __m512i current) {
    // Qword-aligned first (previous's last 16 bytes, then current's first 48),
    // then byte-aligned within each 16-byte lane.
    // (The form with a mask of all eight qwords: g++ 12 warns of an
    // uninitialized operand inside the plain one's definition.)
    const __m512i lanes = _mm512_maskz_alignr_epi64(0xFF, current, previous, 6);
    return _mm512_alignr_epi8(current, lanes, 15);
}

// One group at `p`: `misses` is zero at byte j when a lead begins at p + j
// (kNone) or at p + j - 1 (a pair, whose first byte may be the previous
// group's last); `brackets` is zero where p + j holds "[". `carried` holds
// what the next group's shift needs of this one.
struct Group {
    __m512i misses, brackets;
};

template <Pair kPair>
__attribute__((target("avx512bw"))) inline Group TestGroup(const char* p, const Tests& t, __m512i& carried) {
    const __m512i bytes = _mm512_load_si512(p);
    Group group{};
    group.brackets = _mm512_xor_si512(bytes, t.bracket);
    if constexpr (kPair == Pair::kNone) {
        group.misses = _mm512_ternarylogic_epi32(bytes, t.firstCase, t.firstTarget, (kA | kB) ^ kC);
    } else if constexpr (kPair == Pair::kFirstExact) {
        const __m512i second = _mm512_ternarylogic_epi32(bytes, t.secondCase, t.secondTarget, (kA | kB) ^ kC);
        group.misses = _mm512_ternarylogic_epi32(ShiftedIn(carried, bytes), t.firstTarget, second, (kA ^ kB) | kC);
        carried = bytes;
    } else {
        const __m512i first = _mm512_ternarylogic_epi32(bytes, t.firstCase, t.firstTarget, (kA | kB) ^ kC);
        const __m512i shifted = ShiftedIn(carried, first);
        if constexpr (kPair == Pair::kSameCase) {
            group.misses = _mm512_ternarylogic_epi32(shifted, first, t.exchange, kA | (kB ^ kC));
        } else {
            group.misses = _mm512_ternarylogic_epi32(shifted, bytes, t.secondTarget, kA | (kB ^ kC));
        }
        carried = first;
    }
    return group;
}

// The group's one vector for the reduction: zero where either kind of lead is.
template <bool kBracket>
__attribute__((target("avx512bw"))) inline __m512i Either(const Group& group) {
    return kBracket ? _mm512_min_epu8(group.misses, group.brackets) : group.misses;
}

template <Pair kPair, bool kBracket>
__attribute__((target("avx512bw,avx2"))) const char* WidestSearch(const char* at, const char* to, ByteTest first,
                                                                  ByteTest second) {
    constexpr bool kSecond = kPair != Pair::kNone;
    constexpr std::ptrdiff_t kPast = kSecond ? 1 : 0;
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    const char* const aligned = at + ((64 - address % 64) % 64);
    if (to - aligned < 64) {
        return WideSearch<kSecond, kBracket>(at, to, first, second);
    }
    // The positions before the first aligned one, each with its second byte.
    if (const char* found = WideSearch<kSecond, kBracket>(at, aligned + kPast, first, second)) {
        return found;
    }
    at = aligned;
    const Tests tests = {
        Repeated(first.caseBit),  Repeated(first.target),
        Repeated(second.caseBit), Repeated(second.target),
        Repeated(static_cast<unsigned char>(first.target ^ second.target)), Repeated('['),
    };
    // What the first group's shift takes in for the position before
    // `aligned`, done above: a byte that fails the first test.
    __m512i carried = kPair == Pair::kFirstExact ? Repeated(static_cast<unsigned char>(~first.target))
                                                 : Repeated(0xFF);
    // Eight groups a step, one test and branch for the 512 bytes. A step that
    // holds a lead is done again group by group below, which finds it.
    while (to - at >= 512) {
        const __m512i before = carried;
        const Group g0 = TestGroup<kPair>(at, tests, carried);
        const Group g1 = TestGroup<kPair>(at + 64, tests, carried);
        const Group g2 = TestGroup<kPair>(at + 128, tests, carried);
        const Group g3 = TestGroup<kPair>(at + 192, tests, carried);
        const Group g4 = TestGroup<kPair>(at + 256, tests, carried);
        const Group g5 = TestGroup<kPair>(at + 320, tests, carried);
        const Group g6 = TestGroup<kPair>(at + 384, tests, carried);
        const Group g7 = TestGroup<kPair>(at + 448, tests, carried);
        const __m512i low = _mm512_min_epu8(_mm512_min_epu8(Either<kBracket>(g0), Either<kBracket>(g1)),
                                            _mm512_min_epu8(Either<kBracket>(g2), Either<kBracket>(g3)));
        const __m512i high = _mm512_min_epu8(_mm512_min_epu8(Either<kBracket>(g4), Either<kBracket>(g5)),
                                             _mm512_min_epu8(Either<kBracket>(g6), Either<kBracket>(g7)));
        const __m512i all = _mm512_min_epu8(low, high);
        if (_mm512_testn_epi8_mask(all, all) != 0) {
            carried = before;
            break;
        }
        at += 512;
    }
    while (to - at >= 64) {
        const Group group = TestGroup<kPair>(at, tests, carried);
        const std::uint64_t leads = _mm512_testn_epi8_mask(group.misses, group.misses);
        const std::uint64_t brackets = kBracket ? _mm512_testn_epi8_mask(group.brackets, group.brackets) : 0;
        if ((leads | brackets) != 0) {
            // A pair's bit j stands for position j - 1: the earlier of the two.
            const char* const lead = leads != 0 ? at + std::countr_zero(leads) - kPast : to;
            const char* const bracket = brackets != 0 ? at + std::countr_zero(brackets) : to;
            return lead < bracket ? lead : bracket;
        }
        at += 64;
    }
    // The last group's last position, whose second byte was not loaded, on.
    return WideSearch<kSecond, kBracket>(at - kPast, to, first, second);
}

}  // namespace widest

bool HasWideSearch() { return QUARNEL_PROCESSOR_HAS_AVX2(); }

bool HasWidestSearch() { return QUARNEL_PROCESSOR_HAS_AVX2() && QUARNEL_PROCESSOR_HAS_AVX512BW(); }
#endif

// The widest search the processor has.
LeadSearchWidth WidestSearch() {
#if defined(QUARNEL_WIDE_SEARCH)
    static const LeadSearchWidth widest = HasWidestSearch() ? LeadSearchWidth::kAvx512
                                          : HasWideSearch() ? LeadSearchWidth::kAvx2
                                                            : LeadSearchWidth::kSse2;
#elif defined(__SSE2__)
    constexpr LeadSearchWidth widest = LeadSearchWidth::kSse2;
#else
    constexpr LeadSearchWidth widest = LeadSearchWidth::kBytes;
#endif
    return widest;
}

// How the searches run: the step's width, which the processor has, and
// whether a lone byte without case goes to the C library's memchr.
struct Way {
    LeadSearchWidth width;
    bool memchr;
};

// The way for a width asked for. The widths are listed widest first, so a
// width the processor lacks is one listed before the widest it has.
Way WayFor(LeadSearchWidth asked) {
    const LeadSearchWidth widest = WidestSearch();
    if (asked == LeadSearchWidth::kWidest) {
        return {widest, true};
    }
    return {asked < widest ? widest : asked, false};
}

// What SetLeadSearchWidth asked for, or kNotSet.
constexpr int kNotSet = -1;
std::atomic<int> gSetWidth{kNotSet};

// The way searches run now. QUARNEL_SEARCH is read on the first search of
// the process, once whatever the threads (a function's static is made once).
Way CurrentWay() {
    const int set = gSetWidth.load(std::memory_order_relaxed);
    if (set != kNotSet) {
        return WayFor(static_cast<LeadSearchWidth>(set));
    }
    static const Way fromEnvironment = WayFor(LeadSearchWidthNamed(dos::DosGetEnvironment("QUARNEL_SEARCH")));
    return fromEnvironment;
}

template <bool kSecond, bool kBracket>
const char* SearchAs(LeadSearchWidth width, const char* at, const char* to, ByteTest first, ByteTest second) {
    switch (width) {
#if defined(QUARNEL_WIDE_SEARCH)
        case LeadSearchWidth::kAvx512: {
            using widest::Pair;
            if constexpr (!kSecond) {
                return widest::WidestSearch<Pair::kNone, kBracket>(at, to, first, second);
            } else if (first.caseBit == 0) {
                return widest::WidestSearch<Pair::kFirstExact, kBracket>(at, to, first, second);
            } else if (second.caseBit == first.caseBit) {
                return widest::WidestSearch<Pair::kSameCase, kBracket>(at, to, first, second);
            }
            return widest::WidestSearch<Pair::kSecondExact, kBracket>(at, to, first, second);
        }
        case LeadSearchWidth::kAvx2:
            return WideSearch<kSecond, kBracket>(at, to, first, second);
#endif
        case LeadSearchWidth::kBytes:
            return SearchBytes<kSecond, kBracket>(at, to, first, second);
        default:
            return Search<kSecond, kBracket>(at, to, first, second);
    }
}

}  // namespace

LeadSearchWidth LeadSearchWidthNamed(const char* name) {
    if (name == nullptr) {
        return LeadSearchWidth::kWidest;
    }
    const std::pair<const char*, LeadSearchWidth> names[] = {
        {"avx512", LeadSearchWidth::kAvx512},
        {"avx2", LeadSearchWidth::kAvx2},
        {"sse2", LeadSearchWidth::kSse2},
        {"bytes", LeadSearchWidth::kBytes},
    };
    for (const auto& [text, width] : names) {
        if (std::strcmp(name, text) == 0) {
            return width;
        }
    }
    return LeadSearchWidth::kWidest;
}

void SetLeadSearchWidth(LeadSearchWidth width) { gSetWidth.store(static_cast<int>(width), std::memory_order_relaxed); }

LeadSearchWidth ActiveLeadSearchWidth() { return CurrentWay().width; }

const char* FindLineLead(const char* from, const char* to, const char* lead, bool orBracket) {
    if (from >= to) {
        return nullptr;
    }
    // "[" as an alternative takes in every lead that begins with "[".
    if (orBracket && lead[0] == '[') {
        lead = "[";
        orBracket = false;
    }
    const Way way = CurrentWay();
    const ByteTest first = MakeByteTest(lead[0]);
    if (lead[1] == '\0') {
        if (orBracket) {
            return SearchAs<false, true>(way.width, from, to, first, first);
        }
        if (first.caseBit == 0 && way.memchr) {
            return static_cast<const char*>(std::memchr(from, lead[0], static_cast<std::size_t>(to - from)));
        }
        return SearchAs<false, false>(way.width, from, to, first, first);
    }
    const ByteTest second = MakeByteTest(lead[1]);
    return orBracket ? SearchAs<true, true>(way.width, from, to, first, second)
                     : SearchAs<true, false>(way.width, from, to, first, second);
}

}  // namespace profile
