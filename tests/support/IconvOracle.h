// glibc's iconv as an independent judge of what an encoding should look like.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// Converts the whole input, or gives nothing when any of it cannot be converted.
inline std::optional<std::string> Iconv(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (r != static_cast<std::size_t>(-1))
        r = iconv(cd, nullptr, nullptr, &dst, &dstLeft); // closes an open escape run
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || srcLeft != 0)
        return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

} // namespace testsupport
