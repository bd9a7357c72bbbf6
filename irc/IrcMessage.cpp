#include "irc/IrcMessage.h"

#include "platform/Utf8.h"
#include "platform/WireText.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

namespace {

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

// Where the nick of a nick!user@host prefix ends: at the first "!" or "@" outside a JIS
// two-byte or katakana run, whose bytes may be both (太 is "B@").
std::size_t NickEnd(std::string_view prefix) {
    bool twoByte = false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = prefix[i];
        if (c == '\x1b' && i + 2 < prefix.size()) {
            if (prefix[i + 1] == '$')
                twoByte = true;
            else if (prefix[i + 1] == '(')
                twoByte = prefix[i + 2] == 'I';
            i += 2;
            continue;
        }
        if (!twoByte && (c == '!' || c == '@'))
            return i;
    }
    return std::string_view::npos;
}

// Tokens at single spaces; a ":" after a space starts the last token, which runs to the end.
// Each token is read by itself: the sender's name and the middle parameters (targets, nicks) as
// names, the last parameter as text, so a JIS text cannot change how a UTF-8 target reads.
class Tokens {
public:
    Tokens(std::string_view line, IWireDecoder* decoder) : m_decoder(decoder) {
        m_raw.reserve(kUsualTokens);
        m_tokens.reserve(kUsualTokens);
        std::size_t pos = 0;
        while (pos <= line.size()) {
            const bool trailing = pos > 0 && pos < line.size() && line[pos] == ':';
            std::size_t end = trailing ? line.size() : line.find(' ', pos);
            if (end == std::string_view::npos)
                end = line.size();
            std::string_view token = line.substr(pos, end - pos);
            while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
                token.remove_prefix(1);
            m_raw.push_back(token);
            m_tokens.push_back(Decode(token, m_raw.size() - 1, trailing));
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
    // A token read as a name even where it is the last parameter (JOIN :#channel, NICK :name).
    std::string Name(std::size_t i) const {
        if (i >= m_raw.size())
            return {};
        std::string_view stripped = m_raw[i];
        if (!stripped.empty() && stripped[0] == ':')
            stripped.remove_prefix(1);
        return m_decoder ? m_decoder->Name(stripped) : std::string(stripped);
    }
    // The last parameter read as a list of names at single spaces.
    std::vector<std::string> NameList(std::size_t i) const {
        std::vector<std::string> names;
        if (i >= m_raw.size())
            return names;
        std::string_view list = m_raw[i];
        if (!list.empty() && list[0] == ':')
            list.remove_prefix(1);
        for (std::size_t pos = 0; pos < list.size();) {
            std::size_t end = list.find(' ', pos);
            if (end == std::string_view::npos)
                end = list.size();
            if (end > pos) {
                const std::string_view name = list.substr(pos, end - pos);
                names.push_back(m_decoder ? m_decoder->Name(name) : std::string(name));
            }
            pos = end + 1;
        }
        return names;
    }
    // The first token again in front of itself (a PING's word standing in for a prefix).
    void RepeatFirst() {
        m_raw.insert(m_raw.begin(), m_raw.front());
        m_tokens.insert(m_tokens.begin(), std::string(m_tokens.front()));
    }
    // The line as read, token by token.
    std::string Joined() const {
        std::size_t size = m_tokens.size();
        for (const std::string& token : m_tokens)
            size += token.size();
        std::string line;
        line.reserve(size);
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            if (i)
                line += ' ';
            line += m_tokens[i];
        }
        return line;
    }

private:
    static constexpr std::size_t kUsualTokens = 8; // a prefix, a command and its parameters

    std::string Decode(std::string_view token, std::size_t index, bool trailing) const {
        if (!m_decoder || zephtal::IsPlainAscii(token))
            return std::string(token);
        if (trailing)
            return ":" + m_decoder->Text(token.substr(1));
        if (index == 0 && !token.empty() && token[0] == ':') {
            // :nick!user@host, the nick a name, the rest text.
            const std::string_view prefix = token.substr(1);
            const std::size_t nickEnd = NickEnd(prefix);
            if (nickEnd == std::string_view::npos)
                return ":" + m_decoder->Name(prefix);
            return ":" + m_decoder->Name(prefix.substr(0, nickEnd)) +
                   m_decoder->Text(prefix.substr(nickEnd));
        }
        return index == 0 ? m_decoder->Text(token) : m_decoder->Name(token);
    }

    IWireDecoder* m_decoder;
    std::vector<std::string_view> m_raw; // into the line, which outlives the tokens
    std::vector<std::string> m_tokens;
};

// The changes in the order of their codes, from the first code on.
constexpr const char* kChannelModes[] = {"+o", "-o", "+p", "-p", "+t", "-t", "+s", "-s",
                                         "+m", "-m", "+n", "-n", "+i", "-i", "+v", "-v"};
static_assert(std::size(kChannelModes) == modeVoiceMinus - modeOpPlus + 1);
constexpr const char* kUserModes[] = {"+r", "-r"};
static_assert(std::size(kUserModes) == userModeRestrictedMinus - userModeRestrictedPlus + 1);

// The code of one change, or 0 for a change the client does not follow.
template <std::size_t N>
int ModeCode(const char* const (&table)[N], int firstCode, char sign, char letter) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i][0] == sign && table[i][1] == letter)
            return firstCode + int(i);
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
    const bool hasArgument = space != std::string::npos;
    if (hasArgument) {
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
    else if (zephtal::EqualsIgnoringAsciiCase(keyword, "time"))
        m.type = msgCtcpTime;
    else if (zephtal::EqualsIgnoringAsciiCase(keyword, "action"))
        m.type = msgAction;
    else
        m.type = msgCtcpUnknown;
    // An action without words has no text: the keyword is not its text.
    if (m.type == msgAction && !hasArgument)
        m.text.clear();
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
            if (int code = ModeCode(kChannelModes, modeOpPlus, sign, c))
                m.channelModes.push_back(code);
        } else if (int code = ModeCode(kUserModes, userModeRestrictedPlus, sign, c)) {
            m.userModes.push_back(code);
        }
    }
}

