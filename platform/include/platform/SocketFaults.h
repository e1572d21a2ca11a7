#pragma once

// A test hook into the socket steps of this layer: a test makes a chosen step fail with a chosen errno,
// to see that callers answer a failing network as they must. Production code never arms it; an unarmed
// hook costs one atomic load per step.

namespace Platform
{

enum class SocketStep
{
    Connect, // each connect (ConnectSocket, ConnectSocketTo)
    Accept,  // each accept (AcceptSocket)
    Send,    // each send (SendSocket)
    Receive, // each receive (ReceiveSocket)
};

// Lets the next `after` runs of the step pass, then makes `count` runs fail with `error` (an errno
// value, set as the failed call would) before they reach the system; 0 disarms the step.
void FailSocketStep(SocketStep step, int error, int count = 1, int after = 0);

// Disarms every step.
void ClearSocketFaults();

} // namespace Platform
