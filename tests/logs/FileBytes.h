// Whole files as raw bytes, so expectations see every CR, LF and Shift_JIS byte exactly.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace logtest {

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace logtest
