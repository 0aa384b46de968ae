#pragma once
// What the Clean File button does with the dialog's values, apart from any
// window: checks the path and the ticks, cleans, and says what to tell the
// user and whether the path box is cleared.
#include <string>

#include "cleaner/clean_file.h"

namespace cleaner {

// The caption of every message box: the application's title.
inline constexpr const char* kApplicationTitle = "VELMAR Cleaning Utility";

inline constexpr const char* kSelectFileText = "Please select a Tarnvale file before clicking this button";
inline constexpr const char* kSelectProductText = "Please select a Simulation Product name before clicking this button";
inline constexpr const char* kCleanedText = "The Tarnvale file has been cleaned.";

// The values the dialog holds, named as its members.
struct CleanerValues {
    std::string m_strPath{};
    bool m_bSimulation = false;
    bool m_bMotion = false;
    bool m_bLumisk = false;
    bool m_bFlow = false;
};

enum class MessageIcon { Warning, Error };

struct CleanAnswer {
    MessageIcon icon = MessageIcon::Warning;
    std::string text;       // the message box's text
    std::string secondary;  // further detail shown under it (may be empty)
    bool clear_path = false;
};

// The Clean File action on `values`: the empty-path and no-product messages,
// else the cleaning and its report. On success the path is cleared in
// `values` (the ticks stay).
CleanAnswer AnswerCleanRequest(CleanerValues& values);

} // namespace cleaner
