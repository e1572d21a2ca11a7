#pragma once
// What the kernel manager needs of the schedule controller: its start and its thread. Destroying it
// stops and joins its thread.

namespace Library::Thread
{
class Thread;
}

namespace TS::Kernel
{
class IScheduleController
{
public:
    virtual ~IScheduleController() = default;
    // Loads the actions and starts the thread; true when it runs.
    virtual bool StartController() = 0;
    // The controller's thread, watched for its end.
    virtual Library::Thread::Thread& GetThread() = 0;
};
} // namespace TS::Kernel
