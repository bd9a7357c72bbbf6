// The command-line front, run as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
};

RunResult RunTool(const std::string& args, const std::string& input) {
    const fs::path dir = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path inFile = fs::temp_directory_path() / ("tamzu-cli-" + std::to_string(getpid()));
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
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::remove(inFile);
    return result;
}

TEST(TamzuConvertCli, ConvertsStandardInput) {
    struct Case {
        const char* args;
        std::string input, output;
    };
    for (const Case& c : {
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
         }) {
        const RunResult r = RunTool(c.args, c.input);
        EXPECT_EQ(r.exitCode, 0) << c.args << ": " << r.out;
        EXPECT_EQ(r.out, c.output) << c.args;
    }
}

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

TEST(TamzuConvertCli, BadArgumentsGetUsageAndExitCode2) {
    for (const char* args : {"", "--to", "--to ucs2", "--detect --to sjis", "--from jis",
                             "--from utf8", "--from utf8 --detect", "--from ucs2 --to sjis", "-h"}) {
        const RunResult r = RunTool(args, "x");
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.out.find("usage: tamzu-convert"), std::string::npos) << args;
    }
}

} // namespace
