#include "convert/Cp932.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace tamzu {
namespace {

struct Cp932Code {
    std::uint16_t unicode;
    std::uint16_t code;
};

#include "convert/Cp932Table.inc"

static_assert(std::is_sorted(std::begin(kUnicodeToCp932), std::end(kUnicodeToCp932),
                             [](Cp932Code a, Cp932Code b) { return a.unicode < b.unicode; }));

// The reverse table by pages of 256 characters, so a lookup is two reads instead of a search:
// every UTF-8 character received goes through it. Page 0 stays empty for the pages nothing uses.
constexpr std::size_t kPageCount = [] {
    bool used[256] = {};
    std::size_t count = 1;
    for (const Cp932Code entry : kUnicodeToCp932)
        if (!std::exchange(used[entry.unicode >> 8], true))
            ++count;
    return count;
}();

struct PagedTable {
    std::uint8_t page[256];
    std::uint16_t code[kPageCount][256];
};
static_assert(kPageCount <= 256);

constexpr PagedTable kPaged = [] {
    PagedTable table{};
    std::uint8_t next = 1;
    for (const Cp932Code entry : kUnicodeToCp932) {
        std::uint8_t& page = table.page[entry.unicode >> 8];
        if (page == 0)
            page = next++;
        // Where two entries name one character the first is iconv's pick, as a search finds it.
        std::uint16_t& code = table.code[page][entry.unicode & 0xFF];
        if (code == 0)
            code = entry.code;
    }
    return table;
}();

} // namespace

const std::uint16_t (*const kCp932Rows)[189] = kCp932ToUnicode;

const std::uint8_t* const kCp932PageOf = kPaged.page;
const std::uint16_t (*const kCp932PageCodes)[256] = kPaged.code;

} // namespace tamzu
