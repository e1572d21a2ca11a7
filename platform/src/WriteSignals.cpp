#include "platform/WriteSignals.h"

#include <csignal>

namespace Platform
{
namespace
{
// The failed write answers the error; the signal itself has nothing left to say.
void Ignore(int) {}
} // namespace

void TurnWriteSignalsIntoErrors()
{
    struct sigaction action
    {
    };
    action.sa_handler = &Ignore;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGPIPE, SIGXFSZ})
        ::sigaction(signal, &action, nullptr);
}
} // namespace Platform
