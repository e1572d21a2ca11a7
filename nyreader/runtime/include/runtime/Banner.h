#pragma once
// The thread's banner (shown at the end of every log line header of the thread) and the process's
// application info (a text callers append lines to).

extern "C"
{
    // Copies at most 256 characters of the text into the thread's banner.
    void setbanner(const char* text);
    // Makes the caller's text the thread's banner until unsetbanner_ptr; it must stay valid meanwhile.
    void setbanner_ptr(const char* text);
    // Clears the banner pointer: the banner text shows again.
    void unsetbanner_ptr();
    // Appends the text and a line feed to the application info.
    void appendappinfo(const char* text);
    // The application info; valid until the next appendappinfo.
    const char* getappinfo();
}
