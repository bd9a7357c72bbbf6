// A line a test server got from the client.
#pragma once

#include <QtGlobal>

#include <string>

namespace testsupport {

struct ReceivedLine {
    std::string bytes; // as received, CR LF included
    qint64 atMs;       // since the server started
};

} // namespace testsupport
