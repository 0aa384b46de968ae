#pragma once
// Registry-style settings: values under a key path, read from a small INI
// file. The file is $TARNVALE_REGISTRY when set, otherwise
// $XDG_CONFIG_HOME/tarnvale/registry.ini (~/.config when XDG_CONFIG_HOME is
// unset). Sections name key paths, as in
//
//     [Software\Tarnvale\General\TarnvaleDebugVariables]
//     NEARCOL: RUN CDM IN SIMULATION=1
//
// Key paths compare ignoring case and '/' versus '\'; value names ignoring case.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

std::filesystem::path settings_file();

// The value's text, or nullopt when the file, section or value is absent.
std::optional<std::string> read_setting(const std::string& key_path, const std::string& value_name);

} // namespace platform