// ---- How received commands fill the record ----------------------------------------------

void ParseText(CIrcMessage& m, const Tokens& t) { m.text = Strip(t[2]); }

void ParseNick(CIrcMessage& m, const Tokens& t) { m.targetNick = t.Name(2); }

void ParseChannel(CIrcMessage& m, const Tokens& t) { m.channel = t.Name(2); }

void ParsePrivmsg(CIrcMessage& m, const Tokens& t) {
    if (!SetTarget(m, t[2]))
        m.type = msgPrivate;
    m.text = Strip(t[3]);
    CtcpCheck(m);
}

void ParseNotice(CIrcMessage& m, const Tokens& t) {
    m.targetNick = t[2];
    m.text = Strip(t[3]);
    CtcpCheck(m);
}

void ParseTopic(CIrcMessage& m, const Tokens& t) {
    m.channel = t[2];
    m.text = Strip(t[3]);
}

void ParseKick(CIrcMessage& m, const Tokens& t) {
    m.channel = t[2];
    m.targetNick = t[3];
    m.text = Strip(t[4]);
}

// The words after the command, the last one as the text: CAP's subcommand and list, BATCH's
// reference and type.
void ParseWords(CIrcMessage& m, const Tokens& t) {
    if (t.Count() > 3)
        for (std::size_t i = 2; i + 1 < t.Count(); ++i)
            m.params.push_back(t[i]);
    m.text = Strip(t[t.Count() - 1]);
}

void ParseChghost(CIrcMessage& m, const Tokens& t) {
    m.params = {t[2], Strip(t[3])};
    m.text = t[2] + "@" + Strip(t[3]);
}

