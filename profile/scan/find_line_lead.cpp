// FindLineLead: the byte search under every scan of the image.
//
// A scan compares only the first bytes of lines, so it need not walk the
// lines at all: it asks for the next position whose bytes could begin a
// matching line and checks only there. This search runs over the image at
// close to memory speed: 512 bytes a step, in vectors of 64 bytes with
// AVX-512BW, 32 with AVX2 where the processor has them, 16 with SSE2 (part
// of every x86-64 processor) otherwise, and byte by byte on other hosts,
// with the same result every way. QUARNEL_SEARCH may ask for a narrower
// width, for measuring and diagnosis.
#include <algorithm>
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
#include "profile/scan/profile_scan.h"

namespace profile {
namespace {

// One byte's test: (byte | caseBit) == target. For a letter, caseBit is 0x20
// and target its lower case, which its two cases pass and no other byte
// does; for any other byte caseBit is 0 and the test is equality. Either way
// it is equality after FoldProfileByte, exactly. `written` is the byte as
// the caller wrote it, which tells the SSE2 filter which case to expect.
// The searches take it by reference: passed by value, its bytes were packed
// into a register through the stack at each call, a store the processor
// cannot forward to the wider load that follows it (a stall every call).
struct ByteTest {
    unsigned char caseBit;
    unsigned char target;
    unsigned char written;
};

ByteTest MakeByteTest(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    const bool letter = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z');
    return letter ? ByteTest{0x20, static_cast<unsigned char>(value | 0x20), value} : ByteTest{0, value, value};
}

bool Passes(ByteTest test, char byte) { return (static_cast<unsigned char>(byte) | test.caseBit) == test.target; }

// The search, one instance for each kind of lead: with or without a second
// byte, with or without "[" as an alternative. Byte by byte: ranges too
// short for a vector, and every range with QUARNEL_SEARCH=bytes or on hosts
// without SSE2; the reference every vector search is tested against.
template <bool kSecond, bool kBracket>
const char* SearchBytes(const char* at, const char* to, const ByteTest& first, const ByteTest& second) {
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

// The vector searches (SSE2 and AVX2 here, AVX-512BW below) share one
// shape, built to keep the vector units busy with tests alone:
//   - A vector of positions becomes a vector of misses, zero exactly where a
//     lead begins. A byte test is (byte | caseBit) ^ target, the second
//     byte's taken on the bytes loaded one position on, the two joined by
//     or; "[" joins by a byte minimum. A test of a byte without case takes
//     no or: each search is made for each way the lead's bytes fold.
//   - Eight 64-byte groups make a step. Their misses are reduced by byte
//     minimum to one vector, tested with one branch; a step that holds a
//     lead is done again group by group, which finds it.
//   - The steps' own loads are aligned. The first vector of a search and its
//     last are loaded wherever they fall, testing some positions twice.
//   - A second byte is read one past each position: it must lie before `to`,
//     so a pair's last position is tested only for "[".
//   - A section's lead ("[" and a letter) is tested as a pair like any
//     other, not as its "[" alone with the letter checked at each "[" found:
//     profiles of short sections hold a "[" every 120 bytes or so, and each
//     would cost a branch the processor cannot foresee and scalar work, more
//     than the pair's tests save (with SSE2, more instructions and time).
//     With SSE2 alone such a lead's steps are first put through a cheaper
//     filter (below).

// The search for a lead whose bytes fold as kFirstFolds and kSecondFolds
// say, picked from their case bits: kSearch<...>::Run(at, to, first, second).
template <template <bool, bool, bool, bool> class kSearch, bool kSecond, bool kBracket>
const char* ByFolding(const char* at, const char* to, const ByteTest& first, const ByteTest& second) {
    if constexpr (kSecond) {
        if (second.caseBit != 0) {
            return first.caseBit != 0 ? kSearch<kSecond, kBracket, true, true>::Run(at, to, first, second)
                                      : kSearch<kSecond, kBracket, false, true>::Run(at, to, first, second);
        }
    }
    return first.caseBit != 0 ? kSearch<kSecond, kBracket, true, false>::Run(at, to, first, second)
                              : kSearch<kSecond, kBracket, false, false>::Run(at, to, first, second);
}

// The last position of a pair's range, whose second byte lies at `to`:
// a lead only as "[".
template <bool kSecond, bool kBracket>
const char* LastPosition(const char* to) {
    return kSecond && kBracket && to[-1] == '[' ? to - 1 : nullptr;
}

#if defined(__SSE2__)
// With SSE2: 16 positions a vector, four a group.
//
// A lead of a byte without case and then a letter, the lead of each section
// whose name begins with a letter, takes five operations a vector in the
// exact test, and with SSE2 these bound the search, at close to twice the
// time of the C library's memchr. So its steps go through a filter of four
// first, bound by its two loads a vector instead (a tenth or more faster on
// the development machine), and only a step the filter suspects is tested
// exactly:
//   - The first byte is tested for equality, all ones where it passes; the
//     next byte is xor-ed with the complement of the letter's other case
//     (the one the caller did not write), which gives 0xFF for that case
//     and 0xDF for the written one. Their and is at least 0xDF where a lead
//     begins, and also where the first byte is followed by any other byte
//     of the other case's block of 32 (its letters, mostly); it is below
//     0xDF everywhere else. The step keeps the byte maximum.
//   - Sections tend to share one style, so "[Version]" is looked for among
//     names like "[Drivers]", whose second bytes never alarm.
//   - A false alarm costs a step tested twice and a branch the processor
//     did not foresee, more than the filter saves over about ten steps: past
//     one alarm in sixteen steps (two allowed at first), the rest of the
//     search is exact.
template <bool kSecond, bool kBracket, bool kFirstFolds, bool kSecondFolds>
struct NarrowSearch {
    struct Tests {
        __m128i firstCase, firstTarget, secondCase, secondTarget, bracket;
    };
    static constexpr bool kFiltered = kSecond && !kBracket && !kFirstFolds && kSecondFolds;

    // The filter's values for the 16 positions at `p`, aligned. The first
    // byte, without case, is the exact test's own target; `otherCase` is the
    // complement of the letter's other case, repeated.
    static __m128i Suspects(const char* p, const Tests& t, __m128i otherCase) {
        const __m128i firsts = _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), t.firstTarget);
        const __m128i letters = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), otherCase);
        return _mm_and_si128(firsts, letters);
    }

    static __m128i SuspectGroup(const char* p, const Tests& t, __m128i otherCase) {
        return _mm_max_epu8(_mm_max_epu8(Suspects(p, t, otherCase), Suspects(p + 16, t, otherCase)),
                            _mm_max_epu8(Suspects(p + 32, t, otherCase), Suspects(p + 48, t, otherCase)));
    }

    // Whether any position's value reaches 0xDF.
    static bool Alarmed(__m128i suspects) {
        return Zeros(_mm_subs_epu8(suspects, _mm_set1_epi8(static_cast<char>(0xDE)))) != 0xFFFF;
    }

    template <bool kAligned>
    static __m128i Misses(const char* p, const Tests& t) {
        const auto* const vector = reinterpret_cast<const __m128i*>(p);
        const __m128i bytes = kAligned ? _mm_load_si128(vector) : _mm_loadu_si128(vector);
        __m128i misses = _mm_xor_si128(kFirstFolds ? _mm_or_si128(bytes, t.firstCase) : bytes, t.firstTarget);
        if constexpr (kSecond) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            misses = _mm_or_si128(misses,
                                  _mm_xor_si128(kSecondFolds ? _mm_or_si128(next, t.secondCase) : next, t.secondTarget));
        }
        if constexpr (kBracket) {
            misses = _mm_min_epu8(misses, _mm_xor_si128(bytes, t.bracket));
        }
        return misses;
    }

    // One bit per position: set where `misses` is zero.
    static std::uint32_t Zeros(__m128i misses) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(misses, _mm_setzero_si128())));
    }

    // The misses of the 64 positions at `p`, aligned, reduced to one vector.
    static __m128i Group(const char* p, const Tests& t) {
        return _mm_min_epu8(_mm_min_epu8(Misses<true>(p, t), Misses<true>(p + 16, t)),
                            _mm_min_epu8(Misses<true>(p + 32, t), Misses<true>(p + 48, t)));
    }

    // The first lead among the 64 positions at `p`, aligned, or null.
    static const char* LeadInGroup(const char* p, const Tests& t) {
        if (Zeros(Group(p, t)) == 0) {
            return nullptr;
        }
        const std::uint64_t zeros = std::uint64_t{Zeros(Misses<true>(p, t))} |
                                    std::uint64_t{Zeros(Misses<true>(p + 16, t))} << 16 |
                                    std::uint64_t{Zeros(Misses<true>(p + 32, t))} << 32 |
                                    std::uint64_t{Zeros(Misses<true>(p + 48, t))} << 48;
        return p + std::countr_zero(zeros);
    }

    // The first lead among the 512 positions at `p`, aligned, or null: a step
    // the filter suspects. Apart, so that the compiler does not keep the
    // filter's loads for it in every step.
    __attribute__((noinline)) static const char* LeadInStep(const char* p, const Tests& t) {
        for (const char* group = p; group < p + 512; group += 64) {
            if (const char* lead = LeadInGroup(group, t)) {
                return lead;
            }
        }
        return nullptr;
    }

    // Steps of 512 positions from `at`, aligned, through the filter while it
    // pays: the first lead, or null with `at` moved past the steps done.
    static const char* FilteredSteps(const char*& at, const char* to, const ByteTest& second, const Tests& t) {
        const __m128i otherCase = _mm_set1_epi8(static_cast<char>(~(second.written ^ 0x20)));
        std::ptrdiff_t steps = 0;
        std::ptrdiff_t alarms = 0;
        while (to - at >= 512 + 1 && alarms <= 2 + steps / 16) {
            const __m128i low =
                _mm_max_epu8(_mm_max_epu8(SuspectGroup(at, t, otherCase), SuspectGroup(at + 64, t, otherCase)),
                             _mm_max_epu8(SuspectGroup(at + 128, t, otherCase), SuspectGroup(at + 192, t, otherCase)));
            const __m128i high =
                _mm_max_epu8(_mm_max_epu8(SuspectGroup(at + 256, t, otherCase), SuspectGroup(at + 320, t, otherCase)),
                             _mm_max_epu8(SuspectGroup(at + 384, t, otherCase), SuspectGroup(at + 448, t, otherCase)));
            if (Alarmed(_mm_max_epu8(low, high))) {
                if (const char* lead = LeadInStep(at, t)) {
                    return lead;
                }
                ++alarms;
            }
            ++steps;
            at += 512;
        }
        return nullptr;
    }

    static const char* Run(const char* at, const char* to, const ByteTest& first, const ByteTest& second) {
        constexpr std::ptrdiff_t kPast = kSecond ? 1 : 0;
        if (to - at < 16 + kPast) {
            return SearchBytes<kSecond, kBracket>(at, to, first, second);
        }
        const Tests t = {
            _mm_set1_epi8(static_cast<char>(first.caseBit)),  _mm_set1_epi8(static_cast<char>(first.target)),
            _mm_set1_epi8(static_cast<char>(second.caseBit)), _mm_set1_epi8(static_cast<char>(second.target)),
            _mm_set1_epi8('['),
        };
        if (const std::uint32_t zeros = Zeros(Misses<false>(at, t))) {
            return at + std::countr_zero(zeros);
        }
        const char* const last = to - kPast - 16;
        at = reinterpret_cast<const char*>((reinterpret_cast<std::uintptr_t>(at) + 16) & ~std::uintptr_t{15});
        while (reinterpret_cast<std::uintptr_t>(at) % 64 != 0 && to - at >= 16 + kPast) {
            if (const std::uint32_t zeros = Zeros(Misses<true>(at, t))) {
                return at + std::countr_zero(zeros);
            }
            at += 16;
        }
        if constexpr (kFiltered) {
            if (const char* lead = FilteredSteps(at, to, second, t)) {
                return lead;
            }
        }
        while (to - at >= 512 + kPast) {
            __m128i low = _mm_min_epu8(Group(at, t), Group(at + 64, t));
            __m128i high = _mm_min_epu8(Group(at + 128, t), Group(at + 192, t));
            low = _mm_min_epu8(low, _mm_min_epu8(Group(at + 256, t), Group(at + 320, t)));
            high = _mm_min_epu8(high, _mm_min_epu8(Group(at + 384, t), Group(at + 448, t)));
            if (Zeros(_mm_min_epu8(low, high)) != 0) {
                break;
            }
            at += 512;
        }
        while (to - at >= 64 + kPast) {
            if (const char* lead = LeadInGroup(at, t)) {
                return lead;
            }
            at += 64;
        }
        while (to - at >= 16 + kPast) {
            if (const std::uint32_t zeros = Zeros(Misses<true>(at, t))) {
                return at + std::countr_zero(zeros);
            }
            at += 16;
        }
        if (at < last + 16) {
            if (const std::uint32_t zeros = Zeros(Misses<false>(last, t))) {
                return last + std::countr_zero(zeros);
            }
        }
        return LastPosition<kSecond, kBracket>(to);
    }
};
#endif

