// The marks a server puts before the nicks of a names list, and the channel mode each stands
// for, as the server announces them in its 005 reply (PREFIX=(ov)@+, the marks highest rank
// first). Until a server says otherwise, "@" is an operator and "+" has voice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CMemberPrefixes {
public:
    // More modes than any server has: a longer announcement is not believed.
    static constexpr std::size_t kMaxModes = 16;

    struct Member {
        std::string nick;
        bool isOperator = false;
        bool isVoiced = false;
    };

    // Takes the PREFIX token among the parameters of a 005 reply, if there is one; a malformed
    // one leaves the marks as they were.
    void ReadSupportTokens(const std::vector<std::string>& tokens);
    // One announced value, the part after "PREFIX="; false when it is malformed.
    bool Read(std::string_view value);
    void Reset();

    // A names-list entry without its marks. Whoever holds a mode ranked at or above operator
    // counts as an operator, since a server showing one mark shows only the highest.
    Member Split(std::string_view entry) const;

    const std::string& Modes() const { return m_modes; }
    const std::string& Marks() const { return m_marks; }

private:
    std::string m_modes = "ov";
    std::string m_marks = "@+";
};
