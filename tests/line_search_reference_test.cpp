// The image searches against plain line-by-line references, on many
// generated images: FindLineLead against a byte-by-byte search, and
// FindProfileLine, FindProfileLineOrHeader and LocateProfileEntry against
// the walk over every line that their rules describe. Each image lives in a
// block of exactly its size, so a read past the sentinel shows under
// AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "profile/image/profile_state.h"
#include "profile/scan/profile_scan.h"

namespace {

using profile::FoldProfileByte;
using profile::ProfileImage;
using profile::IsProfileWhitespace;
using profile::LeadSearchWidth;

// Each test runs once for every width FindLineLead can take, so that every
// way is checked whatever the processor.
class LineSearchReference : public ::testing::TestWithParam<LeadSearchWidth> {
protected:
    void SetUp() override { profile::SetLeadSearchWidth(GetParam()); }
    void TearDown() override { profile::SetLeadSearchWidth(LeadSearchWidth::kWidest); }
};

INSTANTIATE_TEST_SUITE_P(EveryWidth, LineSearchReference,
                         ::testing::Values(LeadSearchWidth::kWidest, LeadSearchWidth::kAvx512, LeadSearchWidth::kAvx2,
                                           LeadSearchWidth::kSse2, LeadSearchWidth::kBytes),
                         [](const ::testing::TestParamInfo<LeadSearchWidth>& info) {
                             return info.param == LeadSearchWidth::kWidest   ? "Widest"
                                    : info.param == LeadSearchWidth::kAvx512 ? "Avx512"
                                    : info.param == LeadSearchWidth::kAvx2   ? "Avx2"
                                    : info.param == LeadSearchWidth::kSse2   ? "Sse2"
                                                                             : "Bytes";
                         });

// QUARNEL_SEARCH's texts, exactly as written; anything else is the widest.
// A width asked for is taken, or the widest the processor has when it lacks
// it: never a narrower one.
TEST(LeadSearchWidthTest, NamesAWidthOrTheWidest) {
    const struct {
        const char* name;
        LeadSearchWidth width;
    } cases[] = {
        {"avx512", LeadSearchWidth::kAvx512}, {"avx2", LeadSearchWidth::kAvx2},   {"sse2", LeadSearchWidth::kSse2},
        {"bytes", LeadSearchWidth::kBytes},   {nullptr, LeadSearchWidth::kWidest}, {"", LeadSearchWidth::kWidest},
        {"AVX2", LeadSearchWidth::kWidest},   {"avx2 ", LeadSearchWidth::kWidest}, {"sse", LeadSearchWidth::kWidest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(profile::LeadSearchWidthNamed(c.name), c.width) << (c.name != nullptr ? c.name : "(unset)");
    }
    for (const LeadSearchWidth asked : {LeadSearchWidth::kAvx512, LeadSearchWidth::kAvx2, LeadSearchWidth::kSse2,
                                        LeadSearchWidth::kBytes}) {
        profile::SetLeadSearchWidth(asked);
        const LeadSearchWidth active = profile::ActiveLeadSearchWidth();
        EXPECT_TRUE(active <= asked && active != LeadSearchWidth::kWidest) << static_cast<int>(asked);
    }
    profile::SetLeadSearchWidth(LeadSearchWidth::kBytes);
    EXPECT_EQ(profile::ActiveLeadSearchWidth(), LeadSearchWidth::kBytes);
    profile::SetLeadSearchWidth(LeadSearchWidth::kWidest);
    EXPECT_LE(profile::ActiveLeadSearchWidth(), LeadSearchWidth::kSse2);
}

// ---- References ---------------------------------------------------------------

bool MatchesFolded(const char* at, const char* pattern, std::size_t length, const char* end) {
    if (length > static_cast<std::size_t>(end - at)) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (FoldProfileByte(static_cast<unsigned char>(at[i])) != FoldProfileByte(static_cast<unsigned char>(pattern[i]))) {
            return false;
        }
    }
    return true;
}

// True when `name` is the whole name of the line at `at`: only blanks
// (space, TAB) follow it up to an "=" or the line's end, CR or LF.
bool IsKeyName(const char* at, std::size_t length, const char* end) {
    const char* after = at + length;
    while (after < end && (*after == ' ' || *after == '\t')) ++after;
    return after < end && (*after == '=' || *after == '\r' || *after == '\n');
}

// The scan as its rules read: skip whitespace (ignoring the limit), compare
// the line unless it is a comment, pass the rest of the line while the count
// is below the limit, and stop once it is not. With `asKey` the pattern must
// be the line's whole name, and holds no line end.
const char* ReferenceFindLine(const ProfileImage& image, const char* start, const char* pattern, std::ptrdiff_t limit,
                              bool asKey = false) {
    const char* const end = image.block + image.imageLength + 3;
    const std::size_t patternLength = std::strpbrk(pattern, "\r\n") != nullptr && asKey ? 0 : std::strlen(pattern);
    const char* at = start;
    std::ptrdiff_t count = 0;
    while (at < end) {
        while (at < end && IsProfileWhitespace(static_cast<unsigned char>(*at))) {
            ++at;
            ++count;
        }
        if (at == end) break;
        if (*at != ';' && patternLength > 0 && MatchesFolded(at, pattern, patternLength, end) &&
            (!asKey || IsKeyName(at, patternLength, end))) {
            return at;
        }
        while (at < end && *at != '\n' && count < limit) {
            ++at;
            ++count;
        }
        if (count >= limit) return nullptr;
    }
    return nullptr;
}

struct Located {
    const char* sectionStart;
    const char* keyLine;
    const char* valueStart;
    const char* regionEnd;
    bool operator==(const Located&) const = default;
};

// The locator in its plain order: the section (a byte order mark at the
// start passed over), its end, then the key up to that end, then the "="
// after the key's name and the value, to the line's end. Null wherever it
// finds nothing.
Located ReferenceLocate(const ProfileImage& loaded, const char* section, const char* key) {
    Located r{nullptr, nullptr, nullptr, nullptr};
    if (loaded.imageLength == 0) return r;
    const char* const image = loaded.block;
    const char* const textEnd = image + loaded.imageLength;
    // Appended piece by piece: g++ 12 at -O2 takes "[" + std::string(...) for
    // an overlapping copy (-Wrestrict) where there is none.
    std::string header;
    if (section != nullptr) {
        header.append("[").append(section).append("]");
    }
    if (section != nullptr) {
        const bool mark = loaded.imageLength >= 3 && std::memcmp(image, "\xEF\xBB\xBF", 3) == 0;
        const std::size_t skip = mark ? 3 : 0;
        r.sectionStart =
            ReferenceFindLine(loaded, image + skip, header.c_str(), static_cast<std::ptrdiff_t>(loaded.imageLength - skip));
        if (r.sectionStart == textEnd + 1) r.sectionStart = nullptr;
    }
    if (r.sectionStart == nullptr) {
        r.regionEnd = textEnd;
        return r;
    }
    const char* const headerEnd = r.sectionStart + header.size();
    const auto limit = static_cast<std::ptrdiff_t>(loaded.imageLength) - (r.sectionStart - image);
    const char* sectionEnd = ReferenceFindLine(loaded, headerEnd, "[", limit);
    r.regionEnd = sectionEnd != nullptr ? sectionEnd : textEnd;
    if (key == nullptr) {
        r.keyLine = r.regionEnd;
        return r;
    }
    r.keyLine = ReferenceFindLine(loaded, headerEnd, key, r.regionEnd - headerEnd, true);
    if (r.keyLine != nullptr && r.keyLine >= r.regionEnd) r.keyLine = nullptr;
    if (r.keyLine == nullptr) return r;
    const char* equals = r.keyLine + std::strlen(key);
    while (*equals == ' ' || *equals == '\t') ++equals;
    if (*equals != '=') return r;
    const char* value = equals + 1;
    while (static_cast<unsigned char>(*value) <= 32 && *value != '\r' && *value != '\n') ++value;
    r.valueStart = value;
    r.regionEnd = static_cast<const char*>(std::memchr(value, '\n', static_cast<std::size_t>(textEnd - value) + 1)) + 1;
    return r;
}

// ---- Generated images -----------------------------------------------------------

// An image in a block of exactly its size: the text, its final LF and the
// sentinel, lent to a ProfileImage for the scope.
class Image {
public:
    explicit Image(const std::string& text) : block_(new char[text.size() + 3]) {
        std::memcpy(block_.get(), text.data(), text.size());
        block_[text.size()] = '\n';
        block_[text.size() + 1] = '[';
        block_[text.size() + 2] = ']';
        image_.block = block_.get();
        image_.imageLength = text.size();
    }
    // The block is the test's own: taken back before the image would free it.
    ~Image() { image_.block = nullptr; }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    const char* at(std::size_t offset) const { return block_.get() + offset; }
    const ProfileImage& image() const { return image_; }

private:
    std::unique_ptr<char[]> block_;
    ProfileImage image_;
};

// Pieces of profile text with the bytes the searches treat specially: line
// ends, whitespace, comments, brackets, "=", both cases, a byte above 127,
// NUL, and bytes that differ from a letter or "[" only in bit 0x20.
const std::vector<std::string> kPieces = {
    "[Version]", "[version]", "[VERSION] ", "[A]", "[a]", "[", "]", "[note", "{", "[V",
    "NFS", "nfs", "NfS", "NFSX", "N", "n", "F", "\x0e", "\xce", "@", "`", "=", " = ", "2.1.0.0", "x",
    "\r\n", "\r\n", "\n", "\n", " ", "  ", "\t", "\v", "\f", "\r", ";", "; c", std::string(1, '\0'), "\x82",
    "\xEF\xBB\xBF",
};

// Random pieces, now and then after a byte order mark.
std::string RandomText(std::mt19937& rng) {
    std::string text = std::uniform_int_distribution<int>(0, 7)(rng) == 0 ? "\xEF\xBB\xBF" : "";
    const int pieces = std::uniform_int_distribution<int>(0, 40)(rng);
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    for (int i = 0; i < pieces; ++i) text += kPieces[pick(rng)];
    return text;
}

const char* const kPatterns[] = {"[Version]", "[version]", "[A]", "[a]", "[", "[V", "NFS", "nfs", "N", "NF", "NFSX",
                                 "F", ";", "; c", " NFS", "", "\x82", "]", "=", "{", "@", "`", "\xce", "\x0e",
                                 "NFS ", "NFS\t", "N\nF", "x\r"};

// FindLineLead's contract as plainly as it reads: whether a lead begins at
// `at`, its bytes before `to`, and the first such position in [from, to).
bool IsLead(const char* at, const char* to, const char* lead, bool orBracket) {
    const auto passes = [](char byte, char test) {
        return FoldProfileByte(static_cast<unsigned char>(byte)) == FoldProfileByte(static_cast<unsigned char>(test));
    };
    const bool pair = passes(at[0], lead[0]) && (lead[1] == '\0' || (at + 1 < to && passes(at[1], lead[1])));
    return pair || (orBracket && at[0] == '[');
}

const char* ReferenceLead(const char* from, const char* to, const char* lead, bool orBracket) {
    for (const char* at = from; at < to; ++at) {
        if (IsLead(at, to, lead, orBracket)) return at;
    }
    return nullptr;
}

TEST_P(LineSearchReference, FindLineLeadFindsTheFirstLeadOfEveryKind) {
    std::mt19937 rng(7);
    const char alphabet[] = "NnFf[{]@`\x0e\xce\x82 \r\n;=x";
    auto anyOf = [&](std::size_t count) { return alphabet[std::uniform_int_distribution<std::size_t>(0, count - 1)(rng)]; };
    for (int round = 0; round < 20000; ++round) {
        char lead[3] = {anyOf(sizeof alphabet - 1), round % 3 == 0 ? '\0' : anyOf(sizeof alphabet - 1), '\0'};
        const bool orBracket = round % 2 == 0;
        // Sparse or dense leads, so that the search runs through whole blocks
        // as well as stopping early; the bytes from `to` on repeat the lead's
        // second byte, so that reading one of them would show.
        const double density = round % 4 == 0 ? 0.5 : round % 4 == 1 ? 0.05 : 0.002;
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 300)(rng);
        const std::size_t from = std::uniform_int_distribution<std::size_t>(0, size)(rng);
        const std::size_t to = round % 5 == 0 ? size : std::uniform_int_distribution<std::size_t>(from, size)(rng);
        std::unique_ptr<char[]> block(new char[size]);
        for (std::size_t i = 0; i < size; ++i) {
            const bool dense = std::bernoulli_distribution(density)(rng);
            block[i] = i >= to ? (lead[1] != '\0' ? lead[1] : lead[0]) : dense ? anyOf(sizeof alphabet - 1) : 'x';
        }
        const char* expected = ReferenceLead(block.get() + from, block.get() + to, lead, orBracket);
        ASSERT_EQ(profile::FindLineLead(block.get() + from, block.get() + to, lead, orBracket), expected)
            << "round " << round << ", lead \"" << lead << "\", from " << from << ", to " << to;
    }
}

