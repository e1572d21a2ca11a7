#pragma once
// A per-thread pointer whose value is handed to a clean-up function when its thread ends. Unlike a
// thread_local object with a destructor, it does not keep the module that made it loaded while threads
// that used it run, so a library can be unloaded while its own threads still hold values.

namespace Platform
{
class ThreadSlot
{
public:
    using CleanUp = void (*)(void* value);
    // A slot whose non-null values are passed to cleanUp at their thread's end.
    explicit ThreadSlot(CleanUp cleanUp);
    // Deletes the slot; values still held are no longer cleaned up.
    ~ThreadSlot();
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;

    // The calling thread's value (null until set).
    void* Get() const;
    // Sets the calling thread's value.
    void Set(void* value);

private:
    unsigned m_key;
    bool m_valid;
};
} // namespace Platform
