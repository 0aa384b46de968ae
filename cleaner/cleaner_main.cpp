// The VELMAR Cleaning Utility: one modal dialog; the program ends when the
// dialog ends.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "cleaner/cleaner_dialog.h"

namespace {

constexpr const char* kCloseWhenShown = "--test-close-after-shown";

// The application object: runs the dialog and ends.
class CCleanerApp {
public:
    explicit CCleanerApp(cleaner::DialogOptions options) : options_(options) {}
    int InitInstance() {
        cleaner::CCleanerDlg dlg(options_);
        dlg.DoModal();
        return 0;
    }

private:
    cleaner::DialogOptions options_;
};

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "velmar-clean: cannot open the display (is DISPLAY set?)\n");
        return 1;
    }
    cleaner::DialogOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kCloseWhenShown) == 0) {
            options.close_when_shown = true;
        } else {
            std::fprintf(stderr, "velmar-clean: unknown argument '%s'\nusage: velmar-clean\n", argv[i]);
            return 2;
        }
    }
    return CCleanerApp(options).InitInstance();
}
