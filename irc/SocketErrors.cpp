/*
 * Translates errno values into the connection layer's error numbers by a linear search of a fixed
 * table. Several errno values share one number. An errno missing from the table is offset into the
 * same range, so each one stays distinct.
 */
#include "irc/SocketErrors.h"

#include <cerrno>

namespace {

struct ErrnoNumber {
    int errnoValue;
    int number;
};
// Pairs share a number: EPIPE reports as ECONNRESET does, and ENOMEM as ENOBUFS does.
constexpr ErrnoNumber kErrnoNumbers[] = {
    {EACCES, 10013},       {EPERM, 10013},         {EFAULT, 10014},       {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},        {EAGAIN, 10035},       {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039}, {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},
    {ENETRESET, 10052},    {ECONNABORTED, 10053},  {ECONNRESET, 10054},   {EPIPE, 10054},
    {ENOBUFS, 10055},      {ENOMEM, 10055},        {EISCONN, 10056},      {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

} // namespace

int SocketErrorNumber(int errnoValue) {
    for (const ErrnoNumber& e : kErrnoNumbers)
        if (e.errnoValue == errnoValue)
            return e.number;
    return 10000 + errnoValue; // keeps it in the connection layer's range, and distinct
}
