// libnyreader.so: the runtime's code comes whole from its static library; the reader's C interface
// joins here.
