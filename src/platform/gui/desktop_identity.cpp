#include "platform/gui/desktop_identity.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace jdsales {
namespace {

// "<prefix>/share/icons" for a program installed as "<prefix>/bin/<name>";
// empty when there is no such folder.
std::string IconFolderBesideProgram() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path icons = program.parent_path().parent_path() / "share" / "icons";
  if (!std::filesystem::is_directory(icons, error)) return {};
  return icons.string();
}

struct Identity {
  std::string appId;
  std::string iconFolder;
};

void OnDisplayOpened(GdkDisplayManager*, GdkDisplay* display, gpointer data) {
  const auto* identity = static_cast<const Identity*>(data);
  // Opening the display sets the class from the program name with its first
  // letter capitalised; set here, before the first window exists, the class
  // stays exactly the desktop entry's StartupWMClass.
  gdk_set_program_class(identity->appId.c_str());
  if (!identity->iconFolder.empty()) {
    GtkIconTheme* theme = gtk_icon_theme_get_for_screen(gdk_display_get_default_screen(display));
    gtk_icon_theme_append_search_path(theme, identity->iconFolder.c_str());
  }
}

void FreeIdentity(gpointer data, GClosure*) { delete static_cast<Identity*>(data); }

}  // namespace

void SetDesktopIdentity(const char* appId) {
  g_set_prgname(appId);
  gtk_window_set_default_icon_name(appId);
  // The class and the icon theme belong to a display, which exists only once
  // the window system has started.
  g_signal_connect_data(gdk_display_manager_get(), "display-opened", G_CALLBACK(OnDisplayOpened),
                        new Identity{appId, IconFolderBesideProgram()}, FreeIdentity, GConnectFlags{});
}

}  // namespace jdsales
