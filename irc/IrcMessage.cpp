#include "irc/IrcMessage.h"

#include "platform/ShiftJis.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

constexpr const char* kCommandWords[kIrcMessageTypeCount] = {
    "none",    "connect", "disconnect", "OpenChannel", "CloseChannel", "ping",    "pong",
    "nick",    "user",    "join",       "part",        "privmsg",      "private", "quit",
    "notice",  "version", "topic",      "changetopic", "kick",         "error",   "mode",
    "version", "ping",    "userinfo",   "whois",       "unknown",
};

constexpr char kCtcp = '\x01';
constexpr const char* kCrLf = "\r\n";

// Removes one leading ":".
std::string Strip(const std::string& token) {
    return (!token.empty() && token[0] == ':') ? token.substr(1) : token;
}

// The leading number of a token, as atoi reads it, but held to the int range rather than
// overflowing on a hostile numeric.
int Number(const std::string& token) {
    const long long value = std::strtoll(token.c_str(), nullptr, 10);
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool IsChannelName(const std::string& name) {
    return !name.empty() && (name[0] == '#' || name[0] == '&' || name[0] == '+' || name[0] == '!');
}

// Tokens at single spaces; a ":" after a space starts the last token, which runs to the end.
class Tokens {
public:
    explicit Tokens(std::string_view line) {
        std::size_t pos = 0;
        while (pos <= line.size()) {
            const bool trailing = pos > 0 && pos < line.size() && line[pos] == ':';
            std::size_t end = trailing ? line.size() : line.find(' ', pos);
            if (end == std::string_view::npos)
                end = line.size();
            std::string_view token = line.substr(pos, end - pos);
            while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
                token.remove_prefix(1);
            m_tokens.emplace_back(token);
            if (end >= line.size())
                break;
            pos = end + 1;
        }
    }

    std::size_t Count() const { return m_tokens.size(); }
    // A token the line does not have is empty.
    const std::string& operator[](std::size_t i) const {
        static const std::string empty;
        return i < m_tokens.size() ? m_tokens[i] : empty;
    }
    void InsertFront(const std::string& token) { m_tokens.insert(m_tokens.begin(), token); }

private:
    std::vector<std::string> m_tokens;
};

constexpr const char* kChannelModes[] = {"+o", "-o", "+p", "-p", "+t", "-t", "+s", "-s",
                                         "+m", "-m", "+n", "-n", "+i", "-i", "+v", "-v"};
constexpr const char* kUserModes[] = {"+r", "-r"};

template <std::size_t N> int ModeCode(const char* const (&table)[N], char sign, char letter) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i][0] == sign && table[i][1] == letter)
            return int(i) + 1;
    return 0;
}

// nick!user@host; a prefix with neither mark is a server name.
void SplitPrefix(CIrcMessage& m, const std::string& prefix) {
    const std::size_t bang = prefix.find('!');
    const std::size_t at = prefix.find('@');
    if (bang == std::string::npos && at == std::string::npos) {
        m.host = prefix;
    } else if (bang == std::string::npos) {
        m.nick = prefix.substr(0, at);
        m.host = prefix.substr(at + 1);
    } else {
        m.nick = prefix.substr(0, bang);
        const std::string rest = prefix.substr(bang + 1);
        const std::size_t restAt = rest.find('@');
        m.user = rest.substr(0, restAt);
        if (restAt != std::string::npos)
            m.host = rest.substr(restAt + 1);
    }
}

