#include "convert/Cp932.h"

#include <algorithm>
#include <iterator>

namespace tamzu {
namespace {

struct Cp932Code {
    std::uint16_t unicode;
    std::uint16_t code;
};

#include "convert/Cp932Table.inc"

constexpr int TableRow(unsigned char lead) {
    if (lead >= 0x81 && lead <= 0x9F)
        return lead - 0x81;
    if (lead >= 0xE0 && lead <= 0xFC)
        return lead - 0xE0 + 0x1F;
    return -1;
}

static_assert(std::is_sorted(std::begin(kUnicodeToCp932), std::end(kUnicodeToCp932),
                             [](Cp932Code a, Cp932Code b) { return a.unicode < b.unicode; }));

} // namespace

char32_t Cp932ToUnicode(unsigned char lead, unsigned char trail) {
    const int row = TableRow(lead);
    if (row < 0 || trail < 0x40 || trail > 0xFC)
        return 0;
    return kCp932ToUnicode[row][trail - 0x40];
}

std::uint16_t UnicodeToCp932(char32_t c) {
    if (c > 0xFFFF)
        return 0;
    const auto* found =
        std::lower_bound(std::begin(kUnicodeToCp932), std::end(kUnicodeToCp932), c,
                         [](Cp932Code entry, char32_t wanted) { return entry.unicode < wanted; });
    return found != std::end(kUnicodeToCp932) && found->unicode == c ? found->code : 0;
}

} // namespace tamzu