void ParseInvite(CIrcMessage& m, const Tokens& t) {
    m.targetNick = t.Name(2);
    m.channel = t.Name(3);
}

// ERROR has no prefix: its text is the second token.
void ParseError(CIrcMessage& m, const Tokens& t) { m.text = Strip(t[1]); }

void ParseMode(CIrcMessage& m, const Tokens& t) {
    const bool channelTarget = SetTarget(m, t[2]);
    if (t.Count() > 4)
        m.text = t[4];
    ParseModeString(m, t[3], channelTarget);
}

void ParseReplyFields(CIrcMessage& m, const Tokens& t) {
    if (IsUserCountReply(m.replyCode)) {
        // The counts, as tokens of their own where the server gives them so, then its sentence
        // (the last token holds the rest of a line of too many words, spaces and all).
        for (std::size_t i = 3; i < t.Count(); ++i) {
            if ((!t[i].empty() && t[i][0] == ':') || t[i].find(' ') != std::string::npos)
                m.text = Strip(t[i]);
            else
                m.params.push_back(t[i]);
        }
        return;
    }
    switch (m.replyCode) {
    case 311:
        m.targetNick = t[3];
        m.userName = t[4];
        m.server = t[5];
        m.text = Strip(t[7]);
        break;
    case 301:
        m.targetNick = t[3];
        m.text = Strip(t[4]);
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
    case 313:
    case 318:
    case 319:
    case 671:
        m.targetNick = t[3];
        m.text = Strip(t[4]);
        break;
    case 330: // the nick, its account, the server's words
        m.targetNick = t[3];
        m.userName = t[4];
        m.text = Strip(t[5]);
        break;
    case 333: // the channel, who set its topic (a nick or nick!user@host), when
        m.channel = t[3];
        m.targetNick = t[4];
        // A time is one word; a last parameter of several is no time.
        if (const std::string when = Strip(t[5]); when.find(' ') == std::string::npos)
            m.params.push_back(when);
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
    case 353:
        m.channel = t[4];
        m.text = Strip(t[5]);
        m.params = t.NameList(5);
        break;
    case 900: // our nick!user@host, the account, the server's words
        m.targetNick = t[3];
        m.userName = t[4];
        m.text = Strip(t[5]);
        break;
    case 5:
    // WHO (channel, user, host, server, nick, flags) and a displayed host (the host, or
    // user@host): the fields stay apart, the text as for any other reply.
    case 352:
    case 396:
        // The server's features, one token each; the trailing words only describe them.
        m.text = Strip(t[3]);
        for (std::size_t i = 3; i < t.Count(); ++i)
            if (!t[i].empty() && t[i][0] != ':')
                m.params.push_back(t[i]);
        break;
    default: // 321, 323, 372, 375, 376 and all others
        m.text = Strip(t[3]);
        break;
    }
}

// ---- How commands are written ---------------------------------------------------------------

std::string RenderText(const CIrcMessage& m, const std::string& word) {
    return word + " " + m.text + kCrLf;
}

std::string RenderNick(const CIrcMessage& m, const std::string& word) {
    return word + " " + (m.newNick.empty() ? m.targetNick : m.newNick) + kCrLf;
}

std::string RenderUser(const CIrcMessage& m, const std::string& word) {
    return word + " " + m.userName + " * * :" + m.userName + " " + m.userName + kCrLf;
}

std::string RenderChannel(const CIrcMessage& m, const std::string& word) {
    return word + " " + m.channel + kCrLf;
}

std::string RenderPrivmsg(const CIrcMessage& m, const std::string& word) {
    return word + " " + m.channel + " :" + m.text + kCrLf;
}

std::string RenderQuit(const CIrcMessage& m, const std::string& word) {
    return word + " " + (m.text.empty() ? "" : ":" + m.text) + kCrLf;
}

