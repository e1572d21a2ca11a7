#pragma once
// The text stream in which one printout line is built: an OutputStream over a fixed store of 65,536
// characters inside the stream object, with the print kinds of every value type.

#include <cstddef>
#include <cstdint>
#include <string_view>

#pragma GCC visibility push(hidden)

namespace memutil
{
inline namespace zel_internal
{

// The error exits of the stream and its store: each raises the integer 1.
[[noreturn]] void RAISE_OutputStream_overflow(int needed, int used, int capacity);
[[noreturn]] void RAISE_StackAlloc_bad_pointer();
[[noreturn]] void RAISE_StackAlloc_out_of_memory(int request, int capacity);

// The character store behind a stream.
class AbstractOutputStreamTarget
{
public:
    // Makes the content exactly n characters long.
    virtual void resize(int n) = 0;
    // The address of a position of the content.
    virtual char* get(int position) = 0;
    // Copies n bytes from source to the position (the areas may overlap).
    virtual void load(const void* source, int position, int n) = 0;
    // The content's length.
    virtual int size() const = 0;

protected:
    ~AbstractOutputStreamTarget() = default;
};

// Storage of N elements inside the owning object.
template <typename T, int N> class StackAlloc
{
protected:
    static constexpr int STORAGE = N;
    alignas(T) unsigned char m_storage[sizeof(T) * N];
};

// Element policy: plain bytes, copied by memory moves.
template <typename T> class PODFamily
{
};

// Locking policies of the array: NoSync takes no lock.
struct NoSync
{
};
template <typename S> struct Guard
{
    explicit Guard(S&) {}
};

// A walk over elements; the caller answers each element with one of the codes below.
template <typename T> class Iterator
{
public:
    static constexpr int STOP = 0x1A2C2427;             // ends the walk
    static constexpr int REMOVE_UNORDERED = 0x1A2C2428; // last element moves into the place
    static constexpr int REMOVE_ORDERED = 0x1A2C2429;   // following elements move down one place
    struct Caller
    {
        virtual int visit(T* element) = 0;

    protected:
        ~Caller() = default;
    };
    virtual void doIterate(Caller& caller) = 0;

protected:
    ~Iterator() = default;
};

template <typename T, typename Sync, typename Alloc, typename Family>
class Array : public Iterator<T>, protected Alloc, protected Family
{
public:
    T* data = nullptr;
    int capacity = 0;
    int count = 0;
    Sync sync;

    // Takes the storage for n elements (n > 0); raises when n exceeds it or data is foreign.
    void allocate(int n);
    // Drops the content.
    void release()
    {
        data = nullptr;
        capacity = 0;
        count = 0;
    }
    void doIterate(typename Iterator<T>::Caller& caller) override;

protected:
    T* start() { return reinterpret_cast<T*>(this->m_storage); }
};

template <typename T, typename Sync, typename Alloc, typename Family>
void Array<T, Sync, Alloc, Family>::allocate(int n)
{
    if (n <= 0)
        return;
    if (data != nullptr && data != start())
        RAISE_StackAlloc_bad_pointer();
    const int wanted = n > capacity ? n : capacity;
    if (wanted > Alloc::STORAGE)
        RAISE_StackAlloc_out_of_memory(wanted, Alloc::STORAGE);
    data = start();
    capacity = Alloc::STORAGE;
}

template <typename T, typename Sync, typename Alloc, typename Family>
void Array<T, Sync, Alloc, Family>::doIterate(typename Iterator<T>::Caller& caller)
{
    Guard<Sync> lock(sync);
    for (int i = 0; i < count;)
    {
        const int answer = caller.visit(data + i);
        if (answer == Iterator<T>::STOP)
            return;
        if (answer == Iterator<T>::REMOVE_UNORDERED || answer == Iterator<T>::REMOVE_ORDERED)
        {
            if (count == 1)
            {
                release();
                return;
            }
            if (answer == Iterator<T>::REMOVE_UNORDERED)
                data[i] = data[count - 1];
            else
                for (int j = i; j + 1 < count; ++j)
                    data[j] = data[j + 1];
            --count;
            continue; // the same position again
        }
        ++i;
    }
}

// A stream target over such an array of characters.
template <typename A> class ArrayOutputStreamTarget final : public AbstractOutputStreamTarget, public A
{
public:
    void resize(int n) override;
    char* get(int position) override { return this->data + position; }
    void load(const void* source, int position, int n) override;
    int size() const override { return this->count; }
};

template <typename A> void ArrayOutputStreamTarget<A>::resize(int n)
{
    if (n <= 0)
    {
        this->release();
        return;
    }
    if (n > this->capacity)
        this->allocate(n); // the storage is the object's own: the old characters stay where they are
    this->count = n;
}

template <typename A> void ArrayOutputStreamTarget<A>::load(const void* source, int position, int n)
{
    __builtin_memmove(this->data + position, source, static_cast<size_t>(n));
}

// Base of the text streams: every insertion writes its value by the value's print kind.
class OutputStream
{
public:
    virtual ~OutputStream() = default;
    // While true every insertion writes nothing.
    virtual bool disabled() const { return false; }

    AbstractOutputStreamTarget* target = nullptr;
    int64_t written = 0;
    const char* separator = nullptr;
    const char* prefix = nullptr;
    const char* suffix = nullptr;
    bool started = false;

    // Writes one value by a printf format into at most room characters (the formatting primitive).
    template <typename T> void write(const char* name, T value, const char* format, int room);
    // Writes length characters of a text holding no NUL (a text insertion whose length is known).
    void writeText(const char* text, size_t length);

    OutputStream& operator<<(char value);
    OutputStream& operator<<(unsigned char value);
    OutputStream& operator<<(short value);
    OutputStream& operator<<(unsigned short value);
    OutputStream& operator<<(int value);
    OutputStream& operator<<(unsigned int value);
    OutputStream& operator<<(long value);
    OutputStream& operator<<(unsigned long value);
    OutputStream& operator<<(long long value);
    OutputStream& operator<<(unsigned long long value);
    OutputStream& operator<<(double value);
    OutputStream& operator<<(const char* text);
    OutputStream& operator<<(char* text) { return *this << static_cast<const char*>(text); }

    // The characters written so far.
    std::string_view text() const
    {
        return written == 0 ? std::string_view()
                            : std::string_view(target->get(0), static_cast<size_t>(written));
    }

protected:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

private:
    bool plain() const { return separator == nullptr && prefix == nullptr && suffix == nullptr; }
    // The steps every insertion shares: true when it is done (nothing written while disabled, the value
    // written by its printf format while a separator, prefix or suffix is set); otherwise the stream is
    // marked started and false tells the caller to append the value's characters itself.
    template <typename T> bool writeUnlessPlain(T value, const char* format, int room);
    char* reserve(int room);
    void commit(const char* end);
};

template <typename Alloc> class ArrayOutputStream final : public OutputStream
{
public:
    ArrayOutputStream() { target = &m_target; }
    ~ArrayOutputStream() override { m_target.data = nullptr; }

private:
    ArrayOutputStreamTarget<Array<char, NoSync, Alloc, PODFamily<char>>> m_target;
};

// The stream of one printout line.
using PrintoutStream = ArrayOutputStream<StackAlloc<char, 65536>>;

} // namespace zel_internal
} // namespace memutil

#pragma GCC visibility pop
