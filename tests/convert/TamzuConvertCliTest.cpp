// The command-line front, run as a user runs it.
#include "ConvertHarness.h"
#include "ZephtalVersion.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
};

// Runs the tool through the shell with stdout and stderr merged. Because args is spliced in
// unquoted, the shell splits it into words and removes quotes, so a test can pass '' as an empty
// argument. The input reaches the tool as a stdin redirect from a temporary file named after this
// process's id.
RunResult RunTool(const std::string& args, const std::string& input) {
    // The tool is looked for in the same folder as the running test binary, found through the
    // Linux /proc/self/exe link.
    const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path inFile = fs::temp_directory_path() / ("tamzu-cli-" + std::to_string(getpid()));
    // The temporary stream is destroyed at the end of this statement, so the input file is flushed
    // and closed before the tool starts.
    std::ofstream(inFile, std::ios::binary) << input;
    const std::string command =
        "'" + (dir / "tamzu-convert").string() + "' " + args + " < '" + inFile.string() + "' 2>&1";
    RunResult result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.out.append(buffer, n);
        const int status = pclose(pipe);
        // pclose gives a wait status. A tool that ends by a signal, or a popen that failed, leaves
        // exitCode at -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::remove(inFile);
    return result;
}

// Because r.out also holds stderr, any warning the tool prints makes the output comparison fail.
TEST(TamzuConvertCli, ConvertsStandardInput) {
    struct Case {
        const char* args;
        std::string input, output;
    };
    for (const Case& c : {
             // With no --from the origin is detected: here 82 A0 is taken as Shift_JIS and written
             // as a JIS run, and the CR LF is kept. In the next case a bare LF becomes CR LF for
             // Shift_JIS.
             Case{"--to jis",
                  "\x82\xa0"
                  "abc\r\n",
                  "\x1b$B\x24\x22\x1b(Babc\r\n"},
             Case{"--to sjis", "\x1b$B\x24\x22\x1b(B\n", "\x82\xa0\r\n"},
             Case{"--to euc", "\x82\xa0", "\xa4\xa2"},
             Case{"--to jis", "", ""},
             // What the program takes: the bytes before the first zero byte.
             Case{"--to sjis", std::string("ab\0cd", 5), "ab"},
             Case{"--to utf8", "\x82\xa0\x87\x40", "\xe3\x81\x82\xe2\x91\xa0"},
             Case{"--from utf8 --to sjis", "\xe3\x81\x82\xf0\x9f\x98\x80", "\x82\xa0\x81\xac"},
             Case{"--from utf8 --to jis", "\xe3\x81\x82", "\x1b$B\x24\x22\x1b(B"},
             // A named origin where detection would say otherwise: half-width katakana alone
             // look like EUC-JP.
             Case{"--from sjis --to utf8", "\xb1", "\xef\xbd\xb1"},
             Case{"--to utf8", "\xb1", "\xe3\x80\x93"},
             Case{"--from euc --to sjis", "\x8e\xb1\xb0\xa1", "\xb1\x88\x9f"},
             Case{"--from jis --to euc", "\x1b$B\x30\x21\x1b(B", "\xb0\xa1"},
             Case{"--from jis --to jis", "\x1b$B\x30\x21\x1b(B\n", "\x1b$B\x30\x21\x1b(B\n"},
             Case{"--from=sjis --to=euc", "\x88\x9f", "\xb0\xa1"},
             Case{"--from utf8 --to utf8", "\xe3\x81\x82\n", "\xe3\x81\x82\n"},
             // No final line end, and a text that is all ASCII.
             Case{"--to jis", "abc\n\x82\xa0", "abc\n\x1b$B\x24\x22\x1b(B"},
             Case{"--to sjis", "plain\n", "plain\n"},
         }) {
        const RunResult r = RunTool(c.args, c.input);
        EXPECT_EQ(r.exitCode, 0) << c.args << ": " << r.out;
        EXPECT_EQ(r.out, c.output) << c.args;
    }
}