// A message or notice wrapped in 0x01 bytes is a CTCP query or answer: its first word is the
// keyword and the rest its argument.
void CtcpCheck(CIrcMessage& m) {
    if (m.text.find(kCtcp) == std::string::npos)
        return;
    const std::size_t first = m.text.find_first_not_of(kCtcp);
    const std::size_t last = m.text.find_last_not_of(kCtcp);
    m.text = first == std::string::npos ? std::string() : m.text.substr(first, last - first + 1);
    const std::size_t space = m.text.find(' ');
    if (space != std::string::npos) {
        m.params.push_back(m.text.substr(0, space));
        m.text = m.text.substr(space + 1);
    } else if (m.type != msgNotice) {
        m.params.push_back(m.text);
    }
    if (m.type == msgNotice || m.params.empty())
        return;
    const std::string& keyword = m.params.back();
    if (zephtal::EqualsIgnoringAsciiCase(keyword, "version"))
        m.type = msgCtcpVersion;
    else if (zephtal::EqualsIgnoringAsciiCase(keyword, "ping"))
        m.type = msgCtcpPing;
    else if (zephtal::EqualsIgnoringAsciiCase(keyword, "userinfo"))
        m.type = msgCtcpUserinfo;
    else
        m.type = msgCtcpUnknown;
}

// Where a message or mode goes: a channel, or else a nick.
bool SetTarget(CIrcMessage& m, const std::string& target) {
    if (IsChannelName(target)) {
        m.channel = target;
        return true;
    }
    m.targetNick = target;
    return false;
}

void ParseModeString(CIrcMessage& m, const std::string& modes, bool channelTarget) {
    char sign = '+';
    for (char c : modes) {
        if (c == '+' || c == '-') {
            sign = c;
            continue;
        }
        if (channelTarget) {
            if (int code = ModeCode(kChannelModes, sign, c))
                m.channelModes.push_back(code);
        } else if (int code = ModeCode(kUserModes, sign, c)) {
            m.userModes.push_back(code);
        }
    }
}

void ParseCommandFields(CIrcMessage& m, const Tokens& t, std::string_view line) {
    switch (m.type) {
    case msgPing:
    case msgQuit:
        m.text = Strip(t[2]);
        break;
    case msgNick:
        m.targetNick = Strip(t[2]);
        break;
    case msgJoin:
    case msgPart:
        m.channel = Strip(t[2]);
        break;
    case msgPrivmsg:
        if (!SetTarget(m, t[2]))
            m.type = msgPrivate;
        m.text = Strip(t[3]);
        CtcpCheck(m);
        break;
    case msgNotice:
        m.targetNick = t[2];
        m.text = Strip(t[3]);
        CtcpCheck(m);
        break;
    case msgTopic:
        m.channel = t[2];
        m.text = Strip(t[3]);
        break;
    case msgKick:
        m.channel = t[2];
        m.targetNick = t[3];
        m.text = Strip(t[4]);
        break;
    case msgError:
        m.text = Strip(t[1]);
        break;
    case msgMode: {
        const bool channelTarget = SetTarget(m, t[2]);
        if (t.Count() > 4)
            m.text = t[4];
        ParseModeString(m, t[3], channelTarget);
        break;
    }
    default:
        m.text = std::string(line);
        break;
    }
}

void ParseReplyFields(CIrcMessage& m, const Tokens& t) {
    switch (m.replyCode) {
    case 311:
        m.targetNick = t[3];
        m.userName = t[4];
        m.server = t[5];
        m.text = Strip(t[7]);
        break;
    case 312:
        m.targetNick = t[3];
        m.server = t[4];
        m.text = Strip(t[5]);
        break;
    case 317:
        m.targetNick = t[3];
        for (std::size_t i = 4; i + 1 < t.Count(); ++i)
            m.params.push_back(t[i]);
        m.text = Strip(t[t.Count() - 1]);
        break;
    case 318:
    case 319:
        m.targetNick = t[3];
        m.text = Strip(t[4]);
        break;
    case 322:
        m.channel = t[3];
        if (t.Count() < 6) {
            m.userCount = -1;
        } else {
            m.userCount = Number(t[4]);
            m.text = Strip(t[5]);
        }
        break;
    case 332:
    case 366:
        m.channel = t[3];
        m.text = Strip(t[4]);
        break;
    case 353: {
        m.channel = t[4];
        m.text = Strip(t[5]);
        std::size_t pos = 0;
        while (pos < m.text.size()) {
            std::size_t end = m.text.find(' ', pos);
            if (end == std::string::npos)
                end = m.text.size();
            if (end > pos)
                m.params.push_back(m.text.substr(pos, end - pos));
            pos = end + 1;
        }
        break;
    }
    default: // 321, 323, 372, 375, 376 and all others
        m.text = Strip(t[3]);
        break;
    }
}

} // namespace

