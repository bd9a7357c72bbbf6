/*
 * Builds the numbered setting names, such as "Server_Host" and 3 giving "Server_Host3", and reads
 * and writes three numbered families through CSettingsStore: server profiles, stored channels and
 * ignored nicknames. Each family is a run counted from 1 that ends at the first empty entry, which
 * is the set name for profiles. Each writer ends its run by emptying entry N+1, so older entries
 * past it are no longer read. Reading a profile turns unknown encoding and SASL values into the
 * defaults, cleans its channel list, and gives an older fingerprint the host and port it now has.
 */
#include "settings/SettingsSchema.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace settings {

namespace {
// n is not checked, so 0 or a negative number still gives a name, such as "Channel0" or
// "Channel-1".
std::string Numbered(const char* family, int n) { return family + std::to_string(n); }
} // namespace

std::string ServerSetNameKey(int n) { return Numbered("Server_SetName", n); }
std::string ServerHostKey(int n) { return Numbered("Server_Host", n); }
std::string ServerPortKey(int n) { return Numbered("Server_Port", n); }
std::string ServerUserNameKey(int n) { return Numbered("Server_UserName", n); }
std::string ServerNickNameKey(int n) { return Numbered("Server_NickName", n); }
std::string ServerPasswordKey(int n) { return Numbered("Server_Password", n); }
std::string ServerTlsKey(int n) { return Numbered("Server_Tls", n); }
std::string ServerCertFingerprintKey(int n) { return Numbered("Server_CertFingerprint", n); }
std::string ServerCertHostKey(int n) { return Numbered("Server_CertHost", n); }
std::string ServerCertPortKey(int n) { return Numbered("Server_CertPort", n); }
std::string ServerEncodingKey(int n) { return Numbered("Server_Encoding", n); }
std::string ServerIdKey(int n) { return Numbered("Server_Id", n); }
std::string ServerSaslKey(int n) { return Numbered("Server_Sasl", n); }
std::string ServerSaslAccountKey(int n) { return Numbered("Server_SaslAccount", n); }
std::string ServerSaslPasswordKey(int n) { return Numbered("Server_SaslPassword", n); }
std::string ServerSaslPlainWithoutTlsKey(int n) {
    return Numbered("Server_SaslPlainWithoutTls", n);
}
std::string ServerClientCertKey(int n) { return Numbered("Server_ClientCert", n); }
std::string ServerClientCertPasswordKey(int n) { return Numbered("Server_ClientCertPassword", n); }
std::string ServerConnectAtStartKey(int n) { return Numbered("Server_ConnectAtStart", n); }
std::string ServerChannelsKey(int n) { return Numbered("Server_Channels", n); }
std::string ChannelKey(int n) { return Numbered("Channel", n); }
std::string IgnoreKey(int n) { return Numbered("Ignore", n); }

