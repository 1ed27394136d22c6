// norb: the library's main jobs from a shell.
#include "tool_common.h"

#include <norb/foundation.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    CLI::App app{"norb: remote files, downloads, archives, checksums, images and serial ports from a shell"};
    app.require_subcommand(1);
    // Options are -x and --name everywhere: a /x argument is a path (CLI11 would take it
    // for an option on Windows). Subcommands made after this inherit it.
    app.allow_windows_style_options(false);
    // A usage error is one line, like every other error of the tool.
    app.failure_message(
        [](const CLI::App*, const CLI::Error& e) { return "norb: " + std::string(e.what()) + " (see --help)\n"; });
    app.set_help_all_flag("--help-all", "Print the help of every subcommand");
    app.set_version_flag("--version", "norb " NORB_TOOL_LIBRARY_VERSION " (" NORB_TOOL_LIBRARY_SONAME ")",
                         "Print the library's version and SONAME");
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Show the library's debug log on stderr (before or after the subcommand)");
    // The subcommands take -v as well.
    app.fallthrough();
    // The flag acts before any subcommand runs, so its log lines are seen too.
    app.parse_complete_callback([&verbose] {
        if (verbose) norbtool::RouteLogToStderr();
    });

    // The log goes to no channel of its own; -v subscribes to it.
    DbgOutputSetDisplayType(2);

    norbtool::AddChecksumCommands(app);
    norbtool::AddDeviceCommands(app);
    norbtool::AddRemoteCommands(app);
    norbtool::AddFetchCommand(app);
    norbtool::AddArchiveCommands(app);
    norbtool::AddImagingCommands(app);
    norbtool::AddDemoCommand(app);

    // A mistyped subcommand would otherwise be reported as a missing one.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        std::string name = argv[i];
        if (app.get_subcommands([&name](CLI::App* sub) { return sub->check_name(name); }).empty()) {
            std::fprintf(stderr, "norb: unknown subcommand '%s' (see --help)\n", argv[i]);
            return 2;
        }
        break;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help is a ParseError too, with exit code 0; usage errors exit with 2.
        return app.exit(e) == 0 ? 0 : 2;
    } catch (const norbtool::UsageError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "norb: %s (see --help)\n", e.what());
        return 2;
    } catch (const norbtool::ReportedFailure&) {
        return 1;
    } catch (const norbtool::ServerNotTrusted& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "norb: %s\n", e.what());
        return norbtool::kExitServerNotTrusted;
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
