// Prompts and messages without a window. When the setting MORDAL_PROMPT_TERMINAL names a terminal
// (for example /dev/tty), texts, passwords (not echoed) and yes-or-no answers are asked there; otherwise
// the hooks' defaults give the answer a user gives by closing the dialog (Cancel; Abort when Cancel is
// hidden; 272 when neither can be given), and the key-base retry question answers No, so nothing waits
// for a user who is not there. Messages go to
// the error stream, and random keystrokes are replaced by the kernel's random source. A host replaces
// any hook with its own user interface.

#include "Internal.h"

#include "shlib/CodePage.h"

#include "platform/Entropy.h"
#include "platform/Environment.h"
#include "platform/Terminal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Supplies the default answers to questions and messages, and the calls that reach them through
// replaceable hooks. vAskPwd goes through vAskString and the string hook to AskStringDefault,
// which asks on the terminal; yes-or-no questions go to the terminal directly, without a hook.
// Whenever no answer can be had, ClosingAnswer derives the result from the buttons that the flags
// leave visible. Messages and the pages of a help text go through vvMessage. A hook set to null
// counts as a closed dialog for strings and as success for messages.
constexpr std::size_t HELP_ROOM = 16384;

// What closing a dialog answers with its buttons as the flags leave them.
vResult ClosingAnswer(const vPromptOptions* options)
{
    // Missing options count as no flags, so the answer is then V_CANCELLED.
    const uint32_t flags = options != nullptr ? options->flags : 0;
    if ((flags & V_PROMPT_NO_CANCEL) == 0)
        return V_CANCELLED;
    if ((flags & V_PROMPT_NO_ABORT) == 0)
        return V_ABORTED;
    return V_INTERNAL;
}

// The terminal the setting names; empty when prompts are headless.
std::string PromptTerminal()
{
    const auto terminal = Platform::EnvironmentValue("MORDAL_PROMPT_TERMINAL");
    // An unset setting and an empty one are treated alike.
    return terminal ? *terminal : std::string();
}

// "title: prompt" with the prompt's trailing line feeds removed; false when it cannot be formatted.
bool PromptText(const char* title, const char* format, va_list args, std::string& prompt)
{
    // A longer prompt is cut at 2047 characters.
    std::vector<char> text(2048);
    va_list copy;
    // Formatting uses up an argument list, so a copy is spent and the caller's list stays usable.
    va_copy(copy, args);
    const int n = std::vsnprintf(text.data(), text.size(), format != nullptr ? format : "", copy);
    va_end(copy);
    if (n < 0)
        return false;
    std::string body(text.data());
    while (!body.empty() && body.back() == '\n')
        body.pop_back();
    prompt = std::string(title != nullptr ? title : "") + ": " + body;
    return true;
}

// Asks on the prompt terminal; 0 with the answer, otherwise the closing answer.
vResult AskTerminal(const vPromptOptions* options, const std::string& prompt, bool hidden,
                    std::string& answer)
{
    const std::string terminal = PromptTerminal();
    if (terminal.empty() || Platform::AskOnTerminal(terminal, prompt, hidden, answer) != 0)
        return ClosingAnswer(options);
    return V_OK;
}

// The buffer is input and output: it must hold a terminated text on entry, which is offered as the
// default unless a password is asked. It is changed only when an answer was given.
vResult AskStringDefault(vPromptOptions* options, char* buffer, int size, const char* title,
                         const char* format, va_list args)
{
    std::string prompt;
    if (PromptTerminal().empty() || buffer == nullptr || size <= 0 ||
        !PromptText(title, format, args, prompt))
        return ClosingAnswer(options);
    // For a password the present content is not shown, and an empty reply is taken as an empty
    // password.
    const bool hidden = options != nullptr && (options->flags & V_PROMPT_PASSWORD) != 0;
    std::string answer;
    const vResult result =
        AskTerminal(options, prompt + (hidden ? " " : " [" + std::string(buffer) + "] "), hidden, answer);
    if (result == V_OK)
    {
        if (!hidden && answer.empty())
            answer = buffer; // Enter keeps the text shown
        // An answer that is too long is cut to leave room for the terminator.
        const std::size_t n = answer.size() < static_cast<std::size_t>(size - 1)
                                  ? answer.size()
                                  : static_cast<std::size_t>(size - 1);
        // The comparison has to come before the copy, which overwrites the old text. It uses the
        // cut length, so the flag tells whether the buffer itself changes: "abc" replaced by "abd"
        // sets it, "abc" entered again does not.
        if (options != nullptr && (std::strlen(buffer) != n || std::memcmp(buffer, answer.data(), n) != 0))
            options->flags |= V_PROMPT_CHANGED;
        std::memcpy(buffer, answer.data(), n);
        buffer[n] = '\0';
    }
    // Runs for each outcome of the question, so a typed password does not stay behind in this
    // string.
    mordal::Wipe(answer.data(), answer.size());
    return result;
}

