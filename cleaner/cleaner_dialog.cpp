/*
 * Shows the cleaning window and a small about box with GTK, each run as a modal dialog by its own
 * main loop. DoModal builds the controls, then waits until a handler stores a result and quits the
 * loop. The path and ticks live both in the widgets and in the members, and DoDataExchange copies
 * them one way or the other, so a handler has to save before it uses the members. Boxes are given
 * in dialog units and turned into pixels only after the window's font has been measured.
 */
#include "cleaner/cleaner_dialog.h"

#include <cstdio>
#include <filesystem>

#include "cleaner/product_icons.h"
#include "platform/paths.h"

namespace cleaner {

namespace {

constexpr const char* kMainTitle = "VELMAR Cleaning Utility 2009";
constexpr const char* kAboutTitle = "About VELMAR Cleaning Utility";
constexpr const char* kAboutVersion = "VELMAR Cleaning Utility version 2009";
constexpr const char* kAboutNote = "Removes the simulation products' data\nfrom part and assembly files.";
constexpr const char* kHelpFile = "VELMAR Cleaning Utility.html";
// Sizes are in dialog units, as x, y, width, height. The control boxes below have to fit inside
// them: Help ends at 274 + 50 = 324 and 108 + 14 = 122, which leaves a margin of 7 units in 331 by
// 129.
constexpr DuRect kMainSize{0, 0, 331, 129};
constexpr DuRect kAboutSize{0, 0, 235, 55};

// Runs a nested main loop until `loop` is quit (by the dialog's end).
void run_loop(GMainLoop* loop) { g_main_loop_run(loop); }

GtkWidget* make_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    return label;
}

// The icon is a square on the shorter side of its box, at most 32 pixels. The side is the distance
// between the scaled edges, so it follows the box's place as well as its size. The image holds its
// own reference to the pixbuf, so the one made here is dropped.
GtkWidget* make_icon_image(IconId id, const DialogUnits& units, const DuRect& r) {
    const int side = std::min(units.x(r.x + r.w) - units.x(r.x), units.y(r.y + r.h) - units.y(r.y));
    GdkPixbuf* pixbuf = make_icon(id, std::min(side, 32));
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    return image;
}

// Case-insensitive suffix filter: a file dialog pattern such as "*.vlm"
// matches names ending in that suffix in any case.
struct SuffixFilter {
    const char* suffix;
};
// Compares the tail of the shown name with the suffix. For "Gear.TVLPRT" (11 characters) and
// ".tvlprt" (7) the tail starts at 4 and matches, since ASCII letters are compared without case.
// The size check has to come first, because the unsigned subtraction would wrap for a name shorter
// than the suffix.
gboolean filter_by_suffix(const GtkFileFilterInfo* info, gpointer data) {
    const auto* filter = static_cast<const SuffixFilter*>(data);
    if (!info->display_name) return FALSE;
    const std::string_view name(info->display_name);
    const std::string_view suffix(filter->suffix);
    if (name.size() < suffix.size()) return FALSE;
    return g_ascii_strcasecmp(std::string(name.substr(name.size() - suffix.size())).c_str(), filter->suffix) == 0;
}
// GTK keeps only the address of these filters and reads them whenever the chooser lists files, so
// they need static storage. Nothing has to free them, hence the null destroy function in
// add_filter.
constexpr SuffixFilter kPartFilter{".tvlprt"};
constexpr SuffixFilter kAssemblyFilter{".tvlasm"};

// A null suffix means a filter that lets every name through. The const_cast only serves GTK's
// untyped data pointer; filter_by_suffix reads the filter as const. The chooser takes over the new
// filter, so it is not released here.
void add_filter(GtkFileChooser* chooser, const char* title, const SuffixFilter* suffix) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, title);
    if (suffix)
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, filter_by_suffix,
                                   const_cast<SuffixFilter*>(suffix), nullptr);
    else
        gtk_file_filter_add_pattern(filter, "*");
    gtk_file_chooser_add_filter(chooser, filter);
}

} // namespace

CCleanerDlg::CCleanerDlg(DialogOptions options) : options_(options) {
    // The dialog owns this reference until its destructor; the window and the about box are only
    // lent the picture.
    m_hIcon = make_icon(IconId::Application, 48);
}

