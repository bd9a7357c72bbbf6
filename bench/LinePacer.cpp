// Plays the part of a server relaying a busy network for app_bench: writes the lines of a file
// to its standard output (a socket), line i at i milliseconds after the start. A program of its
// own, so that neither its wake-ups nor the copy-on-write of a forked copy of the benchmark are
// counted against the program measured.
//
//   line_pacer FILE
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: line_pacer FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const long long due = start.tv_nsec + static_cast<long long>(i) * 1'000'000;
        const timespec at{start.tv_sec + time_t(due / 1'000'000'000), long(due % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        const std::string& line = lines[i];
        for (std::size_t sent = 0; sent < line.size();) {
            const ssize_t n = ::send(1, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd wait{1, POLLOUT, 0};
                ::poll(&wait, 1, 1000);
            } else {
                std::perror("line_pacer");
                return 1;
            }
        }
    }
    return 0;
}
