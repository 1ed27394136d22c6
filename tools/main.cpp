// norb: the library's main jobs from a shell.
#include "tool_common.h"

#include <norb/foundation.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    CLI::App app{"norb: remote files, downloads, archives, checksums, images and serial ports from a shell"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Print the help of every subcommand");
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Show the library's debug log on stderr");
    // The flag acts before any subcommand runs, so its log lines are seen too.
    app.parse_complete_callback([&verbose] {
        if (verbose) norbtool::RouteLogToStderr();
    });

    // The log goes to no channel of its own; -v subscribes to it.
    DbgOutputSetDisplayType(2);

    norbtool::AddChecksumCommands(app);
    norbtool::AddDeviceCommands(app);
#if NORB_TOOL_HAS_REMOTEFILE
    norbtool::AddRemoteCommands(app);
#endif
#if NORB_TOOL_HAS_HTTP
    norbtool::AddFetchCommand(app);
#endif
#if NORB_TOOL_HAS_ARCHIVE
    norbtool::AddArchiveCommands(app);
#endif
#if NORB_TOOL_HAS_IMAGING
    norbtool::AddImagingCommands(app);
#endif
    norbtool::AddDemoCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const norbtool::ReportedFailure&) {
        return 1;
    } catch (const norbtool::ToolError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "norb: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "norb: %s\n", e.what());
        return 1;
    }
    return 0;
}