// Long runs, which the widest search takes in 64-byte groups and steps of
// eight groups from the first 64-byte boundary on: a lead (or, with "[" as an
// alternative, a "[") planted at each position near the edges of groups and
// steps, in text of near misses (either byte alone, the other case, the byte
// that differs from "[" in the case bit), for every kind of lead, several
// start alignments, and ends before, at and after the lead's second byte.
// Each block is aligned to 64 bytes and ends either at `to`, so that a read
// past it shows under AddressSanitizer, or a little after it, in bytes that
// would complete a lead; in the first case the planted lead is the only one,
// in the second the text after it holds others.
struct AlignedDelete {
    void operator()(char* block) const { operator delete[](block, std::align_val_t{64}); }
};

struct PlantedLead {
    const char* lead;
    bool orBracket;
    std::string planted;
    std::size_t from, to, at, size;  // `at` == `to`: nothing planted
    bool alone;
};

::testing::AssertionResult FindsPlantedLead(const PlantedLead& c, std::mt19937& rng) {
    const std::string lead = c.lead;
    const std::string misses =
        lead + static_cast<char>(lead[0] ^ 0x20) + static_cast<char>(lead.back() ^ 0x20) + "[{x\n \x82";
    const std::unique_ptr<char[], AlignedDelete> block(new (std::align_val_t{64}) char[c.size]);
    char* const text = block.get();
    for (std::size_t i = 0; i < c.size; ++i) {
        text[i] = i >= c.to ? lead[(i - c.to + 1) % lead.size()]
                            : misses[std::uniform_int_distribution<std::size_t>(0, misses.size() - 1)(rng)];
    }
    if (c.at < c.to) std::memcpy(text + c.at, c.planted.data(), std::min(c.planted.size(), c.size - c.at));
    // No lead before the planted one, and with `alone` none after it either:
    // each is broken up.
    const std::size_t plantedEnd = std::min(c.at + c.planted.size(), c.to);
    for (std::size_t i = c.from; i < (c.alone ? c.to : c.at); ++i) {
        if ((i < c.at || i >= plantedEnd) && IsLead(text + i, text + c.to, c.lead, c.orBracket)) text[i] = 'x';
    }
    const char* const expected = ReferenceLead(text + c.from, text + c.to, c.lead, c.orBracket);
    const char* const found = profile::FindLineLead(text + c.from, text + c.to, c.lead, c.orBracket);
    if (found == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "lead \"" << c.lead << "\"" << (c.orBracket ? " or [" : "") << ", from "
                                         << c.from << ", to " << c.to << ", \"" << c.planted << "\" planted at " << c.at
                                         << ", block of " << c.size << ": found " << (found ? found - text : -1)
                                         << ", expected " << (expected ? expected - text : -1);
}

TEST_P(LineSearchReference, FindLineLeadFindsALeadAtEveryGroupEdge) {
    struct Kind {
        const char* lead;
        bool orBracket;
    };
    // Each way the two byte tests combine (exact or folded, in either
    // order), with and without "[" as an alternative, and single bytes.
    const Kind kinds[] = {{"[v", false}, {"==", false}, {"=N", true}, {"NF", false}, {"nf", true},
                          {"N=", false}, {"n1", true},  {"n", false}, {"N", true},   {"=", true}};
    const std::size_t starts[] = {0, 1, 17, 63, 64 + 40};
    // Relative to the first 64-byte boundary at or after the start: around
    // group and step edges, and inside each group of a step. kNowhere plants
    // nothing, so that the search runs to the end.
    constexpr std::ptrdiff_t kNowhere = 1 << 20;
    const std::ptrdiff_t places[] = {-2,  -1,  0,   1,   62,  63,  64,  65,  100,  150,  222,  300,  333, 400,
                                     447, 448, 510, 511, 512, 513, 574, 575, 576, 1023, 1024, 1086, 1087, kNowhere};
    const std::ptrdiff_t ends[] = {0, 1, 63, 64, 65, 511, 512, 513, 575, 576, 577, 1100, 1151, 1152, 1153};
    std::mt19937 rng(17);
    for (const Kind& kind : kinds) {
        for (const bool bracketPlanted : {false, kind.orBracket}) {
            for (const std::size_t from : starts) {
                const auto boundary = static_cast<std::ptrdiff_t>((from + 63) / 64 * 64);
                for (const std::ptrdiff_t end : ends) {
                    const auto to = static_cast<std::size_t>(boundary + end);
                    for (const std::ptrdiff_t place : places) {
                        const std::size_t at = place == kNowhere ? to : static_cast<std::size_t>(boundary + place);
                        if (to < from || boundary + place < static_cast<std::ptrdiff_t>(from) || at > to) continue;
                        for (const std::size_t slack : {0, 5}) {
                            // Alone in the run when the block ends at `to`, so
                            // that each step's own test must find it.
                            const PlantedLead planted{kind.lead, kind.orBracket, bracketPlanted ? "[" : kind.lead,
                                                      from, to, at, to + slack, slack == 0};
                            ASSERT_TRUE(FindsPlantedLead(planted, rng));
                        }
                    }
                }
            }
        }
    }
}

// Short and long runs from every start alignment, which the vector searches
// take as a first vector wherever it falls, aligned vectors and steps, and a
// last vector that ends at `to`: a lead (or "[") planted at each of the first
// and the last 36 positions, with `to` just before, at and after the edges of
// 16-, 32- and 64-byte vectors.
TEST_P(LineSearchReference, FindLineLeadFindsALeadNearEitherEndFromEveryAlignment) {
    struct Kind {
        const char* lead;
        bool orBracket;
    };
    const Kind kinds[] = {{"[v", false}, {"NF", true}, {"=", true}, {"n", false}};
    const std::size_t lengths[] = {15, 16, 17, 33, 34, 65, 66, 600};
    std::mt19937 rng(19);
    for (const Kind& kind : kinds) {
        for (const bool bracketPlanted : {false, kind.orBracket}) {
            for (std::size_t from = 0; from < 64; ++from) {
                for (const std::size_t length : lengths) {
                    const std::size_t to = from + length;
                    for (std::size_t offset = 0; offset <= std::min<std::size_t>(72, length); ++offset) {
                        // The first 36 positions, the last 36, and nothing.
                        const std::size_t at = offset < 36 ? from + offset : offset < 72 ? to - (offset - 35) : to;
                        if (at < from || at > to) continue;
                        for (const std::size_t slack : {0, 5}) {
                            const PlantedLead planted{kind.lead, kind.orBracket, bracketPlanted ? "[" : kind.lead,
                                                      from, to, at, to + slack, slack == 0};
                            ASSERT_TRUE(FindsPlantedLead(planted, rng));
                        }
                    }
                }
            }
        }
    }
}

// A lead of a byte without case and then a letter, as every section name
// beginning with a letter gives, in long runs of lines that begin with the
// same byte and another name: names in the lead's written case, in the
// other case, or bytes at the edges of either case's block of 32 and above
// 127; lines close together or far apart; the lead, in either case, planted
// near the start, at a step's edge, far on, near the end, or nowhere. (The
// SSE2 search tests such a lead through a filter that suspects the names of
// the other case too, and goes on exactly when it suspects too often.)
TEST_P(LineSearchReference, FindLineLeadFindsALeadAmongLinesOfOtherNames) {
    const char* const leads[] = {"[V", "[v", "=a", "[Z"};
    const std::size_t spacings[] = {24, 700, 6000};
    // From either start, the steps of 512 positions begin at 64: 575 and 4159
    // are a step's last positions.
    const std::size_t places[] = {5, 575, 4159, 12000, 19400, 19998, 20000};
    constexpr std::size_t kSize = 20000;
    std::mt19937 rng(23);
    for (const char* lead : leads) {
        const char written = lead[1];
        const char other = static_cast<char>(written ^ 0x20);
        std::string sameCase, otherCase;
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            if ((letter | 0x20) == (written | 0x20)) continue;
            const char upper = static_cast<char>(letter - 'a' + 'A');
            sameCase += (written & 0x20) != 0 ? letter : upper;
            otherCase += (other & 0x20) != 0 ? letter : upper;
        }
        const std::string edges = "@[\\]^_`{|}~\x7f\x80\xdf\xff" "0=";
        for (const std::string& names : {sameCase, otherCase, edges + sameCase + otherCase}) {
            for (const std::size_t spacing : spacings) {
                for (const std::size_t place : places) {
                    for (const char letter : {written, other}) {
                        const std::unique_ptr<char[], AlignedDelete> block(new (std::align_val_t{64}) char[kSize]);
                        for (std::size_t i = 0; i < kSize; ++i) {
                            block[i] = i % spacing == 0 ? lead[0]
                                       : i % spacing == 1
                                           ? names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(rng)]
                                       : i % spacing == spacing - 2 ? '\r'
                                       : i % spacing == spacing - 1 ? '\n'
                                                                     : 'x';
                        }
                        if (place < kSize) {
                            block[place] = lead[0];
                            if (place + 1 < kSize) block[place + 1] = letter;
                        }
                        for (const std::size_t from : {0, 1}) {
                            const char* const text = block.get();
                            ASSERT_EQ(profile::FindLineLead(text + from, text + kSize, lead, false),
                                      ReferenceLead(text + from, text + kSize, lead, false))
                                << "lead \"" << lead << "\", names \"" << names << "\", every " << spacing
                                << ", planted at " << place << " as " << letter << ", from " << from;
                        }
                    }
                }
            }
        }
    }
}