template <bool kSecond, bool kBracket>
const char* Search(const char* at, const char* to, const ByteTest& first, const ByteTest& second) {
#if defined(__SSE2__)
    return ByFolding<NarrowSearch, kSecond, kBracket>(at, to, first, second);
#else
    return SearchBytes<kSecond, kBracket>(at, to, first, second);
#endif
}

#if defined(QUARNEL_WIDE_SEARCH)
// With AVX2: 32 positions a vector, two a group (compiled for AVX2 here
// alone, and called only after the processor said so).
template <bool kSecond, bool kBracket, bool kFirstFolds, bool kSecondFolds>
struct WideSearchOf {
    struct Tests {
        __m256i firstCase, firstTarget, secondCase, secondTarget, bracket;
    };

    template <bool kAligned>
    __attribute__((target("avx2"))) static __m256i Misses(const char* p, const Tests& t) {
        const auto* const vector = reinterpret_cast<const __m256i*>(p);
        const __m256i bytes = kAligned ? _mm256_load_si256(vector) : _mm256_loadu_si256(vector);
        __m256i misses = _mm256_xor_si256(kFirstFolds ? _mm256_or_si256(bytes, t.firstCase) : bytes, t.firstTarget);
        if constexpr (kSecond) {
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
            misses = _mm256_or_si256(
                misses, _mm256_xor_si256(kSecondFolds ? _mm256_or_si256(next, t.secondCase) : next, t.secondTarget));
        }
        if constexpr (kBracket) {
            misses = _mm256_min_epu8(misses, _mm256_xor_si256(bytes, t.bracket));
        }
        return misses;
    }

