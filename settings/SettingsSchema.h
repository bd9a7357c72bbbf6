// Every setting the program keeps: its name, its kind and its default, in one place. Readers
// and writers name a setting from here instead of repeating its text and default.
#pragma once

#include "platform/WireText.h"
#include "settings/SettingsStore.h"

#include <string>
#include <vector>

namespace settings {

struct IntSetting {
    const char* name;
    int defaultValue;
};
struct StringSetting {
    const char* name;
    const char* defaultValue;
};

// Main window. The first window has room for a conversation beside the member list; on a smaller
// screen it is made to fit.
inline constexpr IntSetting FrameLeft{"FrameLeft", 0};
inline constexpr IntSetting FrameTop{"FrameTop", 0};
inline constexpr IntSetting FrameRight{"FrameRight", 1000};
inline constexpr IntSetting FrameBottom{"FrameBottom", 700};
inline constexpr IntSetting ChannelComboWidth{"ChannelComboWidth", 200};
inline constexpr IntSetting Docking{"Docking", 0};
inline constexpr IntSetting TopMost{"TopMost", 0};
// Reconnecting after a connection was lost without the user asking; absent means on.
inline constexpr IntSetting AutoReconnect{"AutoReconnect", 1};
// Desktop notifications of keyword hits and private messages while the window is in the
// background; absent means on.
inline constexpr IntSetting DesktopNotify{"DesktopNotify", 1};
// The user's own nickname (the one the server knows now) counts as a keyword; absent means on.
inline constexpr IntSetting OwnNickKeyword{"OwnNickKeyword", 1};
// Chat view panes
inline constexpr IntSetting UserViewWidth{"UserViewWidth", 185};
// About a quarter of the first window's height: the page keeps most of it.
inline constexpr IntSetting ConsoleViewHeight{"ConsoleViewHeight", 160};
// Text font. The session, after the options dialog, reads these with an empty name and size 0
// to mean "not set"; the views and the font page use the defaults here.
inline constexpr StringSetting FontName{"FontName", "MS UI Gothic"};
inline constexpr IntSetting FontSize{"FontSize", 10};
inline constexpr IntSetting FontStyle{"FontStyle", 0}; // 0 regular, 1 bold, 2 italic, 3 both
// Logs. An empty folder means no logging; start-up fills in the documents folder.
inline constexpr StringSetting LogPath{"LogPath", ""};
// The network whose logs go into LogPath itself (a profile's identity as "profile:<id>", or
// "host:port"); every other network logs under a folder of its own there. Empty until the first
// connect claims it.
inline constexpr StringSetting LogRootNetwork{"LogRootNetwork", ""};
inline constexpr StringSetting FileFormat{"FileFormat", "%Y%m%d"};
// The encoding a log file is started in; a file keeps its own once started. Absent, and any
// unknown number, is Shift_JIS, as every log was before there was a choice.
inline constexpr int kLogShiftJis = 0;
inline constexpr int kLogUtf8 = 1;
inline constexpr IntSetting LogEncoding{"LogEncoding", kLogShiftJis};
// The user's identity and the connect dialog's last entries
inline constexpr StringSetting UserName{"UserName", ""};
inline constexpr StringSetting NickName{"NickName", ""};
inline constexpr StringSetting Password{"Password", ""};
inline constexpr StringSetting HostName{"HostName", ""};
inline constexpr IntSetting PortNum{"PortNum", 6667};
inline constexpr IntSetting UseTls{"UseTls", 0}; // absent: plain text
// The connect dialog's last SASL entries, read as a profile's are; absent: no SASL.
inline constexpr StringSetting Sasl{"Sasl", ""};
inline constexpr StringSetting SaslAccount{"SaslAccount", ""};
inline constexpr StringSetting SaslPassword{"SaslPassword", ""};
inline constexpr IntSetting SaslPlainWithoutTls{"SaslPlainWithoutTls", 0};
inline constexpr StringSetting ClientCert{"ClientCert", ""};
inline constexpr StringSetting ClientCertPassword{"ClientCertPassword", ""};
// Sent when the user leaves without giving a reason: quitting and leaving a channel. Files from
// before they existed read as empty, which sends none, as then.
inline constexpr StringSetting QuitMessage{"QuitMessage", ""};
inline constexpr StringSetting PartMessage{"PartMessage", ""};

// The encoding our lines go out in, by a profile or the connect dialog. Files written before
// there was a choice have no such value: absent, and anything unknown, is JIS.
inline constexpr const char* kEncodingJis = "JIS";
inline constexpr const char* kEncodingUtf8 = "UTF-8";
inline constexpr StringSetting Encoding{"Encoding", kEncodingJis};
zephtal::WireEncoding WireEncodingOf(const std::string& setting);

inline int Get(const CSettingsStore& store, IntSetting s) {
    return store.GetInt(s.name, s.defaultValue);
}
inline std::string Get(const CSettingsStore& store, StringSetting s) {
    return store.GetString(s.name, s.defaultValue);
}
inline void Set(CSettingsStore& store, IntSetting s, int value) { store.SetInt(s.name, value); }
inline void Set(CSettingsStore& store, StringSetting s, const std::string& value) {
    store.SetString(s.name, value);
}

// ---- Numbered families: counted from 1, ending at the first empty entry ----------------------

// Names of profile n's values: "Server_SetName1", "Server_Host1", ...
std::string ServerSetNameKey(int n);
std::string ServerHostKey(int n);
std::string ServerPortKey(int n);
std::string ServerUserNameKey(int n);
std::string ServerNickNameKey(int n);
std::string ServerPasswordKey(int n);
// TLS on (1) or off (absent or 0), and the SHA-256 fingerprint of a certificate the user chose to
// trust although it does not verify, with the host and port it was trusted for: it stands only
// for that server, so a profile whose host or port was edited since asks again. Files from before
// they existed read as off. A fingerprint from before the host and port were kept with it is
// taken as trusted for the host and port the profile has when the file is read.
std::string ServerTlsKey(int n);
std::string ServerCertFingerprintKey(int n);
std::string ServerCertHostKey(int n);
std::string ServerCertPortKey(int n);
std::string ServerEncodingKey(int n);
// A profile's identity, given once and kept through renames, edits and deletions of others:
// what is stored for a server elsewhere (its secrets, a trusted certificate) is keyed by it.
std::string ServerIdKey(int n);
// SASL: the mechanism (absent or empty: none, as in every older file), the account and its
// password for PLAIN, whether PLAIN may go over a link without TLS (absent: no), and for
// EXTERNAL the client certificate (a PEM file holding the certificate and its key) and the
// password of an encrypted key.
std::string ServerSaslKey(int n);
std::string ServerSaslAccountKey(int n);
std::string ServerSaslPasswordKey(int n);
std::string ServerSaslPlainWithoutTlsKey(int n);
std::string ServerClientCertKey(int n);
std::string ServerClientCertPasswordKey(int n);
// Whether the profile connects when the program starts, each such profile in a window of its
// own (absent: no), and the channels it joins once the server has registered the connection,
// kept as one text of names separated by "," (absent or empty: none).
std::string ServerConnectAtStartKey(int n);
std::string ServerChannelsKey(int n);
inline constexpr const char* kSaslNone = "";
inline constexpr const char* kSaslPlain = "PLAIN";
inline constexpr const char* kSaslExternal = "EXTERNAL";
// A new profile identity: random, 16 hex digits.
std::string NewServerId();
std::string ChannelKey(int n);
std::string IgnoreKey(int n);
inline constexpr int kDefaultServerPort = 6667;
inline constexpr int kDefaultTlsPort = 6697;

// The port a dialog shows once TLS is switched on or off: the usual port of the one becomes the
// usual port of the other, any other port stays as the user typed it.
constexpr int PortForTls(bool tls, int port) {
    if (tls && port == kDefaultServerPort)
        return kDefaultTlsPort;
    if (!tls && port == kDefaultTlsPort)
        return kDefaultServerPort;
    return port;
}

struct ServerProfile {
    std::string setName;
    std::string host;
    int port = kDefaultServerPort;
    std::string userName;
    std::string nickName;
    std::string password;
    bool tls = false;
    std::string certFingerprint = {}; // an initializer, so profiles listed without it stay complete
    std::string encoding = kEncodingJis; // kEncodingJis or kEncodingUtf8
    std::string id = {};                 // empty until first written: WriteServerProfiles gives one
    std::string sasl = kSaslNone;        // kSaslNone, kSaslPlain or kSaslExternal
    std::string saslAccount = {};
    std::string saslPassword = {};
    bool saslPlainWithoutTls = false;
    std::string clientCert = {};
    std::string clientCertPassword = {};
    // Where certFingerprint was trusted.
    std::string certHost = {};
    int certPort = 0;
    bool connectAtStart = false;
    std::vector<std::string> channels = {}; // as ChannelList makes them
};

// A profile's channels, from text as stored or typed: names separated by ",", blanks around
// them dropped, "#" put before a name that starts with no channel prefix (#&+!). Empty items,
// names a JOIN cannot carry (a blank, a control character, over kMaxChannelNameBytes bytes) and
// repeats are left out; at most kMaxProfileChannels are kept.
inline constexpr int kMaxProfileChannels = 64;
inline constexpr std::size_t kMaxChannelNameBytes = 200;
std::vector<std::string> ChannelList(const std::string& text);
// The stored text of a channel list: the names joined by `separator`.
std::string ChannelListText(const std::vector<std::string>& channels, const char* separator = ",");

// The fingerprint the profile trusts for the server it now points at: empty when none was
// trusted, or it was trusted for another host or port.
std::string TrustedFingerprint(const ServerProfile& profile);
// The number profile `id` is stored under, 0 when no stored profile has it.
int ServerNumberOf(const CSettingsStore& store, const std::string& id);

// The run of profiles 1, 2, ... up to the first without a set name.
std::vector<ServerProfile> ReadServerProfiles(const CSettingsStore& store);
// Writes profiles 1..N and clears profile N+1 (empty strings, port 0) so the run ends there.
void WriteServerProfiles(CSettingsStore& store, const std::vector<ServerProfile>& profiles);
// The number the next profile is stored under: the first without a set name.
int FirstFreeServerNumber(const CSettingsStore& store);
// The numbers of the stored profiles that connect at start, in order.
std::vector<int> ServersToConnectAtStart(const CSettingsStore& store);

// The run of stored channels "Channel1", "Channel2", ... up to the first empty one.
std::vector<std::string> ReadStoredChannels(const CSettingsStore& store);
// Writes channels 1..N and empties channel N+1.
void WriteStoredChannels(CSettingsStore& store, const std::vector<std::string>& channels);

// The nicknames whose lines are dropped, "Ignore1", "Ignore2", ... up to the first empty one,
// and never more than this many: each received line is compared with all of them.
inline constexpr int kMaxIgnoredNicks = 200;
std::vector<std::string> ReadIgnoredNicks(const CSettingsStore& store);
// How many entries a file holds past the bound (a hand-edited or foreign file): never read, and
// the user is to hear of them. Counted up to kMaxIgnoredCounted.
inline constexpr int kMaxIgnoredCounted = 1000000;
int IgnoredNicksBeyondBound(const CSettingsStore& store);
// Writes nicknames 1..N and empties N+1, so a removal renumbers the rest.
void WriteIgnoredNicks(CSettingsStore& store, const std::vector<std::string>& nicks);

} // namespace settings