// The window goes first, while the members still exist: its signal handlers hold this object and
// pointers into bindings_, which is freed only after this body. The checks cover a dialog that was
// never run, where there is no window or loop yet.
CCleanerDlg::~CCleanerDlg() {
    if (window_) gtk_widget_destroy(window_);
    if (loop_) g_main_loop_unref(loop_);
    if (m_hIcon) g_object_unref(m_hIcon);
}

// Blocks until end_dialog quits the loop. The window is then hidden but still exists, and result_
// was set before the quit, so it can be returned directly.
int CCleanerDlg::DoModal() {
    if (!OnInitDialog()) return IDCANCEL;
    loop_ = g_main_loop_new(nullptr, FALSE);
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(close_button_);  // the first control in tab order
    run_loop(loop_);
    return result_;
}

// The order matters: create the widgets, put them into the container, measure the font, fit the
// units, and only then place anything or set the window's size, as all pixel values come from
// units_. The handlers are connected last, when every widget they use exists.
bool CCleanerDlg::OnInitDialog() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), kMainTitle);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_icon(GTK_WINDOW(window_), m_hIcon);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window_), fixed);

    GtkWidget* close = gtk_button_new_with_label("Close");
    path_edit_ = gtk_entry_new();
    // An entry asks for a fairly wide minimum by default; one character keeps that minimum small,
    // so that the layout box decides the width.
    gtk_entry_set_width_chars(GTK_ENTRY(path_edit_), 1);
    GtkWidget* browse = gtk_button_new_with_label("Browse...");
    GtkWidget* group = gtk_frame_new("Clean file of all data from");
    GtkWidget* file_name = make_label("File Name:");
    check_lumisk_ = gtk_check_button_new_with_label("SimulationLumisk (VELMARLumisk)");
    check_simulation_ = gtk_check_button_new_with_label("Simulation (VELMARWorks)");
    check_motion_ = gtk_check_button_new_with_label("Motion Simulation (VELMARMotion)");
    GtkWidget* help = gtk_button_new_with_label("Help");
    GtkWidget* clean = gtk_button_new_with_label("Clean File");
    check_flow_ = gtk_check_button_new_with_label("Flow Simulation (VELMARFluvera)");
    // Linux windows have no system menu of the program's own, so the About
    // box has a button, in the free place of the bottom row.
    GtkWidget* about = gtk_button_new_with_label("About...");
    close_button_ = close;

    // Controls and their boxes, in tab order (the group box first in
    // drawing order so that it lies under the check boxes).
    const std::vector<std::tuple<std::string, GtkWidget*, DuRect>> layout = {
        {"group", group, {7, 7, 317, 58}},
        {"Close", close, {129, 108, 50, 14}},
        {"path", path_edit_, {7, 87, 317, 14}},
        {"Browse...", browse, {274, 70, 50, 14}},
        {"File Name:", file_name, {7, 74, 34, 8}},
        {"check 1008", check_lumisk_, {192, 25, 127, 10}},
        {"check 1009", check_simulation_, {38, 24, 105, 10}},
        {"check 1010", check_motion_, {38, 47, 127, 10}},
        {"Help", help, {274, 108, 50, 14}},
        {"Clean File", clean, {7, 108, 50, 14}},
        {"check 1013", check_flow_, {192, 47, 128, 10}},
        {"About...", about, {201, 108, 50, 14}},
    };
    // All controls are put at 0,0 first so that they belong to the window when they are measured;
    // their real places follow in the next loop, once the units are fitted.
    std::vector<std::pair<GtkWidget*, DuRect>> measured;
    for (const auto& [name, widget, box] : layout) {
        gtk_fixed_put(GTK_FIXED(fixed), widget, 0, 0);
        measured.emplace_back(widget, box);
    }
    units_ = DialogUnits::from_font(window_);
    units_.fit(measured);

    const std::vector<std::tuple<std::string, IconId, DuRect>> icons = {
        {"icon 134", IconId::Lumisk, {169, 18, 21, 20}},
        {"icon 135", IconId::Simulation, {14, 18, 21, 20}},
        {"icon 132", IconId::Motion, {15, 40, 21, 20}},
        {"icon 136", IconId::Flow, {168, 41, 21, 20}},
    };
    // The chain follows the order of layout: Close, path, Browse and so on. The frame and the
    // label are left out because they take no input. To change the tab order, move the rows, but
    // keep the group first for drawing.
    GList* focus_chain = nullptr;
    for (const auto& [name, widget, box] : layout) {
        units_.place(GTK_FIXED(fixed), widget, box);
        controls_.emplace_back(name, widget);
        if (widget != group && widget != file_name) focus_chain = g_list_append(focus_chain, widget);
    }
    for (const auto& [name, id, box] : icons) {
        GtkWidget* image = make_icon_image(id, units_, box);
        units_.place(GTK_FIXED(fixed), image, box);
        controls_.emplace_back(name, image);
    }
    // The window cannot be resized by the user, so this request on its only child sets the size of
    // the client area.
    gtk_widget_set_size_request(fixed, units_.x(kMainSize.w), units_.y(kMainSize.h));
    // GTK copies the list of the focus chain, so the list can be freed right afterwards; the
    // widgets in it belong to the container.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(fixed), focus_chain);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(focus_chain);

    // A pointer to a member function does not fit GTK's single data pointer, so object and handler
    // travel together in a ClickBinding. Each one is allocated separately, because its address
    // must stay the same while bindings_ grows.
    auto on_click = [this](GtkWidget* button, void (CCleanerDlg::*handler)()) {
        bindings_.push_back(std::make_unique<ClickBinding>(ClickBinding{this, handler}));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                             const auto* b = static_cast<const ClickBinding*>(data);
                             (b->self->*(b->handler))();
                         }),
                         bindings_.back().get());
    };
    on_click(close, &CCleanerDlg::OnCancel);
    on_click(browse, &CCleanerDlg::OnBrowse);
    on_click(help, &CCleanerDlg::OnHelp);
    on_click(clean, &CCleanerDlg::OnClean);
    on_click(about, &CCleanerDlg::OnAbout);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    // Connected to run after the window's own drawing, when the controls have the positions and
    // sizes that print_layout reports.
    if (options_.close_when_shown) g_signal_connect_after(window_, "draw", G_CALLBACK(on_first_draw), this);

    // Brings the members' starting values into the widgets.
    DoDataExchange(false);
    return true;
}