// The CTCP reply: only the keywords the client answers are ever built, upper case as clients
// match them.
std::string RenderCtcpReply(const CIrcMessage& m, const std::string& word) {
    const std::string keyword = m.params.empty() ? "" : m.params.back();
    std::string reply;
    for (const char* known : {"VERSION", "PING", "USERINFO", "TIME"})
        if (zephtal::EqualsIgnoringAsciiCase(keyword, known))
            reply = known;
    if (reply.empty())
        return {};
    return word + " " + m.targetNick + " :" + kCtcp + reply + " " + m.text + kCtcp + kCrLf;
}

std::string RenderTopic(const CIrcMessage& m, const std::string& word) {
    return word + " " + m.channel + (m.text.empty() ? "" : " :" + m.text) + kCrLf;
}

std::string RenderKick(const CIrcMessage& m, const std::string& word) {
    return word + " " + m.channel + " " + m.targetNick + (m.text.empty() ? "" : " :" + m.text) +
           kCrLf;
}

std::string RenderMode(const CIrcMessage& m, const std::string& word) {
    return word + " " + m.channel + " " + (m.params.empty() ? "" : m.params.front()) + " " +
           m.text + " " + kCrLf;
}

std::string RenderWhois(const CIrcMessage& m, const std::string& word) {
    return word + " " + m.targetNick + kCrLf;
}

// A CTCP query travels in a PRIVMSG to the nick; its word is the keyword inside.
std::string CtcpQuery(const CIrcMessage& m, const std::string& body) {
    return std::string(IrcCommandWord(msgPrivmsg)) + " " + m.targetNick + " :" + kCtcp + body +
           kCtcp + kCrLf;
}

std::string RenderCtcpVersion(const CIrcMessage& m, const std::string& word) {
    return CtcpQuery(m, word);
}

std::string RenderCtcpPing(const CIrcMessage& m, const std::string& word) {
    return CtcpQuery(m, word + " " + m.text);
}

std::string RenderCtcpUserinfo(const CIrcMessage& m, const std::string& word) {
    return CtcpQuery(m, word);
}

std::string RenderCtcpTime(const CIrcMessage& m, const std::string& word) {
    return CtcpQuery(m, word);
}

// An action goes to a conversation like a message, its keyword wrapped in with the text.
std::string RenderAction(const CIrcMessage& m, const std::string& word) {
    return std::string(IrcCommandWord(msgPrivmsg)) + " " + m.channel + " :" + kCtcp + word +
           (m.text.empty() ? "" : " " + m.text) + kCtcp + kCrLf;
}

// ---- Message tags ---------------------------------------------------------------------------

// A tag value with its escapes undone: \: ; \s space, \\ backslash, \r and \n, any other
// escaped character as itself, a lone backslash at the end dropped.
std::string UnescapeTagValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size())
            break;
        switch (value[i]) {
        case ':':
            out += ';';
            break;
        case 's':
            out += ' ';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            out += value[i];
            break;
        }
    }
    return out;
}

// A days-from-civil count (Howard Hinnant's), so a time stamp needs no time zone of the C library.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Digits at a place in a text, as a number; -1 when any is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::int64_t ParseServerTime(std::string_view text) {
    // YYYY-MM-DDThh:mm:ss, then an optional fraction, then Z: UTC, as the tag is defined.
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2);
    const int second = Digits(text, 17, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60 || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
        text[16] != ':')
        return 0;
    std::size_t i = 19;
    int millis = 0;
    if (i < text.size() && text[i] == '.') {
        int scale = 100;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            millis += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (i + 1 != text.size() || (text[i] != 'Z' && text[i] != 'z'))
        return 0;
    const std::int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day));
    return ((days * 24 + hour) * 60 + minute) * 60000 + std::int64_t(second) * 1000 + millis;
}

