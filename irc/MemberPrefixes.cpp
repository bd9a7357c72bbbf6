/*
 * Parses a server's PREFIX announcement into two parallel strings, mode letters and their marks,
 * and uses them to strip and interpret the marks on a names-list entry. ReadSupportTokens routes
 * each PREFIX form to Read or Reset. Read replaces the pair only when the whole value checks out.
 * Split then ranks each leading mark by its index in m_marks.
 */
#include "irc/MemberPrefixes.h"

namespace {

// Reset parses this value instead of assigning the fields, so the default passes the same checks
// as a server's.
constexpr std::string_view kDefault = "(ov)@+";

bool IsModeLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A mark must not be confused with a nick's first byte, a list separator or the trailing mark.
bool IsMark(char c) {
    // Letters and digits are refused along with the separators, so a nick's first character is
    // never taken for a mark.
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7f || IsModeLetter(c) || (c >= '0' && c <= '9'))
        return false;
    return c != ',' && c != ':' && c != '(' && c != ')';
}

} // namespace

void CMemberPrefixes::ReadSupportTokens(const std::vector<std::string>& tokens) {
    for (const std::string& token : tokens) {
        const std::string_view t = token;
        // Only the exact tokens and the PREFIX= form match. A bare PREFIX means no marks at all,
        // while -PREFIX restores the defaults. Read's result is ignored because a rejected value
        // has already left the pair unchanged.
        if (t == "-PREFIX")
            Reset();
        else if (t == "PREFIX")
            Read({});
        else if (t.substr(0, 7) == "PREFIX=")
            Read(t.substr(7));
    }
}

bool CMemberPrefixes::Read(std::string_view value) {
    // No value: the server marks nobody.
    if (value.empty()) {
        m_modes.clear();
        m_marks.clear();
        return true;
    }
    const std::size_t close = value.find(')');
    // value[0] can be read because the empty case returned above.
    if (value[0] != '(' || close == std::string_view::npos)
        return false;
    const std::string_view modes = value.substr(1, close - 1);
    const std::string_view marks = value.substr(close + 1);
    // Each mode pairs with the mark at the same index, so both halves must be equally long:
    // "(ov)@+" gives modes "ov" and marks "@+".
    if (modes.size() != marks.size() || modes.size() > kMaxModes)
        return false;
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (!IsModeLetter(modes[i]) || !IsMark(marks[i]))
            return false;
        // find returning an earlier index means a repeated letter or mark, which would make the
        // pairing ambiguous.
        if (modes.find(modes[i]) != i || marks.find(marks[i]) != i)
            return false;
    }
    m_modes = modes;
    m_marks = marks;
    return true;
}

void CMemberPrefixes::Reset() { Read(kDefault); }

CMemberPrefixes::Member CMemberPrefixes::Split(std::string_view entry) const {
    // Ranks are indices, highest first. A server without o or v never sets that flag.
    const std::size_t operatorRank = m_modes.find('o');
    const std::size_t voiceRank = m_modes.find('v');
    Member member;
    std::size_t i = 0;
    for (; i < entry.size(); ++i) {
        const std::size_t rank = m_marks.find(entry[i]);
        if (rank == std::string::npos)
            break;
        // With modes "qaohv", operatorRank is 2, so the first three marks each make an operator
        // while the fourth does not.
        if (operatorRank != std::string::npos && rank <= operatorRank)
            member.isOperator = true;
        if (rank == voiceRank)
            member.isVoiced = true;
    }
    // userhost-in-names gives nick!user@host; a nick has no "!".
    const std::string_view rest = entry.substr(i);
    // Without "!", find gives npos and substr keeps the whole rest.
    member.nick = rest.substr(0, rest.find('!'));
    return member;
}
