#include "irc/IrcClient.h"