    __attribute__((target("avx2"))) static std::uint32_t Zeros(__m256i misses) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(misses, _mm256_setzero_si256())));
    }

    __attribute__((target("avx2"))) static __m256i Group(const char* p, const Tests& t) {
        return _mm256_min_epu8(Misses<true>(p, t), Misses<true>(p + 32, t));
    }

    __attribute__((target("avx2"))) static const char* Run(const char* at, const char* to,
                                                          const ByteTest& first, const ByteTest& second) {
        constexpr std::ptrdiff_t kPast = kSecond ? 1 : 0;
        if (to - at < 32 + kPast) {
            // The SSE2 code is compiled without the VEX encoding, and each of
            // its instructions would pay for the upper halves of the vector
            // registers being in use (a stall of about 100 ns a call here):
            // they are cleared first, which g++ 12 leaves out before a tail
            // call.
            _mm256_zeroupper();
            return Search<kSecond, kBracket>(at, to, first, second);
        }
        const Tests t = {
            _mm256_set1_epi8(static_cast<char>(first.caseBit)),  _mm256_set1_epi8(static_cast<char>(first.target)),
            _mm256_set1_epi8(static_cast<char>(second.caseBit)), _mm256_set1_epi8(static_cast<char>(second.target)),
            _mm256_set1_epi8('['),
        };
        if (const std::uint32_t zeros = Zeros(Misses<false>(at, t))) {
            return at + std::countr_zero(zeros);
        }
        const char* const last = to - kPast - 32;
        at = reinterpret_cast<const char*>((reinterpret_cast<std::uintptr_t>(at) + 32) & ~std::uintptr_t{31});
        while (reinterpret_cast<std::uintptr_t>(at) % 64 != 0 && to - at >= 32 + kPast) {
            if (const std::uint32_t zeros = Zeros(Misses<true>(at, t))) {
                return at + std::countr_zero(zeros);
            }
            at += 32;
        }
        while (to - at >= 512 + kPast) {
            __m256i low = _mm256_min_epu8(Group(at, t), Group(at + 64, t));
            __m256i high = _mm256_min_epu8(Group(at + 128, t), Group(at + 192, t));
            low = _mm256_min_epu8(low, _mm256_min_epu8(Group(at + 256, t), Group(at + 320, t)));
            high = _mm256_min_epu8(high, _mm256_min_epu8(Group(at + 384, t), Group(at + 448, t)));
            if (Zeros(_mm256_min_epu8(low, high)) != 0) {
                break;
            }
            at += 512;
        }
        while (to - at >= 64 + kPast) {
            if (Zeros(Group(at, t)) != 0) {
                const std::uint64_t zeros = std::uint64_t{Zeros(Misses<true>(at, t))} |
                                            std::uint64_t{Zeros(Misses<true>(at + 32, t))} << 32;
                return at + std::countr_zero(zeros);
            }
            at += 64;
        }
        if (to - at >= 32 + kPast) {
            if (const std::uint32_t zeros = Zeros(Misses<true>(at, t))) {
                return at + std::countr_zero(zeros);
            }
            at += 32;
        }
        if (at < last + 32) {
            if (const std::uint32_t zeros = Zeros(Misses<false>(last, t))) {
                return last + std::countr_zero(zeros);
            }
        }
        return LastPosition<kSecond, kBracket>(to);
    }
};