// With save set, the widgets are read into the members; otherwise the members are written to the
// widgets. Writing overwrites whatever the user has entered since the last save. The entry's text
// belongs to the entry, so the assignment to m_strPath takes a copy.
void CCleanerDlg::DoDataExchange(bool save) {
    auto exchange_check = [save](GtkWidget* box, bool& value) {
        if (save)
            value = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box));
        else
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), value);
    };
    if (save)
        m_strPath = gtk_entry_get_text(GTK_ENTRY(path_edit_));
    else
        gtk_entry_set_text(GTK_ENTRY(path_edit_), m_strPath.c_str());
    exchange_check(check_simulation_, m_bSimulation);
    exchange_check(check_motion_, m_bMotion);
    exchange_check(check_lumisk_, m_bLumisk);
    exchange_check(check_flow_, m_bFlow);
}

// Cancelling leaves both the member and the entry as they were.
void CCleanerDlg::OnBrowse() {
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Open", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                     "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                     nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    add_filter(GTK_FILE_CHOOSER(chooser), "Tarnvale Part Files (*.tvlprt)", &kPartFilter);
    add_filter(GTK_FILE_CHOOSER(chooser), "Tarnvale Assembly Files (*.tvlasm)", &kAssemblyFilter);
    add_filter(GTK_FILE_CHOOSER(chooser), "All Files (*.*)", nullptr);
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        // The name is a fresh allocation that has to be freed here, or null when the choice has no
        // local path.
        if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            m_strPath = chosen;
            g_free(chosen);
            // Only the entry is refreshed. A full DoDataExchange(false) would undo unsaved ticks:
            // if the user has just ticked Motion, m_bMotion is still false until the next save,
            // and the box would be cleared.
            gtk_entry_set_text(GTK_ENTRY(path_edit_), m_strPath.c_str());
        }
    }
    gtk_widget_destroy(chooser);
}

