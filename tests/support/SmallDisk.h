// A folder where the disk runs out of room when a test says so, and has room again after.
//
// Mounted: a 1 MiB tmpfs mounted on the folder (only root may mount), filled with a filler file
// until a write fails with ENOSPC, as a full disk fails. Limited: the process's file-size limit
// (RLIMIT_FSIZE) set to what the given file holds, so it cannot grow (EFBIG; SIGXFSZ is ignored,
// as the program ignores it). A test runs on both where it can; Mounted is skipped when the
// process cannot mount.
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {

class SmallDisk {
public:
    enum Kind { Mounted, Limited };

    SmallDisk(Kind kind, const std::filesystem::path& folder) : m_kind(kind), m_folder(folder) {
        std::filesystem::create_directories(folder);
        if (kind == Mounted)
            m_ready = ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs",
                                                  MS_NOSUID | MS_NODEV, "size=1m,mode=0700") == 0;
        else
            m_ready = ::getrlimit(RLIMIT_FSIZE, &m_limit) == 0;
        std::signal(SIGXFSZ, SIG_IGN);
    }
    ~SmallDisk() {
        MakeRoom();
        if (m_kind == Mounted && m_ready)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False when this kind cannot be had here (mounting needs root).
    bool Ready() const { return m_ready; }
    // What the program says of the failure, as it says it.
    const char* Reason() const {
        return m_kind == Mounted ? "ディスクの空きがありません" : "ファイルが大きすぎます";
    }

    // No more room: for `file`, when limited (a file that is not there yet can take nothing).
    void Fill(const std::filesystem::path& file) {
        if (m_kind == Mounted) {
            std::ofstream filler(Filler(), std::ios::binary);
            const std::string piece(4096, 'x');
            // A full tmpfs refuses the rest of a write; the stream then stops taking bytes.
            for (int i = 0; i < 1024 && filler.write(piece.data(), std::streamsize(piece.size()));
                 ++i)
                filler.flush();
            return;
        }
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        rlimit limit = m_limit;
        limit.rlim_cur = error ? 0 : rlim_t(size);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

    void MakeRoom() {
        if (m_kind == Mounted) {
            std::error_code error;
            std::filesystem::remove(Filler(), error);
        } else if (m_ready) {
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
        }
    }

private:
    std::filesystem::path Filler() const { return m_folder / "filler"; }

    Kind m_kind;
    std::filesystem::path m_folder;
    bool m_ready = false;
    rlimit m_limit{};
};

} // namespace testsupport
