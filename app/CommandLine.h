// The options the program answers on the terminal (--help, --version), read before the
// QApplication exists so that they need no display. Everything else on the command line is
// Qt's (-platform, -style, -display, ...) and is left for Qt to take.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace zephtal {

struct CommandLineRequest {
    enum class Action { Run, Help, Version, Unknown };
    Action action = Action::Run;
    std::string option; // the unknown option, as typed
};

// Reads the arguments after the program name, in order; the first of ours (or the first unknown
// one) decides. Only an option starting with "--" that is neither ours nor one of Qt's is unknown:
// Qt accepts its options with one dash or two, and any other word is left to Qt as before. The
// value after a Qt option that takes one is skipped, and "--" ends the options.
CommandLineRequest ParseCommandLine(int argc, const char* const* argv);

// True when messages are to be Japanese: the first set of LC_ALL, LC_MESSAGES and LANG names a
// Japanese locale (ja, ja_JP.UTF-8, ja_JP.eucJP, ...), the order the C library follows.
bool PrefersJapanese(const char* lcAll, const char* lcMessages, const char* lang);

std::string UsageText(bool japanese);
std::string VersionText();

// Answers the terminal options on the streams and gives the exit status: 0 after --help or
// --version, 2 for an unknown option; none when the program is to start.
std::optional<int> AnswerOnTerminal(int argc, const char* const* argv, bool japanese,
                                    std::ostream& out, std::ostream& err);

} // namespace zephtal