// Tries to open the help in the desktop's viewer and otherwise falls back to a message that names
// the file, both when no opener is found and when it cannot be started.
void CCleanerDlg::OnHelp() {
    const std::filesystem::path help = platform::program_dir() / kHelpFile;
    const std::string where = "The help is in the file \"" + help.string() + "\"; open it in a web browser.";
    // The overload with an error code does not throw on a file system error; such an error is
    // treated like a missing file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(help, ec)) {
        message(MessageIcon::Error, "The help file \"" + help.string() + "\" is missing.");
        return;
    }
    gchar* opener = g_find_program_in_path("xdg-open");
    if (!opener) {
        message(MessageIcon::Warning, where);
        return;
    }
    // The file name is one argument of its own: no shell sees it.
    help_path_ = help.string();
    // The path found above is used as the program itself, so no further search is needed. The
    // array must end in a null pointer, and GLib wants writable strings, hence data().
    gchar* argv[] = {opener, help_path_.data(), nullptr};
    GPid pid = 0;
    GError* err = nullptr;
    // The child must not be reaped by GLib on its own, since the watch below needs its exit
    // status.
    const gboolean started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &err);
    g_free(opener);
    if (!started) {
        if (err) g_error_free(err);
        message(MessageIcon::Warning, where);
        return;
    }
    // When the opener finds no viewer it ends with a failure status: then
    // the user is told where the file is.
    g_child_watch_add(
        pid,
        +[](GPid child, gint status, gpointer data) {
            // Runs later from the main loop, when OnHelp has long returned and its locals are
            // gone; that is why the path is kept in help_path_. The process handle has to be
            // closed here, as the spawn flag leaves that to the caller.
            auto* self = static_cast<CCleanerDlg*>(data);
            g_spawn_close_pid(child);
            if (!g_spawn_check_wait_status(status, nullptr))
                self->message(MessageIcon::Warning,
                              "The help is in the file \"" + self->help_path_ + "\"; open it in a web browser.");
        },
        this);
}

// Saves the widgets first, so that the request works on what the user sees. The request may empty
// m_strPath in this object.
void CCleanerDlg::OnClean() {
    DoDataExchange(true);
    const CleanAnswer answer = AnswerCleanRequest(*this);
    // Done before the message, which blocks until it is answered; otherwise the old path would
    // still stand in the window behind it. Without a cleared path the widgets already match the
    // members.
    if (answer.clear_path) DoDataExchange(false);
    message(answer.icon, answer.text, answer.secondary);
}

void CCleanerDlg::OnAbout() { CAboutDlg(GTK_WINDOW(window_), m_hIcon).DoModal(); }

// Reached by Enter outside a push button. It stores the values and closes the dialog with IDOK,
// without cleaning a file.
void CCleanerDlg::OnOK() {
    DoDataExchange(true);
    end_dialog(IDOK);
}

void CCleanerDlg::OnCancel() { end_dialog(IDCANCEL); }

// The result has to be set before the loop is quit, because DoModal returns it next. The window is
// only hidden, which leaves its destruction to the destructor.
void CCleanerDlg::end_dialog(int result) {
    result_ = result;
    gtk_widget_hide(window_);
    if (loop_ && g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

// Shows a modal box and returns once the user has closed it; the main text also goes to stderr.
// Texts are passed through "%s", so a percent sign in a file name is printed as it is and not read
// as a format.
void CCleanerDlg::message(MessageIcon icon, const std::string& text, const std::string& secondary) {
    std::fprintf(stderr, "%s: %s\n", kApplicationTitle, text.c_str());
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            icon == MessageIcon::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), kApplicationTitle);
    if (!secondary.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", secondary.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// Writes the units, title, client size and one line per control, as name, then x, y, width and
// height in pixels, then the text. The window must have been shown, as the allocations are not set
// before. Check boxes count as buttons here, while the path entry and the icons print an empty
// text.
void CCleanerDlg::print_layout() const {
    std::printf("units %.3f %.3f\n", units_.base_x(), units_.base_y());
    std::printf("title %s\n", gtk_window_get_title(GTK_WINDOW(window_)));
    GtkAllocation a;
    gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window_)), &a);
    std::printf("client %d %d\n", a.width, a.height);
    for (const auto& [name, widget] : controls_) {
        gtk_widget_get_allocation(widget, &a);
        const char* text = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget))
                           : GTK_IS_FRAME(widget) ? gtk_frame_get_label(GTK_FRAME(widget))
                           : GTK_IS_LABEL(widget) ? gtk_label_get_text(GTK_LABEL(widget))
                                                  : "";
        std::printf("control %s|%d %d %d %d|%s\n", name.c_str(), a.x, a.y, a.width, a.height, text ? text : "");
    }
    std::fflush(stdout);
}

