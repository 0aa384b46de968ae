/*
 * Turns one press of the clean button into at most one CleanFile run and one message; an empty
 * path is answered before a choice without products.
 */
#include "cleaner/clean_request.h"

namespace cleaner {

CleanAnswer AnswerCleanRequest(CleanerValues& values) {
    CleanAnswer answer;
    if (values.m_strPath.empty()) {
        answer.text = kSelectFileText;
        return answer;
    }
    const ProductChoice choice{values.m_bSimulation, values.m_bMotion, values.m_bLumisk, values.m_bFlow};
    if (!choice.any()) {
        answer.text = kSelectProductText;
        return answer;
    }

    const CleanReport report = CleanFile(values.m_strPath, choice);
    answer.text = report_text(report);
    switch (report.outcome) {
    case CleanOutcome::Cleaned:
        answer.secondary = "Removed:";
        for (const auto& element : report.removed) answer.secondary += "\n" + element;
        answer.clear_path = true;
        values.m_strPath.clear();
        break;
    case CleanOutcome::NothingFound:
        break;
    // Missing, NotAFile, NotCompound, ReadOnly, Locked and Failed end here; NothingFound keeps the
    // Warning icon, and both ways keep the path.
    default:
        answer.icon = MessageIcon::Error;
        break;
    }
    return answer;
}

} // namespace cleaner
