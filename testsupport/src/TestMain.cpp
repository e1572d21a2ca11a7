// The main of every test program without one of its own.
#include <testsupport/TestResults.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return testsupport::RunAllTests();
}