namespace {

// The tags of a line, at most as many bytes as a server may send (the rest of a longer tag
// section is left unread): key=value pairs at semicolons, a key without "=" an empty value.
void ReadTags(CIrcMessage& m, std::string_view section) {
    section = section.substr(0, std::min(section.size(), kMaxTagBytes));
    for (std::size_t pos = 0; pos < section.size();) {
        std::size_t end = section.find(';', pos);
        if (end == std::string_view::npos)
            end = section.size();
        const std::string_view tag = section.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t equals = tag.find('=');
        const std::string_view key = tag.substr(0, equals);
        if (key.empty() || key == "+")
            continue;
        std::string value = equals == std::string_view::npos
                                ? std::string()
                                : UnescapeTagValue(tag.substr(equals + 1));
        // A key given twice: the last one holds.
        auto same = std::find_if(m.tags.begin(), m.tags.end(),
                                 [key](const auto& t) { return t.first == key; });
        if (same != m.tags.end())
            same->second = std::move(value);
        else
            m.tags.emplace_back(std::string(key), std::move(value));
    }
    if (const std::string* time = m.Tag("time"))
        m.serverTime = ParseServerTime(*time);
}

// ---- The message types ----------------------------------------------------------------------

// A type without a writer is never sent; one without a field reader keeps the whole line as its
// text.
struct MessageRow {
    int type;
    const char* word; // as written on the wire and matched, first row first, when received
    std::string (*render)(const CIrcMessage& m, const std::string& word);
    void (*parse)(CIrcMessage& m, const Tokens& t);
};

constexpr MessageRow kMessages[] = {
    {msgNone, "none", nullptr, nullptr},
    {msgConnect, "connect", nullptr, nullptr},
    {msgDisconnect, "disconnect", nullptr, nullptr},
    {msgOpenChannel, "OpenChannel", nullptr, nullptr},
    {msgCloseChannel, "CloseChannel", nullptr, nullptr},
    {msgPing, "ping", nullptr, &ParseText},
    {msgPong, "pong", &RenderText, nullptr},
    {msgNick, "nick", &RenderNick, &ParseNick},
    {msgUser, "user", &RenderUser, nullptr},
    {msgJoin, "join", &RenderChannel, &ParseChannel},
    {msgPart, "part", &RenderChannel, &ParseChannel},
    {msgPrivmsg, "privmsg", &RenderPrivmsg, &ParsePrivmsg},
    {msgPrivate, "private", nullptr, nullptr},
    {msgQuit, "quit", &RenderQuit, &ParseText},
    {msgNotice, "notice", &RenderCtcpReply, &ParseNotice},
    {msgVersion, "version", &RenderText, nullptr},
    {msgTopic, "topic", &RenderTopic, &ParseTopic},
    {msgChangeTopic, "changetopic", nullptr, nullptr},
    {msgKick, "kick", &RenderKick, &ParseKick},
    {msgError, "error", nullptr, &ParseError},
    {msgMode, "mode", &RenderMode, &ParseMode},
    // Matched after "version" and "ping" above, so only ever written: a CTCP keyword.
    {msgCtcpVersion, "VERSION", &RenderCtcpVersion, nullptr},
    {msgCtcpPing, "PING", &RenderCtcpPing, nullptr},
    {msgCtcpUserinfo, "USERINFO", &RenderCtcpUserinfo, nullptr},
    {msgWhois, "whois", &RenderWhois, nullptr},
    {msgCtcpUnknown, "unknown", nullptr, nullptr},
    {msgAction, "ACTION", &RenderAction, nullptr},
    {msgCap, "CAP", nullptr, &ParseWords},
    {msgAuthenticate, "AUTHENTICATE", nullptr, &ParseText},
    {msgAway, "AWAY", nullptr, &ParseText},
    {msgAccount, "ACCOUNT", nullptr, &ParseText},
    {msgChghost, "CHGHOST", nullptr, &ParseChghost},
    {msgInvite, "INVITE", nullptr, &ParseInvite},
    {msgBatch, "BATCH", nullptr, &ParseWords},
    {msgCtcpTime, "TIME", &RenderCtcpTime, nullptr},
};

// A type's row sits at its number, so it is found by indexing.
constexpr bool RowsInTypeOrder() {
    for (int i = 0; i < kIrcMessageTypeCount; ++i)
        if (kMessages[i].type != i)
            return false;
    return true;
}
static_assert(std::size(kMessages) == kIrcMessageTypeCount && RowsInTypeOrder());

bool IsCtcpOnly(int type) {
    return type == msgAction || type == msgCtcpVersion || type == msgCtcpPing ||
           type == msgCtcpUserinfo || type == msgCtcpTime;
}

const MessageRow* FindRow(int type) {
    return (type >= 0 && type < kIrcMessageTypeCount) ? &kMessages[type] : nullptr;
}

} // namespace

