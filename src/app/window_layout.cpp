/*
 * Builds widget trees from layouts held in memory, and separately works out a window's opening
 * rectangle by plain arithmetic on the sizes it is given, without asking the display.
 */
#include "app/window_layout.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <memory>

// The compiled-in layouts; glib-compile-resources writes a C header.
extern "C" {
#include "app_resources.h"
}

namespace jdsales {

Glib::RefPtr<Gtk::Builder> LoadLayout(const char* resourcePath) {
  // Looked up in this library's own bundle rather than the process-wide
  // table: the call also keeps the linker from dropping the bundle.
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
      g_resource_lookup_data(jdsales_app_get_resource(), resourcePath, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr),
      &g_bytes_unref);
  // The lookup is given no place for a GError, so the path in this message is what tells which
  // layout failed.
  if (!bytes) throw std::logic_error(std::string("missing resource ") + resourcePath);
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  Glib::RefPtr<Gtk::Builder> builder = Gtk::Builder::create();
  builder->add_from_string(text, static_cast<gssize>(size));
  return builder;
}

ScreenRect OpeningPlace(const ScreenRect& workArea, const OpeningSize& rule, std::optional<WindowSize> remembered) {
  WindowSize size = rule.least;
  if (remembered && remembered->width > 0 && remembered->height > 0) {
    size = *remembered;
  } else if (workArea.width > 0 && workArea.height > 0) {
    auto share = [](int whole, double part, int least, int most) {
      // std::clamp requires its lower bound not to exceed the upper, hence the max. A share of 0.5
      // of 1920 gives 960 before the bounds apply.
      return std::clamp(static_cast<int>(std::lround(whole * part)), least, std::max(least, most));
    };
    size = {share(workArea.width, rule.widthShare, rule.least.width, rule.most.width),
            share(workArea.height, rule.heightShare, rule.least.height, rule.most.height)};
  }
  if (workArea.width <= 0 || workArea.height <= 0) return {0, 0, size.width, size.height};
  // The offsets go negative when the window is larger than the area: 1200 in 1000 gives -100.
  // FitInto settles that.
  const ScreenRect centred{workArea.x + (workArea.width - size.width) / 2,
                           workArea.y + (workArea.height - size.height) / 2, size.width, size.height};
  return FitInto(centred, workArea);
}

}  // namespace jdsales
