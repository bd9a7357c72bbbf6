// CTlsSession::Create: the TLS module is loaded at the first TLS connect, through the program's
// component loader (irc/OpenSslSession.cpp is the module).
#include "irc/TlsSession.h"

#include "platform/ComponentLoader.h"

#include <QtGlobal>

std::unique_ptr<CTlsSession> CTlsSession::Create(int fd, const std::string& host,
                                                 const IrcTlsOptions& options, int* error) {
    CComponentLoader& loader = CComponentLoader::Program();
    const auto entry =
        reinterpret_cast<TlsSessionEntry>(loader.EntryPoint(kTlsModuleName, kTlsSessionEntry));
    if (!entry) {
        // The user is told that TLS is not available; the reason is for whoever installed it.
        qWarning("TLS is not available: %s", loader.LastError().c_str());
        *error = kErrorTlsUnavailable;
        return nullptr;
    }
    return std::unique_ptr<CTlsSession>(entry(fd, host, options, error));
}