const char* IrcCommandWord(int type) {
    const MessageRow* row = FindRow(type);
    return row ? row->word : "";
}

bool IsChannelName(std::string_view name) {
    return !name.empty() && (name[0] == '#' || name[0] == '&' || name[0] == '+' || name[0] == '!');
}

// ---- Rendering ----------------------------------------------------------------------------

std::string CIrcMessage::Render() const {
    const MessageRow* row = FindRow(type);
    return row && row->render ? row->render(*this, row->word) : std::string();
}

// ---- Parsing ------------------------------------------------------------------------------

void CIrcMessage::Parse(IWireDecoder* decoder) {
    std::string_view line = rawLine;
    line = line.substr(0, line.find('\r'));
    line = line.substr(0, line.find('\n'));
    std::string untagged;
    const bool tagged = !line.empty() && line[0] == '@';
    if (tagged) {
        const std::size_t space = line.find(' ');
        ReadTags(*this, line.substr(1, space == std::string_view::npos ? line.npos : space - 1));
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        while (!line.empty() && line[0] == ' ')
            line.remove_prefix(1);
        // What is shown of the line as it came is the message, not its tags.
        untagged.assign(line);
        line = untagged;
    }

    Tokens tokens(line, decoder);
    std::string decoded;
    if (decoder) {
        decoded = tokens.Joined();
        line = decoded;
    }
    if (tokens.Count() < 2)
        return;
    if (zephtal::EqualsIgnoringAsciiCase(tokens[0], "ping") ||
        zephtal::EqualsIgnoringAsciiCase(tokens[0], "authenticate")) {
        tokens.RepeatFirst(); // no prefix: the word stands in for one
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
        // ACTION and the CTCP queries only ever come inside a message: as commands of their own
        // they are unknown, and never answered.
        for (const MessageRow& row : kMessages)
            if (row.type != msgNone && !IsCtcpOnly(row.type) &&
                zephtal::EqualsIgnoringAsciiCase(command, row.word)) {
                type = row.type;
                break;
            }
    }

    if (kind == kindCommand) {
        SplitPrefix(*this, Strip(tokens[0]));
        const MessageRow* row = FindRow(type);
        if (row && row->parse)
            row->parse(*this, tokens);
        else
            text = std::string(line);
    } else if (kind == kindReply) {
        host = tokens[0];
        nick = tokens[2];
        ParseReplyFields(*this, tokens);
    } else if (errorCode == 433) {
        targetNick = tokens[2];
        text = Strip(tokens[3]);
    } else if (kind == kindError) {
        // What the refusal is about (a nickname, a channel, a command), then the server's words.
        for (std::size_t i = 3; i + 1 < tokens.Count(); ++i)
            params.push_back(tokens[i]);
        if (tokens.Count() > 3)
            text = Strip(tokens[tokens.Count() - 1]);
    }
    if (decoder)
        rawLine = std::move(decoded);
    else if (tagged)
        rawLine = std::move(untagged);
}

const std::string* CIrcMessage::Tag(std::string_view key) const {
    for (auto it = tags.rbegin(); it != tags.rend(); ++it)
        if (it->first == key)
            return &it->second;
    return nullptr;
}