vResult MessageToErrorStream(int, const char* title, const char* format, va_list args)
{
    std::string text(1024, '\0');
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(text.data(), text.size(), format != nullptr ? format : "", copy);
    va_end(copy);
    if (n < 0)
        return V_INTERNAL;
    // The formatter returns the full length even when it had to cut: 10 keeps 10 characters, while
    // 5000 keeps the 1023 that fit.
    text.resize(static_cast<std::size_t>(n) < text.size() ? static_cast<std::size_t>(n) : text.size() - 1);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::fprintf(vStdErr != nullptr ? vStdErr : stderr, "%s: %s\n", title != nullptr ? title : "",
                 text.c_str());
    return V_OK;
}

// Packs its arguments into the list form that the hook takes, so that vvHelp can pass one page at
// a time.
vResult CallMessageHook(int kind, const char* title, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const vResult result = vvMessage != nullptr ? vvMessage(kind, title, format, args) : V_OK;
    va_end(args);
    return result;
}

// Only key presses are passed on, with the key taken from wparam; other messages give 0.
intptr_t EditorFilterDefault(void*, uint32_t message, uintptr_t wparam, intptr_t)
{
    constexpr uint32_t KEY_DOWN = 0x100;
    if (message == KEY_DOWN)
        return vAsynchEvent(static_cast<uint32_t>(wparam));
    return 0;
}

// Converts a marked text in place between the code pages; the text after the marker.
char* Remark(char* text, unsigned char from, unsigned char to, const std::array<uint8_t, 256>& table)
{
    if (text == nullptr)
        return nullptr;
    const auto marker = static_cast<unsigned char>(text[0]);
    // A first byte of 3 or more is ordinary text, so the pointer comes back unchanged and nothing
    // is converted.
    if (marker >= 3)
        return text;
    // The mark changes together with the text, so a second call on the same text finds the target
    // mark and does not convert it again.
    if (marker == from)
    {
        // The cast to unsigned char matters where char is signed: letters above 127 would
        // otherwise give a negative index.
        for (char* p = text + 1; *p != '\0'; ++p)
            *p = static_cast<char>(table[static_cast<unsigned char>(*p)]);
        text[0] = static_cast<char>(to);
    }
    return text + 1;
}
} // namespace

namespace mordal
{
vResult ShowMessage(int kind, const char* title, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const vResult result = vvMessage != nullptr ? vvMessage(kind, title, format, args) : V_OK;
    va_end(args);
    return result;
}
} // namespace mordal