// Connected to the window, so it sees a key before the focused control does. TRUE ends the
// handling; FALSE lets GTK pass the key on.
gboolean CCleanerDlg::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<CCleanerDlg*>(data);
    switch (event->keyval) {
    case GDK_KEY_Escape:
        self->OnCancel();
        return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
        // Enter on a push button presses it; anywhere else it is the
        // dialog's OK, which ends the dialog.
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(self->window_));
        // Check boxes are buttons too in GTK, so toggle buttons are excluded: Enter on Help
        // presses Help, but Enter on a check box closes the dialog.
        if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
        self->OnOK();
        return TRUE;
    }
    default:
        return FALSE;
    }
}

gboolean CCleanerDlg::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<CCleanerDlg*>(data)->OnCancel();
    return TRUE;  // the window is hidden, not destroyed, until the dialog goes
}

// Prints the layout once and closes the dialog. Drawing may happen again before the idle callback
// runs, so the flag is set at once. The work waits for the idle callback so that the window is not
// hidden in the middle of a draw, and FALSE lets the drawing go on.
gboolean CCleanerDlg::on_first_draw(GtkWidget*, cairo_t*, gpointer data) {
    auto* self = static_cast<CCleanerDlg*>(data);
    if (!self->layout_printed_) {
        self->layout_printed_ = true;
        g_idle_add(
            +[](gpointer d) {
                auto* dlg = static_cast<CCleanerDlg*>(d);
                dlg->print_layout();
                dlg->OnCancel();
                return G_SOURCE_REMOVE;
            },
            self);
    }
    return FALSE;
}

// Builds the window, runs it in a loop nested in the caller's and destroys it before returning, so
// nothing of it outlives the call. Whichever way the user closes it, the result is IDOK.
int CAboutDlg::DoModal() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), kAboutTitle);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(window), parent_);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), fixed);

    GtkWidget* version = make_label(kAboutVersion);
    GtkWidget* note = make_label(kAboutNote);
    GtkWidget* ok = gtk_button_new_with_label("OK");
    const std::vector<std::pair<GtkWidget*, DuRect>> layout = {
        {version, {40, 10, 128, 8}}, {note, {40, 25, 159, 17}}, {ok, {178, 7, 50, 14}}};
    // The same order as in the main window: add, measure, fit, then place.
    for (const auto& [widget, box] : layout) gtk_fixed_put(GTK_FIXED(fixed), widget, 0, 0);
    DialogUnits units = DialogUnits::from_font(window);
    units.fit(layout);
    const DuRect icon_box{11, 17, 21, 20};
    // A box that scales to 42 by 40 pixels gives an icon of 32, one of 30 by 28 gives 28. The
    // scaled picture is a new one, so the lent icon_ stays unchanged and only the copy is
    // released.
    const int side = std::min(units.x(icon_box.w), units.y(icon_box.h));
    GdkPixbuf* picture = gdk_pixbuf_scale_simple(icon_, std::min(side, 32), std::min(side, 32), GDK_INTERP_BILINEAR);
    GtkWidget* icon = gtk_image_new_from_pixbuf(picture);
    g_object_unref(picture);
    units.place(GTK_FIXED(fixed), icon, icon_box);
    for (const auto& [widget, box] : layout) units.place(GTK_FIXED(fixed), widget, box);
    gtk_widget_set_size_request(fixed, units.x(kAboutSize.w), units.y(kAboutSize.h));

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The loop comes in as the signal's data, since a lambda that turns into a plain function
    // pointer cannot capture it.
    auto quit = +[](GtkWidget*, gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); };
    g_signal_connect(ok, "clicked", G_CALLBACK(quit), loop);
    // TRUE keeps GTK from destroying the window itself; that happens once, after the loop has
    // ended.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer l) -> gboolean {
                         g_main_loop_quit(static_cast<GMainLoop*>(l));
                         return TRUE;
                     }),
                     loop);
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer l) -> gboolean {
                         if (event->keyval != GDK_KEY_Escape) return FALSE;
                         g_main_loop_quit(static_cast<GMainLoop*>(l));
                         return TRUE;
                     }),
                     loop);
    // The button has to be allowed as default before it can be made the default; with the default
    // and the focus on it, Enter closes the box.
    gtk_widget_set_can_default(ok, TRUE);
    gtk_widget_show_all(window);
    gtk_widget_grab_default(ok);
    gtk_widget_grab_focus(ok);
    run_loop(loop);
    g_main_loop_unref(loop);
    gtk_widget_destroy(window);
    return IDOK;
}

} // namespace cleaner