// --detect prints only the name of the detected origin, ending in a newline.
TEST(TamzuConvertCli, DetectsTheOrigin) {
    for (const auto& [input, name] : {std::pair<std::string, std::string>{"plain", "ASCII\n"},
                                      {"\x1b$B\x24\x22\x1b(B", "JIS\n"},
                                      {"\x82\xa0", "SJIS\n"},
                                      {"\xa4\xa2", "EUC\n"}}) {
        const RunResult r = RunTool("--detect", input);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, name);
    }
}

// Each argument set is a usage error, such as no --to, an unknown encoding, --detect together with
// --to, or -o with no name or an empty one. The input "x" is never looked at.
TEST(TamzuConvertCli, BadArgumentsGetUsageAndExitCode2) {
    for (const char* args :
         {"", "--to", "--to ucs2", "--detect --to sjis", "--from jis", "--from utf8",
          "--from utf8 --detect", "--from ucs2 --to sjis", "-h", "--bogus --to sjis",
          "--to sjis -o", "--to=ucs2", "--help=x", "--to sjis -o ''"}) {
        const RunResult r = RunTool(args, "x");
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.out.find("usage: tamzu-convert"), std::string::npos) << args;
    }
}

// ---- Files, the output file and streaming ---------------------------------------------------

struct Process {
    // Unlike RunResult, stdout and stderr are kept apart, so tests can check that one of them
    // stays empty.
    int exitCode = -1;
    std::string out, err;
};