template <bool kSecond, bool kBracket>
const char* WideSearch(const char* at, const char* to, const ByteTest& first, const ByteTest& second) {
    return ByFolding<WideSearchOf, kSecond, kBracket>(at, to, first, second);
}

// The same search 64 bytes a lane group with AVX-512BW, for processors that
// have it. Its loads are aligned: a 64-byte load from anywhere else spans
// two cache lines, and a long file's scan would then run at half the speed
// of reading it. The positions before the first aligned group and after the
// last are tested in a group of their own, loaded with the others masked
// off, which the processor neither reads nor faults on: a short range, as a
// key's search in its section mostly is, costs one or two such groups and
// no call to a narrower search.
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
// group's last); `brackets` is zero where p + j holds "[".
struct Group {
    __m512i misses, brackets;
};

// Tests the group at `p`. `carried` comes in holding what this group's shift
// takes from the group before it, and leaves holding the same of this one,
// for the next.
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

// The positions with a lead among the `count` (1 to 64) from `from`, any
// position before the search's end `to`, as bits (bit j for from + j); a
// pair's second byte is read only before `to`, so the last position of the
// range is a lead only as "[".
template <Pair kPair, bool kBracket>
__attribute__((target("avx512bw"))) inline std::uint64_t LeadsAmong(const char* from, std::size_t count,
                                                                    const char* to, const Tests& t) {
    const auto first = [](std::size_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; };
    const __mmask64 positions = first(count);
    const __m512i bytes = _mm512_maskz_loadu_epi8(positions, from);
    const __m512i firstTest = _mm512_ternarylogic_epi32(bytes, t.firstCase, t.firstTarget, (kA | kB) ^ kC);
    std::uint64_t leads = 0;
    if constexpr (kPair == Pair::kNone) {
        leads = _mm512_mask_testn_epi8_mask(positions, firstTest, firstTest);
    } else {
        const __mmask64 paired = first(std::min(count, static_cast<std::size_t>(to - from - 1)));
        const __m512i next = _mm512_maskz_loadu_epi8(paired, from + 1);
        const __m512i secondTest = _mm512_ternarylogic_epi32(next, t.secondCase, t.secondTarget, (kA | kB) ^ kC);
        const __m512i misses = _mm512_or_si512(firstTest, secondTest);
        leads = _mm512_mask_testn_epi8_mask(paired, misses, misses);
    }
    if constexpr (kBracket) {
        leads |= _mm512_mask_cmpeq_epi8_mask(positions, bytes, t.bracket);
    }
    return leads;
}

