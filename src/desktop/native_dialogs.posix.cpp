// The GTK 3 file chooser, loaded with dlopen when a dialog first opens. The executable
// does not link GTK: start-up stays as fast as without it, and the program still runs
// where GTK is missing (the dialog then reports why it cannot open).
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "desktop/native_dialogs.h"

namespace vexlo {
namespace {

// GTK's own type macros (GTK_WINDOW(), GTK_FILE_CHOOSER()...) call checked casts that live
// in the library; with no link to it, casts are plain pointer casts to the interface types.
template <typename T>
T* as(GtkWidget* widget) {
  return reinterpret_cast<T*>(widget);
}

struct Gtk {
  decltype(&gtk_disable_setlocale) disable_setlocale;
  decltype(&gtk_init_check) init_check;
  decltype(&gtk_file_chooser_dialog_new) file_chooser_dialog_new;
  decltype(&gtk_window_set_modal) window_set_modal;
  decltype(&gtk_dialog_run) dialog_run;
  decltype(&gtk_file_chooser_get_filename) file_chooser_get_filename;
  decltype(&gtk_file_chooser_add_filter) file_chooser_add_filter;
  decltype(&gtk_file_chooser_set_local_only) file_chooser_set_local_only;
  decltype(&gtk_file_chooser_set_current_name) file_chooser_set_current_name;
  decltype(&gtk_file_chooser_set_current_folder) file_chooser_set_current_folder;
  decltype(&gtk_file_chooser_set_do_overwrite_confirmation) file_chooser_set_do_overwrite_confirmation;
  decltype(&gtk_file_filter_new) file_filter_new;
  decltype(&gtk_file_filter_set_name) file_filter_set_name;
  decltype(&gtk_file_filter_add_pattern) file_filter_add_pattern;
  decltype(&gtk_widget_destroy) widget_destroy;
  decltype(&gtk_events_pending) events_pending;
  decltype(&gtk_main_iteration) main_iteration;
  decltype(&gdk_display_get_default) display_get_default;
  decltype(&gdk_display_sync) display_sync;
  decltype(&g_free) free;

  bool tried = false;        // gtk_init_check was called
  bool initialised = false;  // and succeeded
  std::string load_error;    // set when the library or one of its functions is missing
};

// Keeps the first missing name in `error`.
template <typename F>
void bind(void* library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(dlsym(library, name));
  if (!function && error.empty()) error = std::string("libgtk-3.so.0 has no ") + name;
}

Gtk load_gtk() {
  Gtk gtk{};
  // Never closed: GTK cannot be unloaded once initialised, and its threads outlive a dialog.
  void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    gtk.load_error = why ? why : "libgtk-3.so.0: not found";
    return gtk;
  }
  std::string& e = gtk.load_error;
  bind(library, "gtk_disable_setlocale", gtk.disable_setlocale, e);
  bind(library, "gtk_init_check", gtk.init_check, e);
  bind(library, "gtk_file_chooser_dialog_new", gtk.file_chooser_dialog_new, e);
  bind(library, "gtk_window_set_modal", gtk.window_set_modal, e);
  bind(library, "gtk_dialog_run", gtk.dialog_run, e);
  bind(library, "gtk_file_chooser_get_filename", gtk.file_chooser_get_filename, e);
  bind(library, "gtk_file_chooser_add_filter", gtk.file_chooser_add_filter, e);
  bind(library, "gtk_file_chooser_set_local_only", gtk.file_chooser_set_local_only, e);
  bind(library, "gtk_file_chooser_set_current_name", gtk.file_chooser_set_current_name, e);
  bind(library, "gtk_file_chooser_set_current_folder", gtk.file_chooser_set_current_folder, e);
  bind(library, "gtk_file_chooser_set_do_overwrite_confirmation", gtk.file_chooser_set_do_overwrite_confirmation, e);
  bind(library, "gtk_file_filter_new", gtk.file_filter_new, e);
  bind(library, "gtk_file_filter_set_name", gtk.file_filter_set_name, e);
  bind(library, "gtk_file_filter_add_pattern", gtk.file_filter_add_pattern, e);
  bind(library, "gtk_widget_destroy", gtk.widget_destroy, e);
  bind(library, "gtk_events_pending", gtk.events_pending, e);
  bind(library, "gtk_main_iteration", gtk.main_iteration, e);
  bind(library, "gdk_display_get_default", gtk.display_get_default, e);  // GDK, through GTK's dependencies
  bind(library, "gdk_display_sync", gtk.display_sync, e);
  bind(library, "g_free", gtk.free, e);  // from GLib, found through GTK's dependencies
  return gtk;
}

// GTK is one per process, whichever NativeDialogs asks for it. UI thread only.
Gtk& gtk() {
  static Gtk loaded = load_gtk();
  return loaded;
}

std::string display_names();

// Empty when GTK is ready; otherwise why it is not.
std::string start_gtk() {
  Gtk& g = gtk();
  if (!g.load_error.empty()) return "GTK 3 could not be loaded (" + g.load_error + ")";
  if (!g.initialised) {
    // Left to itself GTK sets the process's locale from the environment, and printf and
    // strtod would then read and write numbers with a decimal comma in some languages.
    // Only once: after a failed start GTK counts as begun and would warn.
    if (!g.tried) g.disable_setlocale();
    g.tried = true;
    // Tried again at the next dialog: the display may have come back.
    if (!g.init_check(nullptr, nullptr)) return "GTK 3 could not open the display (" + display_names() + ")";
    g.initialised = true;
  }
  return {};
}

std::string display_names() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x11 = x11 && *x11, has_wayland = wayland && *wayland;
  if (!has_x11 && !has_wayland) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::string names;
  if (has_x11) names = std::string("DISPLAY=") + x11;
  if (has_wayland) names += std::string(has_x11 ? ", " : "") + "WAYLAND_DISPLAY=" + wayland;
  return names;
}

