// The names-list marks: what a server's announcement may change, and how an entry loses its marks.
#include "irc/MemberPrefixes.h"

#include <gtest/gtest.h>

namespace {

// "nick" with "o" and "v" after a slash for the modes found.
std::string Shown(const CMemberPrefixes::Member& m) {
    return m.nick + "/" + (m.isOperator ? "o" : "") + (m.isVoiced ? "v" : "");
}

TEST(MemberPrefixes, AnnouncementsAreTakenOnlyWhenWellFormed) {
    struct Case {
        std::string value;
        bool taken;
    };
    const Case cases[] = {
        {"(ov)@+", true},
        {"(qaohv)~&@%+", true},
        {"(abcdefghijklmnop)!\"#$%&'*-./;<=>?", true}, // sixteen modes, the most believed
        {"", true},                                    // nobody is marked
        {"(abcdefghijklmnopq)!\"#$%&'*-./;<=>?^", false},
        {"(ov)@", false},
        {"(o)@+", false},
        {"ov)@+", false},
        {"(ov@+", false},
        {"(o1)@+", false},
        {"(ov)@a", false},
        {"(ov)@7", false},
        {"(ov)@:", false},
        {"(ov)@,", false},
        {"(oo)@+", false},
        {"(ov)@@", false},
        {"(ov)@\x01", false},
        {"(ov)@\x81", false},
    };
    for (const Case& c : cases) {
        CMemberPrefixes prefixes;
        // Starting from "(h)%" instead of the default makes a refusal visible: a refused value
        // must leave "h" and "%", not fall back to the "ov"/"@+" a fresh object holds.
        ASSERT_TRUE(prefixes.Read("(h)%"));
        EXPECT_EQ(prefixes.Read(c.value), c.taken) << c.value;
        if (c.taken) {
            // An accepted empty value leaves both Modes and Marks empty, so the rebuilt form is
            // "()" rather than the empty input.
            EXPECT_EQ("(" + prefixes.Modes() + ")" + prefixes.Marks(),
                      c.value.empty() ? "()" : c.value);
        } else {
            EXPECT_EQ(prefixes.Modes(), "h") << c.value << ": a refused value changes nothing";
            EXPECT_EQ(prefixes.Marks(), "%") << c.value;
        }
    }
}

// Only the PREFIX token counts. A bare "PREFIX" or "PREFIX=" clears every mark, "-PREFIX" restores
// "(ov)@+", and a malformed value or another token name such as XPREFIX keeps "(h)%".
TEST(MemberPrefixes, SupportTokensCarryTheAnnouncement) {
    struct Case {
        std::vector<std::string> tokens;
        std::string modes, marks;
    };
    const Case cases[] = {
        {{"CHANTYPES=#", "PREFIX=(qov)~@+", "NETWORK=x"}, "qov", "~@+"},
        {{"CHANTYPES=#", "NETWORK=x"}, "h", "%"}, // not announced here: kept
        {{"PREFIX"}, "", ""},
        {{"PREFIX="}, "", ""},
        {{"-PREFIX"}, "ov", "@+"}, // withdrawn: the default again
        {{"PREFIX=(ov)@"}, "h", "%"},
        {{"XPREFIX=(q)~"}, "h", "%"},
    };
    for (const Case& c : cases) {
        CMemberPrefixes prefixes;
        ASSERT_TRUE(prefixes.Read("(h)%"));
        prefixes.ReadSupportTokens(c.tokens);
        // The first token only labels a failing case in the message.
        EXPECT_EQ(prefixes.Modes(), c.modes) << c.tokens.front();
        EXPECT_EQ(prefixes.Marks(), c.marks) << c.tokens.front();
    }
}

// Split strips the whole leading run of known marks in any order. Under "(qaohv)~&@%+", ~ and &
// rank above @ and so set isOperator, while % falls between @ and + and sets neither flag. A mark
// outside the announcement stops the run and stays in the nick.
TEST(MemberPrefixes, EntriesLoseEveryLeadingMark) {
    struct Case {
        const char* announced; // null: never announced
        std::string entry;
        std::string shown;
    };
    const Case cases[] = {
        {nullptr, "alice", "alice/"},
        {nullptr, "@alice", "alice/o"},
        {nullptr, "+alice", "alice/v"},
        {nullptr, "@+alice", "alice/ov"},
        {nullptr, "+@alice", "alice/ov"},
        {nullptr, "a@+b", "a@+b/"}, // only leading marks
        {nullptr, "%alice", "%alice/"},
        {nullptr, "@", "/o"},
        {nullptr, "", "/"},
        // Ranked above operator counts as operator; between operator and voice as neither.
        {"(qaohv)~&@%+", "~alice", "alice/o"},
        {"(qaohv)~&@%+", "&alice", "alice/o"},
        {"(qaohv)~&@%+", "%alice", "alice/"},
        {"(qaohv)~&@%+", "%+alice", "alice/v"},
        {"(qaohv)~&@%+", "~&@%+alice", "alice/ov"},
        {"(o)@", "+alice", "+alice/"},
        {"(v)+", "@alice", "@alice/"},
        {"(v)+", "+alice", "alice/v"},
        {"", "@+alice", "@+alice/"},
        {"(ov)!*", "*!alice", "alice/ov"},
    };
    for (const Case& c : cases) {
        CMemberPrefixes prefixes;
        // A null announcement keeps the default-constructed state, which the cases show acting as
        // "(ov)@+".
        if (c.announced) {
            ASSERT_TRUE(prefixes.Read(c.announced));
        }
        // For example, under the default, "+@alice" strips both marks, giving nick "alice" with
        // both flags set, shown as "alice/ov".
        EXPECT_EQ(Shown(prefixes.Split(c.entry)), c.shown)
            << (c.announced ? c.announced : "default") << " " << c.entry;
    }
}

} // namespace
