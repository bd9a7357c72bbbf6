// When a line is stamped and when it reaches its log: one reading of the clock stamps it on the
// page and in the log alike, and lines written in a burst are in the file once the program waits
// again, or at once when their log closes.
#include "SessionFixture.h"
#include "platform/ShiftJis.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using testsupport::SessionFixture;

namespace {

class LineTime : public SessionFixture {
protected:
    // The log file as it is on disk now, without giving the program a turn to flush.
    std::string LogOnDisk(const std::string& utf8Target) const {
        const std::string file = Path("logs") + "/" + utf8Target + "/20261212.log";
        std::ifstream in(file, std::ios::binary);
        return zephtal::SjisToUtf8(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
};

// A clock that moves on a minute at every reading: two readings for one line would give the
// page and the log different times.
TEST_F(LineTime, OneReadingStampsTheLineOnThePageAndInTheLog) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join({"#c"});
    clockStepSeconds = 60;
    for (const char* said : {"一つ目", "二つ目", "三つ目"}) {
        SCOPED_TRACE(said);
        display.stamps.clear();
        Serve({":peer!u@h PRIVMSG #c :" + std::string(said) + "\r\n"});
        ASSERT_EQ(display.stamps.size(), 1u);
        const std::string& stamp = display.stamps[0];
        ASSERT_EQ(stamp.size(), 6u);
        EXPECT_NE(LogOf("#c").find(stamp + "peer >" + said + "\r\n"), std::string::npos)
            << "page stamped " << stamp << ", log:\n"
            << LogOf("#c");
    }
    // The stamps followed the clock.
    EXPECT_NE(LogOf("#c").find("12:3"), std::string::npos);
    EXPECT_NE(LogOf("#c").rfind("peer >三つ目"), std::string::npos);
}

TEST_F(LineTime, ConsoleLinesCarryTheSessionsTime) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    now = QDateTime(QDate(2026, 12, 12), QTime(7, 5, 59));
    display.stamps.clear();
    Serve({":irc.example NOTICE me :hello\r\n"});
    ASSERT_FALSE(display.stamps.empty());
    EXPECT_EQ(display.stamps.back(), "07:05 ");
}

// However a burst ends, nothing it put on a page is missing from the log: at the next wait for
// input, or at once when the conversation is left, its log closed or the program closes.
TEST_F(LineTime, EveryLineShownIsInTheLogWhenTheBurstOrTheLogEnds) {
    enum class End { Wait, Part, Kick, CloseProgram };
    const struct {
        const char* name;
        End end;
    } cases[] = {
        {"the program waits again", End::Wait},
        {"we leave", End::Part},
        {"we are kicked", End::Kick},
        {"the program closes", End::CloseProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no log; the program closes only in the last.
        std::filesystem::remove_all(Path("logs"));
        ASSERT_TRUE(doc);
        ASSERT_NO_FATAL_FAILURE(Connect());
        Join({"#c"});
        std::vector<std::string> burst;
        for (int i = 0; i < 200; ++i)
            burst.push_back(":peer!u@h PRIVMSG #c :行" + std::to_string(i) + "\r\n");
        Serve(burst);
        switch (c.end) {
        case End::Wait:
            QCoreApplication::processEvents();
            break;
        case End::Part:
            Serve({":me!u@h PART #c\r\n"});
            break;
        case End::Kick:
            Serve({":op!u@h KICK #c me :bye\r\n"});
            break;
        case End::CloseProgram:
            doc->OnCloseDocument();
            doc.reset();
            break;
        }
        const std::string log = LogOnDisk("#c");
        for (const int i : {0, 100, 199})
            EXPECT_NE(log.find("peer >行" + std::to_string(i) + "\r\n"), std::string::npos)
                << i << " missing from\n"
                << log.substr(0, 400);
        if (doc)
            doc->DisconnectAll("");
    }
}

} // namespace
