// Formatted output to the C runtime's streams and the hex dump used for tracing.

#include "Internal.h"

#include "platform/HeapCheck.h"
#include "platform/Program.h"
#include "platform/SystemText.h"

#include <cstdio>

// Writes printf-style text to C streams and builds a hex dump and a heap report on top of that.
// Formatted text ends in vvFPrint, which turns a null stream or format into a result of 0. The
// variants for standard output also flush after each call, so a report is out before the process
// may be ended.
extern "C"
{

    int vvPrint(const char* format, va_list args)
    {
        const int n = vvFPrint(vStdOut, format, args);
        // vHeapCheck can leave the process right after printing, without the exit handlers that
        // would flush the stream.
        vFlush();
        return n;
    }

    int vPrint(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const int n = vvPrint(format, args);
        va_end(args);
        return n;
    }

    int vvFPrint(FILE* stream, const char* format, va_list args)
    {
        if (stream == nullptr || format == nullptr)
            return 0;
        return std::vfprintf(stream, format, args);
    }

    int vFPrint(FILE* stream, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const int n = vvFPrint(stream, format, args);
        va_end(args);
        return n;
    }

    void vFlush(void)
    {
        vFFlush(vStdOut);
    }

    void vFFlush(FILE* stream)
    {
        if (stream != nullptr)
            std::fflush(stream);
    }

    // Prints rows of 16 bytes as hex and text and returns length, or 0 for null data. The offset
    // appears in the heading only; reading starts at data itself.
    int vDump(const char* title, const char* frame, const void* data, int offset, int length)
    {
        if (data == nullptr)
        {
            vPrint("\n%-16s == NULL\n", title != nullptr ? title : "");
            return 0;
        }
        const char first = frame != nullptr && frame[0] != '\0' ? frame[0] : '|';
        const char second = frame != nullptr && frame[0] != '\0' && frame[1] != '\0' ? frame[1] : '|';
        vPrint("\n|%-16s================ %5d (%5d) =++=================|\n", title != nullptr ? title : "",
               offset, length);
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (int row = 0; row < length; row += 16)
        {
            // A row takes 1 + 48 + 3 + 16 + 2 characters and the terminator, 71 in all, so it
            // fits.
            char line[128];
            int at = std::snprintf(line, sizeof line, "%c", first);
            // Places past the end become three blanks, which keeps the text column aligned: 20
            // bytes give a second row with 4 values and 12 gaps.
            for (int i = row; i < row + 16; ++i)
                at += i < length
                          ? std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%02x ", bytes[i])
                          : std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "   ");
            at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), "%c%c ", second, first);
            for (int i = row; i < row + 16 && i < length; ++i)
            {
                const unsigned char c = bytes[i];
                // Control characters would break the row, and they and the square brackets are
                // shown as dots; bytes from 127 up pass unchanged.
                line[at++] = c < 32 || c == '[' || c == ']' ? '.' : static_cast<char>(c);
            }
            line[at++] = second;
            line[at++] = '\n';
            line[at] = '\0';
            // The row goes in as an argument, so a percent sign in the data is not taken for a
            // format.
            vPrint("%s", line);
        }
        vPrint("|================================================++=================|\n");
        return length;
    }

    // Returns 0 for a healthy heap and -1 when there is no verdict; a damaged heap ends the
    // process with code 1.
    int vHeapCheck(const char* text)
    {
        const Platform::HeapCheckResult checked = Platform::CheckHeap();
        const char* said = text != nullptr ? text : "*0*";
        switch (checked.verdict)
        {
        case Platform::HeapVerdict::Healthy:
            return 0;
        case Platform::HeapVerdict::Damaged:
            vPrint("!!! Heap corrupted (%d) %s\n", checked.signal, said);
            // Nothing more runs on a damaged heap: no handlers, no destructors.
            Platform::ExitAtOnce(1);
        case Platform::HeapVerdict::NotChecked:
            break;
        }
        // No verdict is no proof of health either: it is said, and the answer is not 0.
        if (checked.signal != 0)
            vPrint("!!! Heap not checked: the checking process was ended from outside by signal %d (%s) %s\n",
                   checked.signal, Platform::SignalDescription(checked.signal), said);
        else if (checked.error != 0)
            vPrint("!!! Heap not checked: no checking process (%s) %s\n",
                   Platform::SystemErrorText(checked.error).c_str(), said);
        else
            vPrint("!!! Heap not checked: the checking process ended with code %d %s\n", checked.exitCode,
                   said);
        return -1;
    }

} // extern "C"
