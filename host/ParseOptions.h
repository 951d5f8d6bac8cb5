// Option parsing shared by the host programs: --help prints the option list, a bad
// option prints why and the list, and the program ends with status 2.
#pragma once

#include <cstdio>

#include <CLI/CLI.hpp>

// -1 when the program goes on, else the exit status.
inline int ParseOptions(CLI::App& app, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", app.help().c_str());
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "%s: %s\n%s", app.get_name().c_str(), error.what(), app.help().c_str());
        return 2;
    }
    return -1;
}
