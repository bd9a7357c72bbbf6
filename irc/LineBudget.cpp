#include "irc/LineBudget.h"

#include <algorithm>

namespace {

// A user name or host as a prefix carries it: printable ASCII without the prefix's own marks.
bool IsPrefixPart(std::string_view part, std::size_t maxLength) {
    if (part.empty() || part.size() > maxLength)
        return false;
    for (char c : part) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7f || c == '!' || c == '@')
            return false;
    }
    return true;
}

// A 005 figure: a plain decimal number of at most four digits, or nothing.
std::optional<std::size_t> Figure(std::string_view value) {
    if (value.empty() || value.size() > 4)
        return std::nullopt;
    std::size_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + std::size_t(c - '0');
    }
    return n;
}

} // namespace

void CLineBudget::Reset() { *this = CLineBudget(); }

void CLineBudget::ReadSupportTokens(const std::vector<std::string>& tokens) {
    for (const std::string& token : tokens) {
        const std::string_view t = token;
        const bool negated = !t.empty() && t[0] == '-';
        const std::string_view body = t.substr(negated ? 1 : 0);
        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : body.substr(equals + 1);
        const std::optional<std::size_t> figure = negated ? std::nullopt : Figure(value);
        // A length no bigger than the cap is taken as it is; beyond it, the cap stands.
        const auto length = [&](std::size_t& field, std::size_t fallback, std::size_t cap) {
            if (negated)
                field = fallback;
            else if (figure && *figure > 0)
                field = std::min(*figure, cap);
        };
        // An empty value, or one past the line, means no limit of the server's own.
        const auto limit = [&](std::optional<std::size_t>& field) {
            if (negated || value.empty() || (figure && *figure >= kRelayedLineBytes))
                field.reset();
            else if (figure && *figure > 0)
                field = *figure;
        };
        if (name == "USERLEN")
            length(m_userLength, kDefaultUserLength, kMaxUserLength);
        else if (name == "HOSTLEN")
            length(m_hostLength, kDefaultHostLength, kMaxHostLength);
        else if (name == "TOPICLEN")
            limit(m_topicLength);
        else if (name == "KICKLEN")
            limit(m_kickLength);
    }
}

bool CLineBudget::LearnUserHost(std::string_view user, std::string_view host) {
    // The ident mark "~" may come on top of the user name's length.
    if (!IsPrefixPart(user, kMaxUserLength + 1) || !IsPrefixPart(host, kMaxHostLength))
        return false;
    m_user = user;
    m_host = host;
    return true;
}

bool CLineBudget::LearnDisplayedHost(std::string_view host) {
    const std::size_t at = host.find('@');
    if (at != std::string_view::npos)
        return LearnUserHost(host.substr(0, at), host.substr(at + 1));
    if (!IsPrefixPart(host, kMaxHostLength))
        return false;
    m_host = host;
    return true;
}

std::size_t CLineBudget::PrefixBytes(std::size_t nickBytes) const {
    // The user name stays the worst case until a prefix of ours showed it, even once a 396
    // told the host alone.
    const std::size_t user = m_user.empty() ? 1 + m_userLength : m_user.size();
    const std::size_t host = m_host.empty() ? m_hostLength : m_host.size();
    // ":" nick "!" user "@" host " "
    return 1 + std::min(nickBytes, kMaxNickLength) + 1 + user + 1 + host + 1;
}
