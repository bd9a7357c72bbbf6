// Names (nicks, channels) as the server knows them: by their bytes. Two channels whose names read
// alike in different encodings (a UTF-8 "#日本語" and a JIS one) are two channels on the server,
// and a name the connection's encoding cannot write ("#café" in JIS) is still a name to answer.
// Inside the program a name is its text, with the encoding it came in written after it
// (" (UTF-8)") when that is not the connection's own, so no two names read alike; what goes back
// to the server is the bytes it came in.
#pragma once

#include "platform/WireText.h"

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

class CComponentLoader;

class CWireNames {
public:
    // Names remembered with their bytes, at most; past it a name goes out in the bytes its text
    // and mark make, which are the same for all but unusual escapes.
    static constexpr std::size_t kMaxRemembered = 4096;

    explicit CWireNames(CComponentLoader& loader) : m_loader(loader) {}

    // The connection's own encoding; forgets the names of the one before.
    void Reset(zephtal::WireEncoding encoding);

    // The name for the bytes a server sent; false when they could not be read (the text then
    // stands with U+FFFD for every byte above ASCII) and *status says why.
    bool Decode(std::string_view wire, std::string* name, unsigned* status);
    // The bytes for a name: those it came in, or those its mark names, or the connection's
    // encoding; UTF-8 where that cannot write it (a name typed in JIS with an emoji in it).
    std::string Encode(const std::string& name) const;

    // The mark of a name that came in another encoding than the connection's; empty for one that
    // did not.
    static std::string_view MarkOf(std::string_view name);
    // Whether a word of a line is a mark ("(UTF-8)"), the end of the name before it.
    static bool IsMarkWord(std::string_view word);

private:
    CComponentLoader& m_loader;
    zephtal::WireEncoding m_encoding = zephtal::WireEncoding::Jis;
    std::unordered_map<std::string, std::string> m_bytes;   // name -> its bytes on the wire
    std::map<std::string, std::string, std::less<>> m_read; // bytes -> name: read once each
};