// Pattern matching "name.<extension>" in any letter case: "json" → "*.[jJ][sS][oO][nN]".
// Characters that mean something to the glob are bracketed alone so they match themselves.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

class GtkDialogs final : public NativeDialogs {
 public:
  DialogResult pick_folder(const std::string& title, const std::filesystem::path& folder) override {
    return run("Cannot open the folder picker", title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, folder, nullptr);
  }

  DialogResult open_file(const std::string& title, const DialogFilter& filter,
                         const std::filesystem::path& folder) override {
    return run("Cannot open the file dialog", title, GTK_FILE_CHOOSER_ACTION_OPEN, folder, &filter);
  }

  DialogResult save_file(const std::string& title, const std::string& file_name, const DialogFilter& filter,
                         const std::filesystem::path& folder) override {
    return run("Cannot open the save dialog", title, GTK_FILE_CHOOSER_ACTION_SAVE, folder, &filter, &file_name);
  }

 private:
  // A failure is said as "<what>: <why>"; GTK's own reasons carry no system code.
  DialogResult run(const char* what, const std::string& title, GtkFileChooserAction action,
                   const std::filesystem::path& folder, const DialogFilter* filter,
                   const std::string* file_name = nullptr) {
    DialogResult result;
    if (std::string why = start_gtk(); !why.empty()) {
      result.failure = OsError{what, 0, std::move(why)};
      return result;
    }
    Gtk& g = gtk();  // loaded by start_gtk(), at the first dialog: never at start-up
    GtkWidget* dialog = g.file_chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                  : action == GTK_FILE_CHOOSER_ACTION_SAVE        ? "_Save"
                                                                                                  : "_Open",
                                                  GTK_RESPONSE_ACCEPT, static_cast<const char*>(nullptr));
    GtkFileChooser* chooser = as<GtkFileChooser>(dialog);
    g.window_set_modal(as<GtkWindow>(dialog), TRUE);
    // Only paths the program can open with its own file calls, not remote locations.
    g.file_chooser_set_local_only(chooser, TRUE);
    // Left to itself the chooser opens in "Recent", where a typed folder and Return are not
    // taken. A folder it cannot show leaves it there.
    if (!folder.empty()) g.file_chooser_set_current_folder(chooser, folder.c_str());
    if (file_name) {
      g.file_chooser_set_current_name(chooser, file_name->c_str());
      g.file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    if (filter) {
      GtkFileFilter* files = g.file_filter_new();  // floating; the chooser takes it over
      g.file_filter_set_name(files, filter->name.c_str());
      g.file_filter_add_pattern(files, any_case_pattern(filter->extension).c_str());
      g.file_chooser_add_filter(chooser, files);
    }
    if (g.dialog_run(as<GtkDialog>(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* name = g.file_chooser_get_filename(chooser)) {
        // The file system's own bytes, whatever their encoding.
        result.path = std::filesystem::path(std::string(name));
        g.free(name);
      }
    }
    g.widget_destroy(dialog);
    // Nothing runs GTK's main loop between dialogs: without this the window would stay
    // on screen, unresponsive, until the next one opens. The unmap may still wait in the
    // connection's buffer when no event is pending: it is sent, and the server has done
    // it, before the answer goes back.
    while (g.events_pending()) g.main_iteration();
    if (GdkDisplay* display = g.display_get_default()) g.display_sync(display);
    while (g.events_pending()) g.main_iteration();
    return result;
  }
};

}  // namespace

std::unique_ptr<NativeDialogs> make_native_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace vexlo
