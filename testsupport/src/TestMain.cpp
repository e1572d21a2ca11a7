// The main of every test program without one of its own.
#include <testsupport/TestResults.h>

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit does not follow the runtime's record of the threads' dynamic TLS blocks (the
// TLS of a module loaded with dlopen, as the tests load the providers and the dispatcher): the runtime
// of this compiler takes a block that starts 16 bytes into a page for one of an old C library with a
// header before it, reads the allocator's own chunk header as that one and scans from a small address,
// which kills the check ("Tracer caught signal 11") whenever a block happens to fall there. The blocks
// are still scanned: the loader allocates them, and the check takes the loader's allocations as roots.
extern "C" const char* __lsan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return testsupport::RunAllTests();
}
