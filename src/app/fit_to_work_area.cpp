#include "app/fit_to_work_area.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gdkmm/rectangle.h>

#include <algorithm>

namespace jdsales {

namespace {

// The start of a span of `length` placed at `wanted`, kept inside the area's
// span [areaStart, areaStart + areaLength) when it fits there.
int KeepInside(int wanted, int length, int areaStart, int areaLength) {
  return std::max(areaStart, std::min(wanted, areaStart + areaLength - length));
}

}  // namespace

void OpenWithinWorkArea(Gtk::Window& window, WindowPlace wanted) {
  WindowPlace place = wanted;
  Glib::RefPtr<Gdk::Display> display = Gdk::Display::get_default();
  Glib::RefPtr<Gdk::Monitor> monitor;
  if (display) monitor = display->get_monitor_at_point(wanted.left, wanted.top);
  if (monitor) {
    Gdk::Rectangle area;
    monitor->get_workarea(area);
    place.width = std::min(wanted.width, area.get_width());
    place.height = std::min(wanted.height, area.get_height());
    place.left = KeepInside(wanted.left, place.width, area.get_x(), area.get_width());
    place.top = KeepInside(wanted.top, place.height, area.get_y(), area.get_height());
  }
  window.set_default_size(place.width, place.height);
  window.move(place.left, place.top);
}

}  // namespace jdsales
