/*
 * Walks the pattern once, putting the next argument, as given, in place of each "%s" or "%d". Once
 * the arguments run out, or a "%" ends the pattern, the rest is copied unchanged, so Fill("%s=%d",
 * {"a"}) gives "a=%d".
 */
#include "session/TextFormat.h"

namespace zephtal {

std::string Fill(const std::string& pattern, std::initializer_list<std::string> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'd') && next != args.end()) {
            out += *next++;
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

} // namespace zephtal