TEST_P(LineSearchReference, FindProfileLineComparesTheLinesTheLineWalkCompares) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomText(rng);
        Image image(text);
        for (int query = 0; query < 12; ++query) {
            const std::size_t start = std::uniform_int_distribution<std::size_t>(0, text.size() + 3)(rng);
            const char* pattern = kPatterns[std::uniform_int_distribution<std::size_t>(0, std::size(kPatterns) - 1)(rng)];
            const auto limit = std::uniform_int_distribution<std::ptrdiff_t>(-2, static_cast<std::ptrdiff_t>(text.size()) + 4)(rng);
            const char* const expected = ReferenceFindLine(image.image(), image.at(start), pattern, limit);
            ASSERT_EQ(profile::FindProfileLine(image.image(), image.at(start), pattern, limit), expected)
                << "round " << round << ", start " << start << ", pattern \"" << pattern << "\", limit " << limit;
            // As a key, or "[": whichever of the two the walk meets first.
            const char* const asKey = ReferenceFindLine(image.image(), image.at(start), pattern, limit, true);
            const char* const header = ReferenceFindLine(image.image(), image.at(start), "[", limit);
            const char* const either = asKey == nullptr ? header : header == nullptr ? asKey : std::min(asKey, header);
            ASSERT_EQ(profile::FindProfileLineOrHeader(image.image(), image.at(start), pattern, limit), either)
                << "round " << round << ", start " << start << ", pattern \"" << pattern << "\", limit " << limit;
        }
    }
}

