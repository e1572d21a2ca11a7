#pragma once

// Text building without allocation, locks or locale, for code that runs inside a signal handler: a
// fixed buffer that silently cuts what does not fit.

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace Platform::Detail
{
template <std::size_t Capacity> class SafeText
{
public:
    SafeText& Add(const char* text)
    {
        for (; text != nullptr && *text != '\0'; ++text)
            Put(*text);
        return *this;
    }
    SafeText& Add(const char* text, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            Put(text[i]);
        return *this;
    }
    // Upper-case hexadecimal, zero-filled to at least `digits` digits.
    SafeText& Hex(uint64_t value, int digits = 1)
    {
        char reversed[16];
        int n = 0;
        do
        {
            reversed[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0 && n < 16);
        for (int i = n; i < digits && i < 16; ++i)
            Put('0');
        while (n > 0)
            Put(reversed[--n]);
        return *this;
    }
    SafeText& Dec(uint64_t value, int digits = 1)
    {
        char reversed[20];
        int n = 0;
        do
        {
            reversed[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 20);
        for (int i = n; i < digits && i < 20; ++i)
            Put('0');
        while (n > 0)
            Put(reversed[--n]);
        return *this;
    }
    SafeText& SignedDec(int64_t value)
    {
        if (value < 0)
        {
            Put('-');
            return Dec(static_cast<uint64_t>(-(value + 1)) + 1);
        }
        return Dec(static_cast<uint64_t>(value));
    }
    // "0x" and 16 hexadecimal digits, as a pointer is printed here.
    SafeText& Pointer(uint64_t value) { return Add("0x").Hex(value, 16); }

    const char* Data() const { return m_buffer; }
    std::size_t Size() const { return m_size; }
    void Clear()
    {
        m_size = 0;
        m_buffer[0] = '\0';
    }
    // Writes the whole text to the descriptor, retrying short writes.
    void WriteTo(int fd) const
    {
        std::size_t done = 0;
        while (fd >= 0 && done < m_size)
        {
            const ssize_t n = ::write(fd, m_buffer + done, m_size - done);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    void Put(char c)
    {
        if (m_size + 1 < Capacity)
        {
            m_buffer[m_size++] = c;
            m_buffer[m_size] = '\0';
        }
    }

    char m_buffer[Capacity] = {};
    std::size_t m_size = 0;
};
} // namespace Platform::Detail