template <Pair kPair, bool kBracket>
__attribute__((target("avx512bw,avx2"))) const char* WidestSearch(const char* at, const char* to,
                                                                  const ByteTest& first, const ByteTest& second) {
    constexpr bool kSecond = kPair != Pair::kNone;
    constexpr std::ptrdiff_t kPast = kSecond ? 1 : 0;
    const Tests tests = {
        Repeated(static_cast<unsigned char>(first.caseBit)),  Repeated(static_cast<unsigned char>(first.target)),
        Repeated(static_cast<unsigned char>(second.caseBit)), Repeated(static_cast<unsigned char>(second.target)),
        Repeated(static_cast<unsigned char>(first.target ^ second.target)), Repeated('['),
    };
    // The positions before the first aligned one, each with its second byte.
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    const char* const aligned = at + ((64 - address % 64) % 64);
    if (aligned != at) {
        const char* const headEnd = aligned < to ? aligned : to;
        if (const std::uint64_t leads =
                LeadsAmong<kPair, kBracket>(at, static_cast<std::size_t>(headEnd - at), to, tests)) {
            return at + std::countr_zero(leads);
        }
        if (headEnd == to) {
            return nullptr;
        }
        at = aligned;
    }
    const char* const groupsStart = at;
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
    // What is left: after the last group, its own last position (whose
    // second byte it did not load) on; without one, all from the first
    // aligned position. At most 64 positions either way.
    const char* const rest = at != groupsStart ? at - kPast : at;
    if (rest < to) {
        if (const std::uint64_t leads =
                LeadsAmong<kPair, kBracket>(rest, static_cast<std::size_t>(to - rest), to, tests)) {
            return rest + std::countr_zero(leads);
        }
    }
    return nullptr;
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
const char* SearchAs(LeadSearchWidth width, const char* at, const char* to, const ByteTest& first, const ByteTest& second) {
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
