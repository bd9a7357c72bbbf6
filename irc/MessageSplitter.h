// Cuts the text of an outgoing command into pieces whose lines fit a budget as they go on the
// wire: converted to JIS (escapes counted; every piece's line is converted alone, so each closes
// its own run with ESC ( B) or UTF-8. Pieces end between characters. The caller says how
// a piece becomes its line, so one splitter serves messages, actions (the CTCP framing in every
// piece) and reasons.
#pragma once

#include "platform/WireText.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CComponentLoader;

class CMessageSplitter {
public:
    // The whole command line, CR LF included, for a piece of the text.
    using Render = std::function<std::string(std::string_view piece)>;
    static constexpr std::size_t kNoLimit = std::size_t(-1);

    // The most wire bytes the line may take (CR LF included), and the text alone (a server's
    // TOPICLEN or KICKLEN).
    struct Limits {
        std::size_t line;
        std::size_t text = kNoLimit;
    };

    // How the client makes a wire line of one of its lines (names in the encoding they have on
    // the server); nothing when it cannot.
    using Encoder = std::function<std::optional<std::string>(const std::string& line)>;

    explicit CMessageSplitter(CComponentLoader& loader) : m_loader(loader) {}
    void SetEncoding(zephtal::WireEncoding encoding) { m_encoding = encoding; }
    zephtal::WireEncoding Encoding() const { return m_encoding; }
    // Lines are measured through the encoder, when set, instead of converted whole.
    void SetEncoder(Encoder encoder) { m_encoder = std::move(encoder); }

    // The bytes the text takes on the wire; nothing when it cannot be converted.
    std::optional<std::size_t> WireSize(std::string_view text) const;
    // Whether the piece's line, and the piece itself, fit.
    bool Fits(const Render& render, std::string_view piece, Limits limits) const;
    // The longest start of the text, ending between characters, that fits; 0 when not even its
    // first character does.
    std::size_t FittingLength(const Render& render, std::string_view text, Limits limits) const;
    // The text in successive pieces that each fit, together the whole text; they stop short of
    // its end only where not even one character fits (none at all when the first does not).
    std::vector<std::string_view> Split(const Render& render, std::string_view text,
                                        Limits limits) const;

private:
    CComponentLoader& m_loader;
    zephtal::WireEncoding m_encoding = zephtal::WireEncoding::Jis;
    Encoder m_encoder;
};