std::string NewServerId() {
    const quint64 value = QRandomGenerator::global()->generate64();
    char text[17];
    // Zero-padded lowercase hex of the 64-bit value, so the id is always exactly 16 digits; the
    // 17th byte holds the terminating null.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

namespace {

// Blanks typed around a name: ASCII ones and the ideographic space of a Japanese input method.
std::string_view TrimBlanks(std::string_view text) {
    static constexpr std::string_view kIdeographicSpace = "\xe3\x80\x80";
    // Each pass strips one blank from the front, or else one from the back, and then checks again.
    // Mixed runs therefore come off in any order: " \t#a" followed by an ideographic space becomes
    // "#a".
    for (;;) {
        if (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        else if (text.starts_with(kIdeographicSpace))
            text.remove_prefix(kIdeographicSpace.size());
        else if (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        else if (text.ends_with(kIdeographicSpace))
            text.remove_suffix(kIdeographicSpace.size());
        else
            return text;
    }
}

// A blank would end the name on the wire (and start a channel key), a control character could
// end the line.
bool JoinCanCarry(std::string_view name) {
    // The cast makes bytes of 0x80 and above count as large, so UTF-8 names pass; only space, tab,
    // control bytes and an ideographic space anywhere in the name reject it.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' '; }) &&
           name.find("\xe3\x80\x80") == std::string_view::npos;
}

} // namespace

std::vector<std::string> ChannelList(const std::string& text) {
    std::vector<std::string> channels;
    std::string_view rest = text;
    // The cap counts channels kept, not items read: once 64 are kept, the rest of the text is
    // never looked at.
    while (!rest.empty() && channels.size() < static_cast<std::size_t>(kMaxProfileChannels)) {
        const std::size_t comma = rest.find(',');
        // With no comma, substr(0, npos) takes all that is left as the last item.
        const std::string_view item = TrimBlanks(rest.substr(0, comma));
        // After the last item rest is empty, which ends the loop; a trailing comma ends it the
        // same way.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (item.empty() || !JoinCanCarry(item))
            continue;
        std::string name;
        // "foo" becomes "#foo", while "&bar" and "#baz" stay as typed.
        if (std::string_view("#&+!").find(item.front()) == std::string_view::npos)
            name = "#";
        name += item;
        // The length is checked after the "#" is added, so a 200-byte name without a prefix
        // becomes 201 bytes and is dropped. Repeats are compared in their prefixed form, so
        // "foo,#foo" keeps a single "#foo".
        if (name.size() > kMaxChannelNameBytes ||
            std::find(channels.begin(), channels.end(), name) != channels.end())
            continue;
        channels.push_back(std::move(name));
    }
    return channels;
}

std::string ChannelListText(const std::vector<std::string>& channels, const char* separator) {
    std::string text;
    for (const std::string& channel : channels) {
        // The separator goes only between names; an empty list gives empty text.
        if (!text.empty())
            text += separator;
        text += channel;
    }
    return text;
}

zephtal::WireEncoding WireEncodingOf(const std::string& setting) {
    // Only the exact text of kEncodingUtf8 selects UTF-8; an empty string, a different case or any
    // other text is JIS.
    return setting == kEncodingUtf8 ? zephtal::WireEncoding::Utf8 : zephtal::WireEncoding::Jis;
}

std::vector<ServerProfile> ReadServerProfiles(const CSettingsStore& store) {
    std::vector<ServerProfile> profiles;
    // One profile with an empty set name ends the run and hides every numbered profile after it.
    for (int n = 1;; ++n) {
        ServerProfile p;
        p.setName = store.GetString(ServerSetNameKey(n), "");
        if (p.setName.empty())
            return profiles;
        p.host = store.GetString(ServerHostKey(n), "");
        p.port = store.GetInt(ServerPortKey(n), kDefaultServerPort);
        p.userName = store.GetString(ServerUserNameKey(n), "");
        p.nickName = store.GetString(ServerNickNameKey(n), "");
        p.password = store.GetString(ServerPasswordKey(n), "");
        p.tls = store.GetInt(ServerTlsKey(n), 0) != 0;
        p.certFingerprint = store.GetString(ServerCertFingerprintKey(n), "");
        p.certHost = store.GetString(ServerCertHostKey(n), "");
        p.certPort = store.GetInt(ServerCertPortKey(n), 0);
        // Trusted by an older version, which kept no server with it: the server the profile
        // points at now is the best guess of the one it was trusted for, and the next write
        // keeps that guess, so a later edit of the host no longer carries the trust along.
        if (!p.certFingerprint.empty() && p.certHost.empty()) {
            p.certHost = p.host;
            p.certPort = p.port;
        }
        // Absent (an older file), emptied, or unknown: JIS.
        const bool utf8 = WireEncodingOf(store.GetString(ServerEncodingKey(n), "")) ==
                          zephtal::WireEncoding::Utf8;
        p.encoding = utf8 ? kEncodingUtf8 : kEncodingJis;
        p.id = store.GetString(ServerIdKey(n), "");
        const std::string sasl = store.GetString(ServerSaslKey(n), "");
        // Anything unknown is none: the profile connects as before there was SASL.
        p.sasl = sasl == kSaslPlain      ? kSaslPlain
                 : sasl == kSaslExternal ? kSaslExternal
                                         : kSaslNone;
        p.saslAccount = store.GetString(ServerSaslAccountKey(n), "");
        p.saslPassword = store.GetString(ServerSaslPasswordKey(n), "");
        p.saslPlainWithoutTls = store.GetInt(ServerSaslPlainWithoutTlsKey(n), 0) != 0;
        p.clientCert = store.GetString(ServerClientCertKey(n), "");
        p.clientCertPassword = store.GetString(ServerClientCertPasswordKey(n), "");
        p.connectAtStart = store.GetInt(ServerConnectAtStartKey(n), 0) != 0;
        // The stored text goes through ChannelList again, so a hand-edited list is cleaned and
        // capped the same way typed text is.
        p.channels = ChannelList(store.GetString(ServerChannelsKey(n), ""));
        profiles.push_back(std::move(p));
    }
}

std::string TrustedFingerprint(const ServerProfile& profile) {
    // Host names are compared as DNS compares them: without regard to case.
    const auto sameHost = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    // The host must match without regard to case and the port exactly. Example: certHost
    // "IRC.Example" with host "irc.example" on the same port returns the fingerprint; the same
    // host with certPort 6697 and port 6667 returns empty.
    if (profile.certHost.empty() || !sameHost(profile.certHost, profile.host) ||
        profile.certPort != profile.port)
        return {};
    return profile.certFingerprint;
}

int ServerNumberOf(const CSettingsStore& store, const std::string& id) {
    // An empty id returns 0 without a search, so profiles that have no identity never match one
    // another.
    if (id.empty())
        return 0;
    // The search covers only the run up to the first empty set name, as ReadServerProfiles does.
    for (int n = 1; !store.GetString(ServerSetNameKey(n), "").empty(); ++n)
        if (store.GetString(ServerIdKey(n), "") == id)
            return n;
    return 0;
}

namespace {
void WriteProfile(CSettingsStore& store, int n, const ServerProfile& p) {
    store.SetString(ServerSetNameKey(n), p.setName);
    store.SetString(ServerHostKey(n), p.host);
    store.SetInt(ServerPortKey(n), p.port);
    store.SetString(ServerUserNameKey(n), p.userName);
    store.SetString(ServerNickNameKey(n), p.nickName);
    store.SetString(ServerPasswordKey(n), p.password);
    store.SetInt(ServerTlsKey(n), p.tls ? 1 : 0);
    store.SetString(ServerCertFingerprintKey(n), p.certFingerprint);
    store.SetString(ServerCertHostKey(n), p.certHost);
    store.SetInt(ServerCertPortKey(n), p.certPort);
    store.SetString(ServerEncodingKey(n), p.encoding);
    // The end marker (no set name) needs no identity.
    store.SetString(ServerIdKey(n), p.id.empty() && !p.setName.empty() ? NewServerId() : p.id);
    store.SetString(ServerSaslKey(n), p.sasl);
    store.SetString(ServerSaslAccountKey(n), p.saslAccount);
    store.SetString(ServerSaslPasswordKey(n), p.saslPassword);
    store.SetInt(ServerSaslPlainWithoutTlsKey(n), p.saslPlainWithoutTls ? 1 : 0);
    store.SetString(ServerClientCertKey(n), p.clientCert);
    store.SetString(ServerClientCertPasswordKey(n), p.clientCertPassword);
    store.SetInt(ServerConnectAtStartKey(n), p.connectAtStart ? 1 : 0);
    store.SetString(ServerChannelsKey(n), ChannelListText(p.channels));
}
} // namespace

void WriteServerProfiles(CSettingsStore& store, const std::vector<ServerProfile>& profiles) {
    int n = 1;
    for (const ServerProfile& p : profiles)
        WriteProfile(store, n++, p);
    ServerProfile end;
    end.port = 0;
    end.encoding.clear();
    WriteProfile(store, n, end);
}

int FirstFreeServerNumber(const CSettingsStore& store) {
    int n = 1;
    // This agrees with ReadServerProfiles: with profiles 1 to 3 stored, it returns 4.
    while (!store.GetString(ServerSetNameKey(n), "").empty())
        ++n;
    return n;
}

std::vector<int> ServersToConnectAtStart(const CSettingsStore& store) {
    std::vector<int> numbers;
    // The scan stops at the first empty set name, so a profile past a gap never connects at start.
    for (int n = 1; !store.GetString(ServerSetNameKey(n), "").empty(); ++n)
        if (store.GetInt(ServerConnectAtStartKey(n), 0) != 0)
            numbers.push_back(n);
    return numbers;
}

std::vector<std::string> ReadStoredChannels(const CSettingsStore& store) {
    std::vector<std::string> channels;
    for (int n = 1;; ++n) {
        std::string channel = store.GetString(ChannelKey(n), "");
        if (channel.empty())
            return channels;
        channels.push_back(std::move(channel));
    }
}

void WriteStoredChannels(CSettingsStore& store, const std::vector<std::string>& channels) {
    int n = 1;
    for (const std::string& channel : channels)
        store.SetString(ChannelKey(n++), channel);
    // The empty entry ends the run. Older entries past it remain in the store but are no longer
    // read.
    store.SetString(ChannelKey(n), "");
}

std::vector<std::string> ReadIgnoredNicks(const CSettingsStore& store) {
    std::vector<std::string> nicks;
    // Reading stops at kMaxIgnoredNicks even when more entries follow.
    for (int n = 1; n <= kMaxIgnoredNicks; ++n) {
        std::string nick = store.GetString(IgnoreKey(n), "");
        if (nick.empty())
            break;
        nicks.push_back(std::move(nick));
    }
    return nicks;
}

int IgnoredNicksBeyondBound(const CSettingsStore& store) {
    // Fewer than the bound read means the run ended early, so nothing lies beyond it. Only a full
    // read of 200 goes on to count.
    if (static_cast<int>(ReadIgnoredNicks(store).size()) < kMaxIgnoredNicks)
        return 0;
    int beyond = 0;
    // Counting starts at entry 201 and stops at the first empty entry or at kMaxIgnoredCounted.
    // With entries 1 to 203 filled, it returns 3.
    while (beyond < kMaxIgnoredCounted &&
           !store.GetString(IgnoreKey(kMaxIgnoredNicks + beyond + 1), "").empty())
        ++beyond;
    return beyond;
}

void WriteIgnoredNicks(CSettingsStore& store, const std::vector<std::string>& nicks) {
    int n = 1;
    for (const std::string& nick : nicks)
        store.SetString(IgnoreKey(n++), nick);
    // Emptying entry N+1 ends the run, so after a removal the old last entry is no longer read.
    store.SetString(IgnoreKey(n), "");
}

} // namespace settings
