#pragma once
// The cleaner's dialogs on GTK 3: the main window, where the user picks a
// file and the products and cleans it, and the About box.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/clean_request.h"
#include "cleaner/dialog_units.h"

namespace cleaner {

// Results of a modal dialog, as the dialog's buttons end it.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

struct DialogOptions {
    // For automated checks: once the window is shown, print its title and
    // the place of every control on stdout and close it.
    bool close_when_shown = false;
};

class CCleanerDlg : public CleanerValues {
public:
    explicit CCleanerDlg(DialogOptions options = {});
    ~CCleanerDlg();
    CCleanerDlg(const CCleanerDlg&) = delete;
    CCleanerDlg& operator=(const CCleanerDlg&) = delete;

    // Shows the dialog and returns when it ends: IDOK for Enter, IDCANCEL
    // for Close, Esc or the window's close button.
    int DoModal();

private:
    bool OnInitDialog();
    // save: controls -> members; otherwise members -> controls.
    void DoDataExchange(bool save);
    void OnBrowse();
    void OnHelp();
    void OnClean();
    void OnAbout();
    void OnOK();
    void OnCancel();

    void end_dialog(int result);
    void message(MessageIcon icon, const std::string& text, const std::string& secondary = {});
    void print_layout() const;

    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_first_draw(GtkWidget*, cairo_t*, gpointer self);

    DialogOptions options_;
    DialogUnits units_;
    GtkWidget* window_ = nullptr;
    GtkWidget* path_edit_ = nullptr;    // edit box 1001
    GtkWidget* check_lumisk_ = nullptr;      // 1008
    GtkWidget* check_simulation_ = nullptr;  // 1009
    GtkWidget* check_motion_ = nullptr;      // 1010
    GtkWidget* check_flow_ = nullptr;        // 1013
    GtkWidget* close_button_ = nullptr;
    GdkPixbuf* m_hIcon = nullptr;
    GMainLoop* loop_ = nullptr;
    int result_ = IDCANCEL;
    bool layout_printed_ = false;
    std::vector<std::pair<std::string, GtkWidget*>> controls_;  // name, widget: for the layout print
    struct ClickBinding {
        CCleanerDlg* self;
        void (CCleanerDlg::*handler)();
    };
    std::vector<std::unique_ptr<ClickBinding>> bindings_;  // one per button, alive as long as the dialog
    std::string help_path_;
};

class CAboutDlg {
public:
    CAboutDlg(GtkWindow* parent, GdkPixbuf* icon) : parent_(parent), icon_(icon) {}
    int DoModal();

private:
    GtkWindow* parent_;
    GdkPixbuf* icon_;
};

} // namespace cleaner
