#pragma once

// The armed faults of the socket-step test hook, for the socket code of this layer.

#include "platform/SocketFaults.h"

namespace Platform::Detail
{

// The errno value that the step must fail with now (using up one armed run), or 0 to run it.
int InjectedFault(SocketStep step) noexcept;

} // namespace Platform::Detail