TEST_P(LineSearchReference, LocateProfileEntryReportsWhatThePlainOrderReports) {
    const char* const sections[] = {"Version", "version", "A", "a", "", "]", "V", "x\n[", nullptr};
    const char* const keys[] = {"NFS", "nfs", "N", "NFSX", "NFS ", "[", "[A", "", ";", " NFS", "]", "=", "\x82", "N\nF", "x\r",
                                nullptr};
    std::mt19937 rng(13);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomText(rng);
        Image image(text);
        for (const char* section : sections) {
            for (const char* key : keys) {
                const Located expected = ReferenceLocate(image.image(), section, key);
                const profile::ProfilePositions found = profile::LocateProfileEntry(image.image(), section, key);
                const Located got{found.sectionStart, found.keyLine, found.valueStart, found.regionEnd};
                ASSERT_TRUE(got == expected) << "round " << round << ", section " << (section ? section : "(null)")
                                             << ", key " << (key ? key : "(null)");
            }
        }
    }
}

}  // namespace

// The word-wide fold, the names' comparison and their hash, which take
// eight bytes a step and the rest one by one, against the byte fold: every
// pair of bytes, at a place in the first word, the last of it, and the tail.
TEST(FoldedNames, AgreeWithTheByteFoldForEveryPairOfBytes) {
    for (const std::size_t place : {std::size_t{0}, std::size_t{7}, std::size_t{9}}) {
        for (int a = 0; a < 256; ++a) {
            std::string one = "Sect-ion=Z_";
            one[place] = static_cast<char>(a);
            if (place < 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, one.data(), 8);
                const std::uint64_t folded = profile::FoldProfileWord(word);
                char bytes[8];
                std::memcpy(bytes, &folded, 8);
                for (std::size_t i = 0; i < 8; ++i) {
                    ASSERT_EQ(static_cast<unsigned char>(bytes[i]), FoldProfileByte(static_cast<unsigned char>(one[i])))
                        << "byte " << a << " at " << place;
                }
            }
            for (int b = 0; b < 256; ++b) {
                std::string other = "sECT-ION=z_";
                other[place] = static_cast<char>(b);
                const bool same = FoldProfileByte(static_cast<unsigned char>(a)) == FoldProfileByte(static_cast<unsigned char>(b));
                ASSERT_EQ(profile::SameFoldedName(one, other), same) << a << " and " << b << " at " << place;
                if (same) {
                    ASSERT_EQ(profile::FoldedNameHash(one), profile::FoldedNameHash(other)) << a << " and " << b;
                }
            }
        }
    }
    // Lengths differ: never the same name, whatever the bytes.
    EXPECT_FALSE(profile::SameFoldedName("abc", std::string("abc\0", 4)));
}