// Runs the tool without a shell. Standard input gets the chunks, one write each with a pause
// for the tool to read between them; standard output goes to stdoutFd when given.
Process RunProcess(const std::vector<std::string>& args,
                   const std::vector<std::string>& stdinChunks = {}, int stdoutFd = -1) {
    // With SIGPIPE ignored, a write to a tool that has exited fails with an error instead of
    // killing the test. The write branch below then stops feeding input.
    std::signal(SIGPIPE, SIG_IGN); // a tool that stops reading must not end the test
    const std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "tamzu-convert");
    int in[2], out[2], err[2];
    Process result;
    // O_CLOEXEC keeps the parent's pipe ends out of the tool. Otherwise the tool would hold the
    // write end of its own stdin and never see end of file. If any pipe fails, the result keeps
    // exitCode -1.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 copies do not carry close-on-exec, so only the standard descriptors survive execv;
        // the original pipe ends close.
        dup2(in[0], STDIN_FILENO);
        // When stdoutFd is given, the out pipe's write end closes at exec, so the parent reads end
        // of file on it at once.
        dup2(stdoutFd >= 0 ? stdoutFd : out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(tool.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the test framework's exit handlers in the
        // forked copy.
        _exit(127);
    }
    // The parent must drop the child's ends, or the reads below would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::size_t nextChunk = 0;
    int toChild = in[1];
    // With no chunks, stdin is closed at once and the tool reads end of file immediately.
    if (stdinChunks.empty()) {
        close(toChild);
        toChild = -1;
    }
    bool outOpen = true, errOpen = true;
    // Keeps going until both output pipes reach end of file. Draining them while writing stdin
    // stops the tool from blocking on a full pipe.
    while (outOpen || errOpen) {
        pollfd fds[3] = {{out[0], short(outOpen ? POLLIN : 0), 0},
                         {err[0], short(errOpen ? POLLIN : 0), 0},
                         {toChild, POLLOUT, 0}};
        // The 2 ms timeout keeps the loop turning. The stdin entry is left out of the poll once it
        // is closed, and EINTR only restarts the round.
        if (poll(fds, toChild >= 0 ? 3 : 2, 2) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int k = 0; k < 2; ++k) {
            // POLLHUP is read as well, so a closed pipe yields a read of 0 and is marked finished.
            if (!(fds[k].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0)
                (k == 0 ? result.out : result.err).append(buffer, std::size_t(n));
            else if (n == 0 || errno != EINTR)
                (k == 0 ? outOpen : errOpen) = false;
        }
        // At most one chunk is written per round, so reads of output fall between the writes.
        // POLLERR is included so a reader that has gone produces a failing write and the end of
        // feeding.
        if (toChild >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
            const std::string& chunk = stdinChunks[nextChunk++];
            // A short write or the last chunk closes stdin, which gives the tool its end of file.
            // After a short write the remaining chunks are dropped.
            if (write(toChild, chunk.data(), chunk.size()) != ssize_t(chunk.size()) ||
                nextChunk == stdinChunks.size()) {
                close(toChild);
                toChild = -1;
            }
        }
    }
    close(out[0]);
    close(err[0]);
    // Still open only if the loop broke on a poll error.
    if (toChild >= 0)
        close(toChild);
    int status = 0;
    // Waiting only after both pipes are drained means the child cannot be stuck writing while we
    // wait.
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Returns the whole file as bytes; a file that cannot be opened reads as empty.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where two large byte strings part, instead of printing megabytes.
std::string FirstDifference(const std::string& got, const std::string& want) {
    // at ends as the length of the common prefix. For example got "abcX" and want "abcd" give
    // "differs at byte 3 of 4 (got 4)".
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    if (got == want)
        return "equal";
    return "differs at byte " + std::to_string(at) + " of " + std::to_string(want.size()) +
           " (got " + std::to_string(got.size()) + ")";
}

// What converting the whole text in one piece gives: the behaviour the streamed tool keeps.
std::string WholeConversion(const std::string& text, convOPERATION target,
                            std::optional<convOPERATION> origin = std::nullopt) {
    // Text asked for in its own encoding comes back with its zero byte; the tool, like the
    // program, takes what comes before it.
    std::string whole = origin ? testsupport::ConvertFromWithTamzu(text, *origin, target)
                               : testsupport::ConvertWithTamzu(text, target, false).bytes;
    // find returns npos when there is no zero byte, and substr then keeps the whole string;
    // "ab\0cd" gives "ab".
    return whole.substr(0, whole.find('\0'));
}

// A folder of the test's own, with what it holds removed afterwards.
class TamzuConvertFiles : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place; if it fails, the ASSERT ends the test before m_dir is
    // set.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tamzu-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Owner rights are restored first so remove_all can enter a folder a test made read-only.
        // Errors are ignored because cleanup must not fail the test.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }
    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
    // Overwrites any file of that name and returns its full path.
    std::string Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return PathOf(name);
    }
    // Sorted, so two listings compare equal whatever order the directory returns. Tests use this
    // to see that no stray or temporary file is left.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

TEST_F(TamzuConvertFiles, ReadsFilesAndStandardInputAsOneText) {
    // The first file ends inside a JIS run, which the next one goes on with.
    const std::string a = "abc\n\x1b$B\x24\x22", b = "\x24\x24\x1b(B\n";
    const std::string in = "\x1b$B\x24\x26\x1b(B\n";
    const std::string fa = Put("a", a), fb = Put("b", b);
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    for (const Case& c : {
             Case{{"--to", "sjis", fa}, a},
             Case{{"--to", "sjis", fa, fb}, a + b},
             Case{{"--to", "sjis", fa, "-", fb}, std::string(a).append(in).append(b)},
             Case{{"--to", "sjis", "-"}, in},
             Case{{"--to", "sjis"}, in},
             Case{{"--to", "sjis", "--", fb, fa}, b + a},
             Case{{"--to", "euc", fb, fa, fb}, std::string(b).append(a).append(b)},
         }) {
        // Every case gets `in` on stdin, but only the cases with "-" or no file name read it.
        const Process p = RunProcess(c.args, {in});
        std::string args;
        for (const std::string& arg : c.args)
            args += arg + " ";
        EXPECT_EQ(p.exitCode, 0) << args << p.err;
        // c.args[1] is always the target name given after --to.
        EXPECT_EQ(p.out, WholeConversion(c.text, c.args[1] == "euc" ? convEUC : convSJIS)) << args;
        EXPECT_EQ(p.err, "") << args;
    }
    // The same text by hand, so that the whole-text conversion is not the only judge.
    EXPECT_EQ(RunProcess({"--to", "sjis", fa, fb}).out, "abc\r\n\x82\xa0\x82\xa2\r\n");
}

TEST_F(TamzuConvertFiles, WritesTheOutputFileWithASensibleMode) {
    const std::string input = Put("in", "\x82\xa0\r\n");
    // umask can only be read by setting it, so it is set to 0 and put straight back. The forked
    // tool inherits the restored value.
    const mode_t mask = umask(0);
    umask(mask);

    Process p = RunProcess({"--to", "jis", "-o", PathOf("new"), input});
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(ReadFile(PathOf("new")), "\x1b$B\x24\x22\x1b(B\r\n");
    struct stat st {};
    ASSERT_EQ(stat(PathOf("new").c_str(), &st), 0);
    // A new file gets 0666 less the umask; with umask 022 that is 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);

    // An existing file keeps its mode; through a symbolic link the file it names is replaced.
    Put("old", "old text\n");
    chmod(PathOf("old").c_str(), 0640);
    // The output is named through this link: old must get the new text and keep 0640, and link
    // must stay a link.
    fs::create_symlink(PathOf("old"), m_dir / "link");
    p = RunProcess({"--to", "euc", "-o", PathOf("link"), input});
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(ReadFile(PathOf("old")), "\xa4\xa2\r\n");
    EXPECT_TRUE(fs::is_symlink(m_dir / "link"));
    ASSERT_EQ(stat(PathOf("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // --detect writes its answer there too.
    p = RunProcess({"--detect", "-o", PathOf("new"), input});
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(ReadFile(PathOf("new")), "SJIS\n");
    // Only the files made here remain, so no temporary file was left behind.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in", "link", "new", "old"}));
}

// Each case must exit 1 with its own message and no usage text. The target must keep its old
// content, and the folder must list the same entries as before.
TEST_F(TamzuConvertFiles, AFailureLeavesTheTargetAsItWasAndNoTemporaryFile) {
    Put("good", "\x82\xa0\n");
    fs::create_directory(m_dir / "folder");
    struct Case {
        std::vector<std::string> inputs;
        std::string output;  // the -o name
        std::string message; // what stderr must say
    };
    for (const Case& c : {
             // Cases: an input that is missing after or before a good one, an input that is a
             // folder, an output in a folder that does not exist, and an output that is a folder.
             Case{{"good", "missing"}, "target", "missing: No such file or directory"},
             Case{{"missing", "good"}, "target", "missing: No such file or directory"},
             Case{{"good", "folder"}, "target", "folder: Is a directory"},
             Case{{"good"}, "nowhere/target", "No such file or directory"},
             Case{{"good"}, "folder", "folder: Is a directory"},
         }) {
        // Rewritten every round, so each case starts from the same target.
        Put("target", "kept\n");
        const std::vector<std::string> before = Entries();
        std::vector<std::string> args{"--to", "jis", "-o", PathOf(c.output)};
        for (const std::string& input : c.inputs)
            args.push_back(PathOf(input));
        const Process p = RunProcess(args);
        EXPECT_EQ(p.exitCode, 1) << c.message;
        EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
        EXPECT_EQ(p.err.find("usage:"), std::string::npos) << p.err;
        EXPECT_EQ(ReadFile(PathOf("target")), "kept\n") << c.message;
        EXPECT_EQ(Entries(), before) << c.message;
    }
}

TEST_F(TamzuConvertFiles, AFolderItMayNotWriteInIsAFailure) {
    // The superuser passes permission checks, so the expected failure could not happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes in any folder";
    const std::string input = Put("in", "\x82\xa0\n");
    fs::create_directory(m_dir / "locked");
    std::ofstream(m_dir / "locked" / "target") << "kept\n";
    // The folder becomes read and search only, while the target inside keeps its own write
    // permission. Only creating new entries in the folder is refused, and the test still expects
    // the run to fail.
    fs::permissions(m_dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const Process p = RunProcess({"--to", "jis", "-o", PathOf("locked/target"), input});
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_NE(p.err.find("Permission denied"), std::string::npos) << p.err;
    EXPECT_EQ(ReadFile(m_dir / "locked" / "target"), "kept\n");
}

// The output is compared with the inputs as files, not as name strings: the plain path, a path
// through ".", and a symbolic link all count as the same file.
TEST_F(TamzuConvertFiles, RefusesToWriteOverAnInput) {
    const std::string input = Put("in", "\x82\xa0\n");
    fs::create_symlink(input, m_dir / "alias");
    for (const std::string& target : {input, (m_dir / "." / "in").string(), PathOf("alias")}) {
        const Process p = RunProcess({"--to", "jis", "-o", target, PathOf("alias")});
        EXPECT_EQ(p.exitCode, 1) << target;
        EXPECT_NE(p.err.find("the output is also an input"), std::string::npos) << p.err;
        EXPECT_EQ(ReadFile(input), "\x82\xa0\n");
    }
    // Standard output appending to an input.
    const int fd = open(input.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Process p = RunProcess({"--to", "jis", input}, {}, fd);
    close(fd);
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_NE(p.err.find("the output is also an input"), std::string::npos) << p.err;
    EXPECT_EQ(ReadFile(input), "\x82\xa0\n");
    // Standard input read from the file named as the output.
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "tamzu-convert";
    const std::string command = "'" + tool.string() + "' --to jis -o '" + input + "' < '" + input +
                                "' 2> '" + PathOf("err") + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, the same as waitpid.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(ReadFile(PathOf("err")).find("the output is also an input"), std::string::npos);
    EXPECT_EQ(ReadFile(input), "\x82\xa0\n");
    // A file that is written but not read may be named, of course.
    RunResult r = RunTool("--to jis -o '" + input + "'", "x\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadFile(input), "x\n");
}

TEST(TamzuConvertCli, HelpAndVersionGoToStandardOutput) {
    Process p = RunProcess({"--help"});
    EXPECT_EQ(p.exitCode, 0);
    // rfind with position 0 only matches at the start, so this checks that the help text begins
    // with the usage line.
    EXPECT_EQ(p.out.rfind("usage: tamzu-convert", 0), 0u) << p.out;
    for (const char* option : {"--from", "--to", "--detect", "-o FILE", "--version"})
        EXPECT_NE(p.out.find(option), std::string::npos) << option;
    EXPECT_EQ(p.err, "");
    p = RunProcess({"--version"});
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(p.out, std::string("tamzu-convert ") + zephtal::version::kVersion + "\n");
    EXPECT_EQ(p.err, "");
}

// Unlike --help, a usage error leaves stdout empty and puts both the reason and the usage text on
// stderr.
TEST(TamzuConvertCli, AUsageErrorSaysWhatIsWrongOnStandardError) {
    const Process p = RunProcess({"--to", "klingon"});
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_EQ(p.out, "");
    EXPECT_NE(p.err.find("unknown encoding"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("usage: tamzu-convert"), std::string::npos) << p.err;
}

// Texts larger than the tool's 1 MiB block, cut wherever the blocks fall.
std::string JisLines(std::size_t bytes, bool closeRuns) {
    std::string text;
    for (unsigned line = 0; text.size() < bytes; ++line) {
        text += "<nick" + std::to_string(line % 97) + "> ";
        if (closeRuns || line % 10 == 0)
            text += "\x1b$B";
        for (unsigned k = 0; k < (line * 37) % 200; ++k) {
            text += char(0x30 + (line + k) % 0x40);
            text += char(0x21 + (k * 7) % 0x5E);
        }
        if (closeRuns)
            text += "\x1b(B ok";
        text += "\n";
    }
    return text;
}

// Katakana (ESC ( I) and pair (ESC $ B) runs, never closed: a block may end inside either.
std::string JisKatakanaLines(std::size_t bytes) {
    std::string text;
    for (unsigned line = 0; text.size() < bytes; ++line) {
        text += "<nick" + std::to_string(line % 97) + "> ";
        if (line % 10 == 0)
            text += "\x1b(I";
        else if (line % 10 == 5)
            text += "\x1b$B";
        for (unsigned k = 0; k < (line * 37) % 200; ++k)
            text += char(0x21 + (line + k * 7) % 0x3F);
        text += "\n";
    }
    return text;
}

std::string SjisLines(std::size_t bytes, const std::string& lineEnd) {
    std::string text;
    for (unsigned line = 0; text.size() < bytes; ++line) {
        text += "line " + std::to_string(line) + ": ";
        for (unsigned k = 0; k < (line * 29) % 150; ++k)
            text +=
                k % 13 == 12 ? std::string("\xb1") : std::string("\x88\x9f\x82\xa0", 2 + k % 2 * 2);
        text += lineEnd;
    }
    return text;
}

TEST_F(TamzuConvertFiles, LargeTextsConvertAsTheyDoWhole) {
    // 3 << 20 is 3 MiB, 5 << 19 is 2.5 MiB and 3 << 19 is 1.5 MiB. Each is larger than the block
    // named above.
    const std::string jisClosed = JisLines(3 << 20, true);
    const std::string jisOpen = JisLines(3 << 20, false);
    const std::string jisKatakana = JisKatakanaLines(3 << 20);
    // A 2.5 MiB line with spaces in it, and one of JIS pairs only, with nowhere safe to cut.
    std::string longWithSpaces = SjisLines(5 << 19, " ");
    longWithSpaces += "\r\nend\r\n";
    std::string longRun = "\x1b$B";
    // Alternating pair bytes with no space or line end until the run closes after 2.5 MiB.
    for (std::size_t k = 0; longRun.size() < (5 << 19); ++k)
        longRun += std::string{char(0x30 + k % 0x40), char(0x21 + k % 0x5E)};
    longRun += "\x1b(B\nend";
    const std::string sjisCrLf = SjisLines(3 << 20, "\r\n");
    // 1.5 MiB of ASCII before the first telling byte: the encoding is known only later.
    const std::string lateJapanese =
        std::string(3 << 19, 'a').replace(100, 1, "\n").append("\n" + SjisLines(1 << 20, "\n"));
    std::string utf8;
    for (int k = 0; utf8.size() < (3 << 20); ++k)
        utf8 += "行" + std::to_string(k) + " 雑談\xe3\x81\x82\xf0\x9f\x98\x80ｱ\n";

    struct Case {
        const char* name;
        const std::string& text;
        std::optional<convOPERATION> from;
        std::vector<convOPERATION> targets;
    };
    for (const Case& c : {
             Case{"JIS lines", jisClosed, {}, {convSJIS, convEUC, convUTF8, convJIS}},
             Case{"JIS runs open across lines", jisOpen, {}, {convSJIS, convEUC, convUTF8}},
             Case{"JIS katakana runs open across lines",
                  jisKatakana,
                  {},
                  {convSJIS, convEUC, convUTF8}},
             Case{"a long line with spaces", longWithSpaces, {}, {convJIS, convEUC, convUTF8}},
             Case{"a long line of pairs", longRun, {}, {convSJIS, convUTF8}},
             Case{"Shift_JIS lines", sjisCrLf, convSJIS, {convJIS, convEUC, convUTF8}},
             Case{"Japanese late in the text", lateJapanese, {}, {convJIS, convUTF8}},
             Case{"UTF-8 lines", utf8, convUTF8, {convSJIS, convJIS, convEUC}},
         }) {
        const std::string input = Put("input", c.text);
        for (const convOPERATION target : c.targets) {
            // The array is indexed by the convOPERATION value, so its order has to follow that
            // enum's values.
            const char* names[] = {"ascii", "jis", "sjis", "euc", "utf8"};
            std::vector<std::string> args{"--to", names[target]};
            if (c.from)
                args.insert(args.end(), {"--from", names[*c.from]});
            args.push_back(input);
            const Process p = RunProcess(args);
            EXPECT_EQ(p.exitCode, 0) << c.name << ": " << p.err;
            const std::string want = WholeConversion(c.text, target, c.from);
            // EXPECT_TRUE avoids printing megabyte strings on failure; FirstDifference reports
            // only where they part.
            EXPECT_TRUE(p.out == want)
                << c.name << " to " << names[target] << ": " << FirstDifference(p.out, want);
        }
    }
    // Detection has to look past the leading ASCII to reach the Shift_JIS bytes.
    EXPECT_EQ(RunProcess({"--detect", Put("late", lateJapanese)}).out, "SJIS\n");
    // Detection spans all inputs: an all-ASCII file followed by an EUC one is reported as EUC.
    EXPECT_EQ(RunProcess({"--detect", Put("ascii", "plain\n"), Put("euc", "\xa4\xa2\n")}).out,
              "EUC\n");
}

// 9 << 20 bytes of 19-byte lines is about 497,000 lines.
TEST_F(TamzuConvertFiles, PlainTextBeyondWhatIsHeldBackGoesOutAsItIs) {
    // 9 MiB of ASCII lines before the first JIS: the first 8 MiB or so go out before the encoding
    // is known, unchanged, as Tamzu converts ASCII; the lines after them are converted from JIS,
    // so into Shift_JIS with CR LF. Memory stays bounded instead of holding the whole text.
    const std::string line = "plain line of text\n";
    std::string text;
    while (text.size() < (9 << 20))
        text += line;
    const Process p = RunProcess({"--to", "sjis", Put("input", text + "\x1b$B\x24\x22\x1b(B\n")});
    EXPECT_EQ(p.exitCode, 0) << p.err;
    // The first lines go out unchanged, LF only.
    EXPECT_EQ(p.out.substr(0, 2 * line.size()), line + line);
    const std::string end = "plain line of text\r\n\x82\xa0\r\n";
    ASSERT_GT(p.out.size(), end.size());
    // The last plain line ends in CR LF, so the text just before the JIS run was converted rather
    // than passed through.
    EXPECT_EQ(p.out.substr(p.out.size() - end.size()), end);
    // The lower bound rules out lost text. The upper bound, text size plus the line count, would
    // be passed if every line gained a CR, so it shows the early lines were not converted.
    EXPECT_GT(p.out.size(), text.size() + 2);
    EXPECT_LT(p.out.size(), text.size() + text.size() / line.size());
}

TEST(TamzuConvertCli, ReadsAPipeFedInSmallWrites) {
    // Chunks of 7 bytes cut through escapes, pairs and CR LF alike.
    std::string jis;
    for (int line = 0; line < 200; ++line)
        jis += "say \x1b$B\x24\x22\x30\x21\x1b(B " + std::to_string(line) + "\r\n";
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < jis.size(); at += 7)
        chunks.push_back(jis.substr(at, 7));
    // Each target's streamed output must equal converting the whole text at once.
    for (const auto& [target, name] : {std::pair{convSJIS, "sjis"}, std::pair{convUTF8, "utf8"}}) {
        const Process p = RunProcess({"--to", name}, chunks);
        EXPECT_EQ(p.exitCode, 0) << p.err;
        EXPECT_EQ(p.out, WholeConversion(jis, target)) << name;
    }
}

} // namespace
