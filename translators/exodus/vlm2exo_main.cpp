// VLM2EXO: the EXODUS text exporter in the translator shell.
#include <algorithm>
#include <string>

#include "translators/exodus/exodus_main.h"
#include "translators/exodus/exodus_services.h"
#include "translators/shell/command_line.h"
#include "translators/shell/hosted_services.h"

namespace ts = translators::shell;

namespace {

// The exporter's shell services, served by the translator shell.
exodus::ExoShellServices shell_services() {
    exodus::ExoShellServices s;
    ts::serve_common_from_shell(s);
    s.arg_count = [] { return ts::ARG_COUNT(); };
    // The lambda reads the shell state at each call, so a path that is set after the services were
    // installed is still seen.
    s.problem_path = [] {
        const auto& st = ts::SHELL_STATE;
        // Only the first problem_length characters count: a negative length gives an empty path,
        // and one beyond the text gives the whole text.
        return st.problem_path.substr(0, static_cast<std::size_t>(std::max(st.problem_length, 0)));
    };
    return s;
}

} // namespace

int main(int argc, char** argv) {
    // Installed before the shell takes control, so the hooks find their services in place.
    exodus::set_exo_services(shell_services());
    ts::TranslatorHooks hooks;
    hooks.setup = exodus::EXO_SETUP;
    hooks.main = [] { exodus::EXO_MAIN(); };
    hooks.stop = [] { exodus::EXO_STOP(); };
    hooks.close = [] { exodus::EXO_CLOSE(); };
    return ts::translator_process_main(argc, argv, std::move(hooks));
}
