#include "irc/MessageSplitter.h"

#include "platform/ShiftJis.h"

#include <algorithm>

namespace {

constexpr std::size_t kEscapeBytes = 3; // ESC $ B, ESC ( B
constexpr std::size_t kUtf8Wide = 3;    // any code page 932 character above ASCII, at most

// Where the character at i ends: a lead byte always takes the byte after it, as the converter
// reads it, so no piece ends between the two.
std::size_t CharacterEnd(std::string_view text, std::size_t i) {
    const bool pair =
        zephtal::IsSjisLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    return i + (pair ? 2 : 1);
}

// A running estimate of the wire bytes of Shift_JIS text, one character at a time.
class Estimator {
public:
    explicit Estimator(zephtal::WireEncoding encoding)
        : m_jis(encoding == zephtal::WireEncoding::Jis) {}

    void Add(std::string_view character) {
        const bool wide = character.size() == 2;
        if (!m_jis) {
            m_bytes += static_cast<unsigned char>(character[0]) < 0x80 ? 1 : kUtf8Wide;
            return;
        }
        if (wide != m_inRun)
            m_bytes += kEscapeBytes; // a run opens, or the open one closes
        m_inRun = wide;
        // A half-width katakana stays one 8-bit byte in JIS.
        m_bytes += character.size();
    }
    // So far, with a run still open closed.
    std::size_t Closed() const { return m_bytes + (m_inRun ? kEscapeBytes : 0); }

private:
    bool m_jis;
    bool m_inRun = false;
    std::size_t m_bytes = 0;
};

} // namespace

std::optional<std::size_t> CMessageSplitter::WireSize(std::string_view sjis) const {
    std::string wire;
    unsigned status = 0;
    if (!zephtal::ToWireText(m_loader, std::string(sjis), &wire, &status, m_encoding))
        return std::nullopt;
    return wire.size();
}

std::size_t CMessageSplitter::Estimate(std::string_view sjis) const {
    Estimator estimate(m_encoding);
    for (std::size_t i = 0; i < sjis.size();) {
        const std::size_t end = CharacterEnd(sjis, i);
        estimate.Add(sjis.substr(i, end - i));
        i = end;
    }
    return estimate.Closed();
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
    const std::string bare = render({});
    // Neither encoding takes fewer bytes than Shift_JIS, so only the characters within the room
    // the Shift_JIS line leaves can be candidates.
    if (text.empty() || bare.size() >= limits.line)
        return 0;
    const std::size_t room = std::min(limits.line - bare.size(), limits.text);
    const std::size_t base = Estimate(bare);
    std::vector<std::size_t> ends;
    std::size_t guess = 0; // in characters
    Estimator estimate(m_encoding);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = CharacterEnd(text, i);
        if (end > room)
            break;
        estimate.Add(text.substr(i, end - i));
        ends.push_back(end);
        if (base + estimate.Closed() <= limits.line && estimate.Closed() <= limits.text)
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
