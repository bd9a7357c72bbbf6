// The terminal options: which arguments are ours, which are Qt's and which are unknown, the
// language of the answers, and the built program answering them without a display.
#include "app/CommandLine.h"

#include "ZephtalVersion.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = zephtal::CommandLineRequest::Action;

struct ParseCase {
    std::vector<const char*> args;
    Action action;
    std::string unknown;
};

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, ReadsOursAndLeavesQtsToQt) {
    const ParseCase& c = GetParam();
    std::vector<const char*> argv{"zephtal"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const zephtal::CommandLineRequest request =
        zephtal::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(request.action, c.action);
    EXPECT_EQ(request.option, c.unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{{}, Action::Run, ""}, ParseCase{{"--help"}, Action::Help, ""},
        ParseCase{{"-h"}, Action::Help, ""}, ParseCase{{"--version"}, Action::Version, ""},
        // Qt's options, with one dash or two, with their values apart or attached.
        ParseCase{{"-platform", "offscreen"}, Action::Run, ""},
        ParseCase{{"--platform", "offscreen", "--version"}, Action::Version, ""},
        ParseCase{{"--style=fusion", "-stylesheet", "a.qss"}, Action::Run, ""},
        ParseCase{{"-display", ":1", "--reverse", "--help"}, Action::Help, ""},
        // A Qt option's value is not read as an option, even when it looks like one.
        ParseCase{{"-qwindowtitle", "--sounds-like-an-option"}, Action::Run, ""},
        // An option without a value does not swallow the next argument.
        ParseCase{{"--widgetcount", "--version"}, Action::Version, ""},
        // The first that decides wins.
        ParseCase{{"--help", "--bogus"}, Action::Help, ""},
        ParseCase{{"--bogus", "--help"}, Action::Unknown, "--bogus"},
        ParseCase{{"--helpme"}, Action::Unknown, "--helpme"},
        ParseCase{{"--platform=offscreen", "--nosuch=1"}, Action::Unknown, "--nosuch=1"},
        // One dash and plain words stay Qt's to take or ignore; "--" ends the options.
        ParseCase{{"-bogus", "word"}, Action::Run, ""},
        ParseCase{{"--", "--bogus", "--help"}, Action::Run, ""}));

struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool japanese;
};

TEST(PrefersJapaneseTest, TheFirstSetLocaleVariableDecides) {
    const LocaleCase cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "ja_JP.UTF-8", true},
        {nullptr, nullptr, "ja", true},
        {nullptr, "ja_JP.eucJP", "C", true},
        {"C", nullptr, "ja_JP.UTF-8", false},
        {"", "", "ja_JP.UTF-8", true},
        {"en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", false},
        {nullptr, nullptr, "jam_XX", false},
        {nullptr, nullptr, "ja@cjknarrow", true},
    };
    for (const LocaleCase& c : cases)
        EXPECT_EQ(zephtal::PrefersJapanese(c.lcAll, c.lcMessages, c.lang), c.japanese)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
}

TEST(UsageTextTest, BothLanguagesNameEveryOption) {
    for (const bool japanese : {false, true}) {
        const std::string usage = zephtal::UsageText(japanese);
        for (const char* option : {"--help", "-h,", "--version", "-platform", "Chat.conf"})
            EXPECT_NE(usage.find(option), std::string::npos) << option << " in\n" << usage;
    }
    EXPECT_NE(zephtal::UsageText(true), zephtal::UsageText(false));
}

// The built program, run as a user would from a terminal: no display and no platform chosen.
struct TerminalCase {
    QStringList args;
    const char* lang;
    int exitCode;
    std::string out;
    std::string errHas; // empty: nothing on stderr
};

TEST(TerminalOptionsTest, TheProgramAnswersWithoutADisplay) {
    const std::string version = std::string(zephtal::version::kVersionLine) + "\n";
    const TerminalCase cases[] = {
        {{QStringLiteral("--version")}, "C", 0, zephtal::VersionText(), ""},
        {{QStringLiteral("--help")}, "C.UTF-8", 0, zephtal::UsageText(false), ""},
        {{QStringLiteral("-h")}, "ja_JP.UTF-8", 0, zephtal::UsageText(true), ""},
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")},
         "C",
         0,
         zephtal::VersionText(),
         ""},
        {{QStringLiteral("--bogus")}, "C", 2, "", "unknown option: --bogus"},
        {{QStringLiteral("--bogus")}, "ja_JP.UTF-8", 2, "", "不明なオプションです: --bogus"},
    };
    ASSERT_EQ(zephtal::VersionText().substr(0, version.size()), version);
    for (const TerminalCase& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zephtal"), c.args);
        const std::string what = c.args.join(QLatin1Char(' ')).toStdString() + " LANG=" + c.lang;
        ASSERT_TRUE(program.waitForStarted(30000)) << what;
        // Generous: a program that waits for a display instead of answering never finishes.
        ASSERT_TRUE(program.waitForFinished(60000)) << what;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(program.exitCode(), c.exitCode) << what;
        EXPECT_EQ(program.readAllStandardOutput().toStdString(), c.out) << what;
        const std::string err = program.readAllStandardError().toStdString();
        if (c.errHas.empty()) {
            EXPECT_EQ(err, "") << what;
        } else {
            EXPECT_NE(err.find(c.errHas), std::string::npos) << what << ": " << err;
        }
    }
}

} // namespace