const char* IrcCommandWord(int type) {
    return (type >= 0 && type < kIrcMessageTypeCount) ? kCommandWords[type] : "";
}

// ---- Rendering ----------------------------------------------------------------------------

std::string CIrcMessage::Render() const {
    const std::string word = IrcCommandWord(type);
    const std::string ctcpTo = std::string(kCommandWords[msgPrivmsg]) + " " + targetNick + " :";
    switch (type) {
    case msgPong:
        return word + " " + text + kCrLf;
    case msgNick:
        return word + " " + (newNick.empty() ? targetNick : newNick) + kCrLf;
    case msgUser:
        return word + " " + userName + " * * :" + userName + " " + userName + kCrLf;
    case msgJoin:
    case msgPart:
        return word + " " + channel + kCrLf;
    case msgPrivmsg:
        return word + " " + channel + " :" + text + kCrLf;
    case msgQuit:
        return word + " " + (text.empty() ? "" : ":" + text) + kCrLf;
    case msgNotice: {
        // The CTCP reply: only the three keywords the client answers are ever built.
        const std::string keyword = params.empty() ? "" : params.back();
        std::string reply;
        for (const char* known : {"version", "ping", "userinfo"})
            if (zephtal::EqualsIgnoringAsciiCase(keyword, known))
                reply = known;
        if (reply.empty())
            return {};
        return word + " " + targetNick + " :" + kCtcp + reply + " " + text + kCtcp + kCrLf;
    }
    case msgVersion:
        return word + " " + text + kCrLf;
    case msgTopic:
        return word + " " + channel + (text.empty() ? "" : " :" + text) + kCrLf;
    case msgKick:
        return word + " " + channel + " " + targetNick + (text.empty() ? "" : " :" + text) + kCrLf;
    case msgMode:
        return word + " " + channel + " " + (params.empty() ? "" : params.front()) + " " + text +
               " " + kCrLf;
    case msgCtcpVersion:
        return ctcpTo + kCtcp + "version" + kCtcp + kCrLf;
    case msgCtcpPing:
        return ctcpTo + kCtcp + "ping " + text + kCtcp + kCrLf;
    case msgCtcpUserinfo:
        return ctcpTo + kCtcp + "userinfo" + kCtcp + kCrLf;
    case msgWhois:
        return word + " " + targetNick + kCrLf;
    default:
        return {};
    }
}

// ---- Parsing ------------------------------------------------------------------------------

void CIrcMessage::Parse() {
    std::string_view line = rawLine;
    line = line.substr(0, line.find('\r'));
    line = line.substr(0, line.find('\n'));

    Tokens tokens(line);
    if (tokens.Count() < 2)
        return;
    if (zephtal::EqualsIgnoringAsciiCase(tokens[0], "ping")) {
        tokens.InsertFront(tokens[0]); // no prefix: the word stands in for one
    } else if (zephtal::EqualsIgnoringAsciiCase(tokens[0], "error")) {
        kind = kindCommand;
        type = msgError;
    }

    const std::string& command = tokens[1];
    if (!command.empty() && command[0] >= '0' && command[0] <= '9') {
        const int number = Number(command);
        if (command[0] == '4' || command[0] == '5') {
            kind = kindError;
            errorCode = number;
        } else {
            kind = kindReply;
            replyCode = number;
        }
    } else {
        kind = kindCommand;
        for (int code = 1; code < kIrcMessageTypeCount; ++code)
            if (zephtal::EqualsIgnoringAsciiCase(command, kCommandWords[code])) {
                type = code;
                break;
            }
    }

    if (kind == kindCommand) {
        SplitPrefix(*this, Strip(tokens[0]));
        ParseCommandFields(*this, tokens, line);
    } else if (kind == kindReply) {
        host = tokens[0];
        nick = tokens[2];
        ParseReplyFields(*this, tokens);
    } else if (errorCode == 433) {
        targetNick = tokens[2];
        text = Strip(tokens[3]);
    }
}
