// How long a line of ours may be so that the server can still relay it whole. A server relays our
// line with ":nick!user@host " before it and cuts what passes 512 bytes, CR LF included, so the
// room is what that prefix leaves; until the server has shown us our user@host, the worst case
// its 005 limits allow stands in for it. The server's limits on a topic and on a kick reason are
// kept here too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CLineBudget {
public:
    // What a server relays, CR LF included.
    static constexpr std::size_t kRelayedLineBytes = 512;
    // RFC 1459's user name and the host name most servers allow, for servers whose 005 says
    // nothing.
    static constexpr std::size_t kDefaultUserLength = 10;
    static constexpr std::size_t kDefaultHostLength = 63;
    // No real server goes past these; a larger figure or name from a server is not believed, so
    // no server can squeeze the room below what one line of text needs.
    static constexpr std::size_t kMaxNickLength = 64;
    static constexpr std::size_t kMaxUserLength = 64;
    static constexpr std::size_t kMaxHostLength = 253; // the longest DNS name

    // Forgets what one connection learnt: each server announces its own.
    void Reset();
    // USERLEN, HOSTLEN, TOPICLEN and KICKLEN among the parameters of a 005 reply ("-NAME" takes
    // one back); a value that is no number in range is passed over.
    void ReadSupportTokens(const std::vector<std::string>& tokens);
    // Our user name and host as the server shows them to others (the prefix of our own JOIN, a
    // WHO reply about us); false, and nothing taken, when either could not be one.
    bool LearnUserHost(std::string_view user, std::string_view host);
    // A displayed host the server gave us (396): the host alone or user@host.
    bool LearnDisplayedHost(std::string_view host);
    bool IsKnown() const { return !m_host.empty(); }

    // The bytes ":nick!user@host " takes before our relayed lines, for a nick this long.
    std::size_t PrefixBytes(std::size_t nickBytes) const;
    // The most one of our lines may take on the wire, CR LF included, for its relayed form to fit.
    std::size_t LineBytes(std::size_t nickBytes) const {
        return kRelayedLineBytes - PrefixBytes(nickBytes);
    }
    std::optional<std::size_t> TopicLength() const { return m_topicLength; }
    std::optional<std::size_t> KickLength() const { return m_kickLength; }

private:
    std::size_t m_userLength = kDefaultUserLength;
    std::size_t m_hostLength = kDefaultHostLength;
    std::optional<std::size_t> m_topicLength;
    std::optional<std::size_t> m_kickLength;
    // Empty while unknown.
    std::string m_user;
    std::string m_host;
};
