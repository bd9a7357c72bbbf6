// libFuzzer target: any bytes as a received line (UTF-8 after reading, but a server can
// send anything) through CIrcMessage::Parse, then Render of the record. Aborts when the record
// breaks a property the client relies on whatever the server sent.
#include "irc/IrcMessage.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
}

// The parser only cuts the line into pieces: a piece it made up, or one reaching past the line's
// first CR or LF, would let a server smuggle a second line into whatever the client echoes.
void RequirePieceOf(std::string_view line, const std::string& field) {
    Require(line.find(field) != std::string_view::npos);
}

void CheckRecord(const CIrcMessage& m, std::string_view line) {
    Require(m.kind >= kindUnset && m.kind <= kindError);
    Require(m.type >= msgNone && m.type < kIrcMessageTypeCount);

    // A line too short to parse leaves the record as it was.
    if (m.kind == kindUnset) {
        const CIrcMessage blank;
        Require(m.type == blank.type && m.replyCode == blank.replyCode &&
                m.errorCode == blank.errorCode && m.host.empty() && m.nick.empty() &&
                m.user.empty() && m.server.empty() && m.text.empty() && m.targetNick.empty() &&
                m.newNick.empty() && m.userName.empty() && m.channel.empty() &&
                m.userCount == blank.userCount && m.params.empty() && m.channelModes.empty() &&
                m.userModes.empty());
        return;
    }

    // Each kind has its own number; the others keep their defaults.
    const CIrcMessage defaults;
    if (m.kind != kindReply)
        Require(m.replyCode == defaults.replyCode);
    if (m.kind != kindError)
        Require(m.errorCode == defaults.errorCode);
    // Only a list entry carries a user count.
    if (m.userCount != defaults.userCount)
        Require(m.kind == kindReply && m.replyCode == 322);

    for (const std::string* field :
         {&m.host, &m.nick, &m.user, &m.server, &m.text, &m.targetNick, &m.userName, &m.channel})
        RequirePieceOf(line, *field);
    for (const std::string& param : m.params) {
        RequirePieceOf(line, param);
        // Parameters are single words: a names entry, a whois figure, a CTCP keyword.
        Require(param.find(' ') == std::string::npos);
    }

    // Channel messages go to the conversation of their channel, the rest to the private window.
    if (m.type == msgPrivmsg)
        Require(IsChannelName(m.channel));
    if (m.type == msgPrivate)
        Require(m.channel.empty());

    // Mode codes are the enumerations' values, and belong to the kind of target.
    for (int code : m.channelModes)
        Require(code >= modeOpPlus && code <= modeVoiceMinus);
    for (int code : m.userModes)
        Require(code == userModeRestrictedPlus || code == userModeRestrictedMinus);
    if (!m.channelModes.empty() || !m.userModes.empty())
        Require(m.type == msgMode);
    if (!m.channelModes.empty())
        Require(IsChannelName(m.channel));
    if (!m.userModes.empty())
        Require(m.channel.empty());
}

// What Render gives is one command line: empty, or ending in its only CR LF.
void CheckRendered(const std::string& rendered) {
    if (rendered.empty())
        return;
    Require(rendered.size() >= 2 && rendered.compare(rendered.size() - 2, 2, "\r\n") == 0);
    Require(rendered.find_first_of("\r\n") == rendered.size() - 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CIrcMessage m;
    m.rawLine.assign(reinterpret_cast<const char*>(data), size);
    m.Parse();

    // The parser reads the line up to its first CR or LF.
    std::string_view line = m.rawLine;
    line = line.substr(0, line.find_first_of("\r\n"));
    CheckRecord(m, line);
    CheckRendered(m.Render());
    return 0;
}
