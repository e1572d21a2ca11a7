// The kestrin program: the gateway's entry point.

#include "shell/Program.h"

#include "platform/VersionRecord.h"

PLATFORM_VERSION_RECORD(KESTRIN_VERSION_MAJOR, KESTRIN_VERSION_MINOR, KESTRIN_VERSION_PATCH, KESTRIN_VERSION_BUILD);

int main(int argc, char** argv)
{
    TS::Kernel::ProgramParts parts;
    return TS::Kernel::RunProgram(argc, argv, parts);
}
