// The one record for every IRC message and client event: built for sending and rendered into a
// command line, or filled by parsing a received line, and handed on for the duration of a call.
// All text is UTF-8; names are as CWireNames gives them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum IrcMessageKind : int {
    kindUnset = 0,
    kindCommand = 1,
    kindReply = 2,
    kindError = 3,
};

// Each type has its row in IrcMessage.cpp: its word, and how it is written and read.
enum IrcMessageType : int {
    msgNone = 0,
    msgConnect = 1,
    msgDisconnect = 2,
    msgOpenChannel = 3,
    msgCloseChannel = 4,
    msgPing = 5,
    msgPong = 6,
    msgNick = 7,
    msgUser = 8,
    msgJoin = 9,
    msgPart = 10,
    msgPrivmsg = 11,
    msgPrivate = 12,
    msgQuit = 13,
    msgNotice = 14,
    msgVersion = 15,
    msgTopic = 16,
    msgChangeTopic = 17,
    msgKick = 18,
    msgError = 19,
    msgMode = 20,
    msgCtcpVersion = 21,
    msgCtcpPing = 22,
    msgCtcpUserinfo = 23,
    msgWhois = 24,
    msgCtcpUnknown = 25,
    msgAction = 26,
    // IRCv3: capability negotiation, SASL, and what the capabilities add.
    msgCap = 27,
    msgAuthenticate = 28,
    msgAway = 29,    // away-notify: text is the away message, empty when back
    msgAccount = 30, // account-notify: text is the account, "*" when logged out
    msgChghost = 31, // chghost: params are the new user and host
    msgInvite = 32,  // targetNick invited to channel
    msgBatch = 33,   // params: "+ref" or "-ref", then the type and its parameters
    msgCtcpTime = 34,
};
inline constexpr int kIrcMessageTypeCount = 35;

enum ChannelModeChange : int {
    modeOpPlus = 1,
    modeOpMinus,
    modePrivatePlus,
    modePrivateMinus,
    modeTopicPlus,
    modeTopicMinus,
    modeSecretPlus,
    modeSecretMinus,
    modeModeratedPlus,
    modeModeratedMinus,
    modeNoOutsidePlus,
    modeNoOutsideMinus,
    modeInvitePlus,
    modeInviteMinus,
    modeVoicePlus,
    modeVoiceMinus,
};

enum UserModeChange : int {
    userModeRestrictedPlus = 1,
    userModeRestrictedMinus = 2,
};

// The command word of a type code, as written on the wire and matched when received.
const char* IrcCommandWord(int type);

// The milliseconds since the epoch of a server-time tag's value ("2026-12-14T01:02:03.456Z"), or
// 0 when it is no such time.
std::int64_t ParseServerTime(std::string_view text);

// The most bytes of tags a server may put before a line (the tag section's own limit); more are
// not read.
inline constexpr std::size_t kMaxTagBytes = 8191;

// A name with a channel prefix (# & + !); any other target is a nick.
bool IsChannelName(std::string_view name);

// The welcome's user counts (250-255, 265, 266): their numbers are the reply's parameters.
constexpr bool IsUserCountReply(int replyCode) {
    return (replyCode >= 250 && replyCode <= 255) || replyCode == 265 || replyCode == 266;
}

// How the fields of a received line become text: each one alone, a name (a nick, a channel) as
// the connection keys names, the rest as text.
class IWireDecoder {
public:
    virtual std::string Name(std::string_view wire) = 0;
    virtual std::string Text(std::string_view wire) = 0;

protected:
    ~IWireDecoder() = default;
};

class CIrcMessage {
public:
    int kind = kindUnset;
    int type = msgNone;
    int replyCode = 300;
    int errorCode = 0;
    std::string host;
    std::string nick;
    std::string user;
    std::string server;
    std::string text;
    std::string targetNick;
    std::string newNick;
    std::string userName;
    std::string channel;
    int userCount = 0;
    bool isOperator = false;
    bool isVoiced = false;
    std::vector<std::string> params;
    std::vector<int> channelModes;
    std::vector<int> userModes;
    std::string rawLine;
    // IRCv3 message tags as received, values unescaped; a key given twice keeps its last value.
    std::vector<std::pair<std::string, std::string>> tags;
    // When the line was said, from its server-time tag: milliseconds since the epoch (UTC); 0
    // when it came without one, i.e. it was said now.
    std::int64_t serverTime = 0;
    // The type of the batch the line came in ("chathistory", "znc.in/playback", ...), as the
    // client knows it from the batch's start; empty outside one.
    std::string batchType;
    // The value of a tag, or null when the line has none by that key.
    const std::string* Tag(std::string_view key) const;

    // The complete command line for the type, ending in CR LF; empty for types that are not
    // commands.
    std::string Render() const;

    // Fills the record from rawLine: the line as received, each field read through the decoder,
    // after which rawLine is the line as read; without one, the line is text already.
    void Parse(IWireDecoder* decoder = nullptr);
};
