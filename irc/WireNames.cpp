/*
 * Maps names between the bytes a server sends and the text the program shows, in both directions.
 * Decode reads bytes through the converter, adds a mark when the encoding they came in is not the
 * connection's own, and records the pair in both maps until kMaxRemembered is reached. Encode
 * looks first for remembered bytes, then converts by the mark's encoding, then by the connection's
 * encoding when that is JIS, and otherwise sends the text unchanged. Reset empties both maps, so
 * it belongs wherever the connection's encoding changes.
 */
#include "irc/WireNames.h"

#include <array>
#include <utility>

namespace {

using zephtal::WireOrigin;

// Tried in this order by Decode, Encode and MarkOf; Ascii has no mark because IsOwn counts it as
// every connection's own.
constexpr std::array<std::pair<WireOrigin, std::string_view>, 4> kMarks{{
    {WireOrigin::Utf8, " (UTF-8)"},
    {WireOrigin::Jis, " (JIS)"},
    {WireOrigin::ShiftJis, " (Shift_JIS)"},
    {WireOrigin::EucJp, " (EUC-JP)"},
}};

// Shift_JIS and EUC-JP are never a connection's own here, so names read in them are always marked.
bool IsOwn(WireOrigin origin, zephtal::WireEncoding encoding) {
    return origin == WireOrigin::Ascii ||
           (origin == WireOrigin::Utf8 && encoding == zephtal::WireEncoding::Utf8) ||
           (origin == WireOrigin::Jis && encoding == zephtal::WireEncoding::Jis);
}

bool EndsWith(std::string_view text, std::string_view end) {
    // Strictly longer: a name that is only " (JIS)" does not count as ending in its mark, so it is
    // never cut down to an empty name.
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

void CWireNames::Reset(zephtal::WireEncoding encoding) {
    m_encoding = encoding;
    m_bytes.clear();
    m_read.clear();
}

std::string_view CWireNames::MarkOf(std::string_view name) {
    for (const auto& [origin, mark] : kMarks)
        if (EndsWith(name, mark))
            return mark;
    return {};
}

bool CWireNames::IsMarkWord(std::string_view word) {
    for (const auto& [origin, mark] : kMarks)
        if (word == mark.substr(1))
            return true;
    return false;
}

bool CWireNames::Decode(std::string_view wire, std::string* name, unsigned* status) {
    if (zephtal::IsPlainAscii(wire)) {
        name->assign(wire);
        return true;
    }
    // A channel or nick comes again and again: it is read through the converter once.
    if (const auto known = m_read.find(wire); known != m_read.end()) {
        *name = known->second;
        return true;
    }
    WireOrigin origin = WireOrigin::Ascii;
    // A failed name is neither marked nor remembered, so the same bytes go through the converter
    // again next time.
    if (!zephtal::FromWireText(m_loader, wire, name, status, &origin)) {
        name->clear();
        for (char c : wire)
            *name += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "\xEF\xBF\xBD";
        return false;
    }
    if (!IsOwn(origin, m_encoding))
        for (const auto& [from, mark] : kMarks)
            if (from == origin)
                *name += mark;
    // Both maps grow together and only while under the limit; a later name is not remembered, and
    // Encode rebuilds its bytes from its mark.
    if (m_read.size() < kMaxRemembered) {
        m_read.emplace(std::string(wire), *name);
        m_bytes[*name] = std::string(wire);
    }
    return true;
}

std::string CWireNames::Encode(const std::string& name) const {
    // An ASCII name that ends in a mark, such as "#a (JIS)", is not sent as it stands.
    if (zephtal::IsAscii(name) && MarkOf(name).empty())
        return name;
    if (const auto found = m_bytes.find(name); found != m_bytes.end())
        return found->second;
    unsigned status = 0;
    std::string out;
    for (const auto& [origin, mark] : kMarks)
        if (EndsWith(name, mark)) {
            std::string text = name.substr(0, name.size() - mark.size());
            if (zephtal::ToOriginText(m_loader, text, origin, &out, &status))
                return out;
            // When the mark's encoding cannot write the text, the text goes out without its mark.
            return text;
        }
    // JIS bytes are made only when SendableText reports nothing lost; otherwise the name falls
    // through to UTF-8.
    if (m_encoding == zephtal::WireEncoding::Jis) {
        std::string lost;
        const std::string sendable = zephtal::SendableText(m_loader, name, m_encoding, &lost);
        if (lost.empty() && zephtal::ToWireText(m_loader, sendable, &out, &status, m_encoding))
            return out;
    }
    return name; // UTF-8
}
