#pragma once
// libxw_link.so exports only its C interface, so the proxy tests compile the code they test into their
// program (XwProxySources.cpp): the tunnels, the password seal, the [proxy] section and the ini layer
// under it. This header declares it, with what its sources use.
#include "ProxyDialogs.h"
#include "ProxySecret.h"
#include "ProxySettingsFile.h"
#include "ProxyTunnel.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"
#include "shlib/Profile.h"
#include "shlib/Search.h"
#include "xw_shared/MessageTexts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
