#include "irc/MessageSplitter.h"

#include "platform/Utf8.h"

#include <algorithm>

namespace {

constexpr std::size_t kEscapeBytes = 3; // ESC $ B, ESC ( B

// Where the character at i ends, so that no piece ends inside one.
std::size_t CharacterEnd(std::string_view text, std::size_t i) {
    return i + zephtal::Utf8CharLength(text, i);
}

// A running estimate of the wire bytes of the text, one character at a time: exact for UTF-8,
// and for JIS once the text is what JIS can carry (every character above ASCII two bytes).
class Estimator {
public:
    explicit Estimator(zephtal::WireEncoding encoding)
        : m_jis(encoding == zephtal::WireEncoding::Jis) {}

    void Add(std::string_view character) {
        if (!m_jis) {
            m_bytes += character.size();
            return;
        }
        const bool wide = character.size() > 1;
        if (wide != m_inRun)
            m_bytes += kEscapeBytes; // a run opens, or the open one closes
        m_inRun = wide;
        m_bytes += wide ? 2 : 1;
    }
    // At least what the characters so far take, whatever runs they open.
    std::size_t Least() const { return m_bytes; }
    // So far, with a run still open closed.
    std::size_t Closed() const { return m_bytes + (m_inRun ? kEscapeBytes : 0); }

private:
    bool m_jis;
    bool m_inRun = false;
    std::size_t m_bytes = 0;
};

} // namespace

std::optional<std::size_t> CMessageSplitter::WireSize(std::string_view text) const {
    if (m_encoder) {
        const std::optional<std::string> wire = m_encoder(std::string(text));
        return wire ? std::optional<std::size_t>(wire->size()) : std::nullopt;
    }
    std::string wire;
    unsigned status = 0;
    if (!zephtal::ToWireText(m_loader, std::string(text), &wire, &status, m_encoding))
        return std::nullopt;
    return wire.size();
}

bool CMessageSplitter::Fits(const Render& render, std::string_view piece, Limits limits) const {
    const std::optional<std::size_t> line = WireSize(render(piece));
    if (!line || *line > limits.line)
        return false;
    if (limits.text == kNoLimit)
        return true;
    const std::optional<std::size_t> text = WireSize(piece);
    return text && *text <= limits.text;
}

std::size_t CMessageSplitter::FittingLength(const Render& render, std::string_view text,
                                            Limits limits) const {
    const std::optional<std::size_t> bare = WireSize(render({}));
    if (text.empty() || !bare || *bare >= limits.line)
        return 0;
    // Only the characters whose least wire size still fits the room the bare line leaves can be
    // candidates.
    const std::size_t room = std::min(limits.line - *bare, limits.text);
    std::vector<std::size_t> ends;
    std::size_t guess = 0; // in characters
    Estimator estimate(m_encoding);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = CharacterEnd(text, i);
        estimate.Add(text.substr(i, end - i));
        if (estimate.Least() > room)
            break;
        ends.push_back(end);
        if (estimate.Closed() <= room)
            guess = ends.size();
        i = end;
    }

    // A longer piece never takes fewer bytes. The converter, one line a time, is the judge; the
    // estimate says where to ask first, and the search widens from there only as far as the
    // estimate was wrong: a right guess costs two conversions, a whole text that fits one.
    const auto fits = [&](std::size_t count) {
        return Fits(render, text.substr(0, ends[count - 1]), limits);
    };
    std::size_t fitting = 0;               // known to fit
    std::size_t failing = ends.size() + 1; // known not to, or past the candidates
    if (guess > 0) {
        if (fits(guess))
            fitting = guess;
        else
            failing = guess;
    }
    if (fitting == guess) {
        for (std::size_t step = 1; fitting + step < failing; step *= 2) {
            if (!fits(fitting + step)) {
                failing = fitting + step;
                break;
            }
            fitting += step;
        }
    } else {
        for (std::size_t step = 1; failing > fitting + step; step *= 2) {
            if (fits(failing - step)) {
                fitting = failing - step;
                break;
            }
            failing -= step;
        }
    }
    while (failing - fitting > 1) {
        const std::size_t middle = fitting + (failing - fitting) / 2;
        (fits(middle) ? fitting : failing) = middle;
    }
    return fitting == 0 ? 0 : ends[fitting - 1];
}

std::vector<std::string_view> CMessageSplitter::Split(const Render& render, std::string_view text,
                                                      Limits limits) const {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t length = FittingLength(render, text.substr(start), limits);
        if (length == 0)
            break;
        pieces.push_back(text.substr(start, length));
        start += length;
    }
    return pieces;
}