extern "C"
{

    // The hooks are plain global pointers read at each call, so a replacement counts from the next
    // call on.
    vAskStringHook vvAskString = AskStringDefault;
    vMessageHook vvMessage = MessageToErrorStream;
    vKeyReadRetryHook vKeyReadRetry = vKeyReadRetryAsk;
    vEditorFilterHook vEditorFilter = EditorFilterDefault;

    vResult vAskString(vPromptOptions* options, char* buffer, int size, const char* title, const char* format,
                       ...)
    {
        va_list args;
        va_start(args, format);
        const vResult result = vvAskString != nullptr
                                   ? vvAskString(options, buffer, size, title, format, args)
                                   : ClosingAnswer(options);
        va_end(args);
        return result;
    }

    vResult vAskPwd(vPromptOptions* options, char* buffer, int size, const char* title, const char* prompt)
    {
        // Works on a copy, so the caller's options do not keep the password flag; only the changed
        // flag is carried back.
        vPromptOptions own = options != nullptr ? *options : vPromptOptions{};
        own.flags |= V_PROMPT_PASSWORD;
        // The prompt is passed as an argument, so percent signs in it are printed as they are.
        const vResult result = vAskString(&own, buffer, size, title, "%s", prompt != nullptr ? prompt : "");
        if (options != nullptr)
            options->flags = (options->flags & ~V_PROMPT_CHANGED) | (own.flags & V_PROMPT_CHANGED);
        return result;
    }

    vResult vvAskBool(vPromptOptions* options, int* answer, const char* title, const char* format,
                      va_list args)
    {
        std::string prompt;
        if (PromptTerminal().empty() || answer == nullptr || !PromptText(title, format, args, prompt))
            return ClosingAnswer(options);
        // The extra text of the options goes on a line of its own, ahead of the hint about the
        // possible answers.
        if (options != nullptr && options->text != nullptr)
            prompt += std::string("\n") + options->text;
        std::string reply;
        if (const vResult result = AskTerminal(options, prompt + " (y/n, empty to cancel) ", false, reply);
            result != V_OK)
            return result;
        // Each count is one more than the word's length, so the end of the word is compared too
        // and a longer word that merely starts with y or n does not match. A reply that fits none
        // of the four counts as closing the dialog and leaves *answer alone.
        if (vStrNICmp(reply.c_str(), "y", 2) == 0 || vStrNICmp(reply.c_str(), "yes", 4) == 0)
            *answer = 1;
        else if (vStrNICmp(reply.c_str(), "n", 2) == 0 || vStrNICmp(reply.c_str(), "no", 3) == 0)
            *answer = 0;
        else
            return ClosingAnswer(options);
        return V_OK;
    }

    vResult vAskBool(vPromptOptions* options, int* answer, const char* title, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const vResult result = vvAskBool(options, answer, title, format, args);
        va_end(args);
        return result;
    }

    vResult vAskRandom(int bits)
    {
        if (bits <= 0)
            return V_OK;
        // No one types here: the kernel's random source gives the bits a user's keystrokes would.
        std::vector<unsigned char> bytes(static_cast<std::size_t>(bits + 7) / 8);
        // The byte count is rounded up, so 12 bits draw 2 bytes; the exact bit count is handed on
        // beside them.
        const int error = Platform::SystemRandomBytes(bytes.data(), bytes.size());
        vResult result =
            error == 0 ? vSetRandomBytes(bytes.data(), static_cast<int>(bytes.size()), bits, 2) : V_INTERNAL;
        // Wiped after success and failure alike, once vSetRandomBytes has had the bytes.
        mordal::Wipe(bytes.data(), bytes.size());
        return result;
    }

    vResult vMessage(int kind, const char* title, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const vResult result = vvMessage != nullptr ? vvMessage(kind, title, format, args) : V_OK;
        va_end(args);
        return result;
    }

    // Shows a help text page by page, with carriage returns as page breaks, and returns the answer
    // to the last page shown. A missing format or one that cannot be formatted gives -1.
    vResult vvHelp(const char* title, const char* format, va_list args)
    {
        std::vector<char> text(HELP_ROOM);
        if (format == nullptr || std::vsnprintf(text.data(), text.size(), format, args) < 0)
            return -1;
        std::string all(text.data());
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t end = all.find('\r', start);
            const bool last = end == std::string::npos;
            const std::string part = all.substr(start, last ? std::string::npos : end - start);
            // A page with more to follow has kind 65 and the last one 64: "A\rB" sends A with 65
            // and then B with 64.
            const vResult result = CallMessageHook(last ? 64 : 65, title, "%s", part.c_str());
            // A result of 16 or more ends the help before its last page.
            if (result >= 16 || last)
                return result;
            start = end + 1;
        }
    }

    vResult vHelp(const char* title, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const vResult result = vvHelp(title, format, args);
        va_end(args);
        return result;
    }

    // V_OK means yes, try again; other results refuse. A file that was not found is answered at
    // once with V_NOT_FOUND when flag 0x80 is set, without a question.
    vResult vKeyReadRetryAsk(int flags, int error, const char* file_name, int)
    {
        if ((flags & 0x80) != 0 && (error == V_FILE_NOT_FOUND || vIORet(error) == V_FILE_NOT_FOUND))
            return V_NOT_FOUND;
        // Nobody at a terminal to answer: the answer is No, the error itself.
        if (PromptTerminal().empty())
            return vIORet(error);
        int again = 0;
        const vResult asked =
            vAskBool(nullptr, &again, "Not available key base", "Error %x reading file %s.\n%sTry again?",
                     static_cast<unsigned>(error), file_name != nullptr ? file_name : "",
                     "Please make sure the file is available.\n");
        // Closing the question is passed on as its own result and is not turned into the file
        // error.
        if (asked != V_OK)
            return asked;
        return again ? V_OK : vIORet(error);
    }

    // A retry answer that never asks and always gives the error back, converted by vIORet.
    vResult vKeyReadRetryFail(int, int error)
    {
        return vIORet(error);
    }

    void vArrangeBtns(uint32_t flags, const char* cancel_caption, const char* abort_caption, void* dialog,
                      int)
    {
        // The dialog pointer is taken to be the vPromptOptions of the question, so nothing else
        // may be passed here.
        auto* options = static_cast<vPromptOptions*>(dialog);
        if (options == nullptr)
            return;
        constexpr uint32_t HIDING = V_PROMPT_NO_CANCEL | V_PROMPT_NO_ABORT;
        // Both hiding bits are replaced together and the other flags stay. This also changes what
        // closing the prompt answers: with Cancel hidden it becomes V_ABORTED.
        options->flags = (options->flags & ~HIDING) | (flags & HIDING);
        if (cancel_caption != nullptr)
            options->cancel_caption = cancel_caption;
        if (abort_caption != nullptr)
            options->abort_caption = abort_caption;
    }

    // Converts in place from code page 866 to 1251 if the text is marked 1, and marks it 2; vOEM
    // goes the other way. The result points behind the mark, into the same buffer.
    char* vANSI(char* text)
    {
        return Remark(text, 1, 2, shlib::CP866_TO_CP1251);
    }

    char* vOEM(char* text)
    {
        return Remark(text, 2, 1, shlib::CP1251_TO_CP866);
    }

} // extern "C"
