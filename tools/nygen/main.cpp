// nygen: writes the trading server's data files from a text description (nygen/Description.h).
//
//   nygen <description file> <output folder>

#include "nygen/Description.h"
#include "platform/Files.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    // argc counts the program name too, so two arguments make 3. Wrong usage exits with 2, a
    // failed run with 1.
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: nygen <description file> <output folder>\n");
        return 2;
    }
    try
    {
        std::string text;
        if (const int error = Platform::ReadWholeFile(argv[1], text))
        {
            std::fprintf(stderr, "nygen: cannot read %s: %s\n", argv[1], std::strerror(error));
            return 1;
        }
        // The whole description is parsed before the first file is written, so a bad line leaves
        // the output folder untouched. Paths are printed only once every file is in place.
        for (const std::string& path : nygen::WriteFiles(nygen::ParseDescription(text, argv[1]), argv[2]))
            std::printf("%s\n", path.c_str());
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "nygen: %s\n", e.what());
        return 1;
    }
}
