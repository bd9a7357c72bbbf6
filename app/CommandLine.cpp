/*
 * Decides, from the raw arguments and before Qt sees them, whether the program runs, prints help
 * or version, or fails with an unknown option. ParseCommandLine walks the arguments once, skipping
 * Qt's options and their values by the table below. AnswerOnTerminal turns its verdict into output
 * and an exit status, in Japanese or English as PrefersJapanese chose.
 */
#include "app/CommandLine.h"

#include "ZephtalVersion.h"

#include <ostream>
#include <string_view>

namespace zephtal {

namespace {

// Qt's own command-line options (QCoreApplication, QGuiApplication, QApplication and the X11
// platform), which it takes with one dash or two; those with a value take the next argument
// unless written as "--name=value".
struct QtOption {
    std::string_view name;
    bool takesValue;
};
// Entries are matched by the name alone, after the dashes and before any '='.
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowtitle", true},
    {"title", true},
    {"qwindowicon", true},
    {"icon", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", false},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
    {"testability", false},
};

// A linear search over the table; null for any name Qt does not take.
const QtOption* FindQtOption(std::string_view name) {
    for (const QtOption& option : kQtOptions)
        if (option.name == name)
            return &option;
    return nullptr;
}

} // namespace

CommandLineRequest ParseCommandLine(int argc, const char* const* argv) {
    using Action = CommandLineRequest::Action;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        const std::string_view arg = argv[i];
        // Everything after a bare double dash is left alone, including a later --help.
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h")
            return {Action::Help, {}};
        if (arg == "--version")
            return {Action::Version, {}};
        // Plain words and a lone dash are not options for this program.
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        const bool twoDashes = arg[1] == '-';
        // For "--platform=xcb" the name is "platform" and nothing further is skipped; for
        // "-platform offscreen" the next argument, "offscreen", is skipped so it is not read as an
        // option.
        std::string_view name = arg.substr(twoDashes ? 2 : 1);
        const size_t equals = name.find('=');
        const bool valueAttached = equals != std::string_view::npos;
        if (valueAttached)
            name = name.substr(0, equals);
        if (const QtOption* qt = FindQtOption(name)) {
            if (qt->takesValue && !valueAttached)
                ++i;
            continue;
        }
        // An unknown single-dash option is left for Qt; only an unknown double-dash one stops the
        // start.
        if (twoDashes)
            return {Action::Unknown, std::string(arg)};
    }
    // No argument decided anything, so the program runs.
    return {};
}

bool PrefersJapanese(const char* lcAll, const char* lcMessages, const char* lang) {
    // Only the first non-empty variable is looked at, even when it is not Japanese: with LC_ALL
    // unset, LC_MESSAGES "C" and LANG "ja_JP.UTF-8", the answer is false.
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (!value || !*value)
            continue;
        const std::string_view locale = value;
        // The two letters must end there or be followed by a territory, codeset or modifier
        // separator, so "ja" and "ja_JP.UTF-8" match but "jam" does not.
        return locale.substr(0, 2) == "ja" &&
               (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
    }
    return false;
}

std::string UsageText(bool japanese) {
    if (japanese)
        return "使い方: zephtal [オプション]... [Qt のオプション]...\n"
               "日本の IRC ネットワークのための IRC クライアントです。\n"
               "\n"
               "  -h, --help     この説明を表示して終了する\n"
               "      --version  バージョンを表示して終了する\n"
               "\n"
               "Qt 自身のオプションも使えます (例: -platform offscreen, -style fusion,\n"
               "X11 では -display :1)。\n"
               "SIGTERM, SIGINT, SIGHUP を受けると、メニューの終了と同じく設定を保存して\n"
               "ウィンドウを閉じます。\n"
               "\n"
               "設定: ~/.config/Marulend/Chat.conf\n"
               "キーワード: ~/.config/Marulend/Keyword.txt\n"
               "            (起動したフォルダに Keyword.txt があればそちら)\n"
               "詳しくは man zephtal を参照してください。\n";
    return "Usage: zephtal [OPTION]... [QT-OPTION]...\n"
           "An IRC client for the IRC networks of Japan, with a Japanese user interface.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Qt's own options are accepted too (for example -platform offscreen,\n"
           "-style fusion, -display :1 on X11).\n"
           "SIGTERM, SIGINT and SIGHUP close the window as the menu's exit does,\n"
           "saving the settings.\n"
           "\n"
           "Settings: ~/.config/Marulend/Chat.conf\n"
           "Keywords: ~/.config/Marulend/Keyword.txt\n"
           "          (Keyword.txt in the start folder, when there is one)\n"
           "See man zephtal for more.\n";
}

std::string VersionText() {
    return std::string(version::kVersionLine) + "\n" + version::kCopyright + "\n";
}

std::optional<int> AnswerOnTerminal(int argc, const char* const* argv, bool japanese,
                                    std::ostream& out, std::ostream& err) {
    const CommandLineRequest request = ParseCommandLine(argc, argv);
    // Status 2 for an unknown option, which goes to the error stream with a pointer to --help;
    // status 0 after the help or version text goes to the output stream.
    switch (request.action) {
    case CommandLineRequest::Action::Run:
        return std::nullopt;
    case CommandLineRequest::Action::Help:
        out << UsageText(japanese) << std::flush;
        return 0;
    case CommandLineRequest::Action::Version:
        out << VersionText() << std::flush;
        return 0;
    case CommandLineRequest::Action::Unknown:
        if (japanese)
            err << "zephtal: 不明なオプションです: " << request.option << "\n"
                << "使い方は zephtal --help で表示されます。\n";
        else
            err << "zephtal: unknown option: " << request.option << "\n"
                << "Try zephtal --help for the options.\n";
        err << std::flush;
        return 2;
    }
    return std::nullopt;
}

} // namespace zephtal
