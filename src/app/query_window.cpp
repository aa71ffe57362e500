#include "app/query_window.h"

namespace jdsales {

namespace {
// 查询JD全网竞品月销    Tolvaren
constexpr const char* kTitle = "\xE6\x9F\xA5\xE8\xAF\xA2JD\xE5\x85\xA8\xE7\xBD\x91\xE7\xAB\x9E\xE5\x93\x81\xE6\x9C\x88\xE9\x94\x80    Tolvaren";
}  // namespace

QueryWindow::QueryWindow(const AppEnvironment& env, std::function<void()> closed)
    : env_(env), closed_(std::move(closed)) {
  set_title(kTitle);
  set_default_size(666, 460);
  move(50, 50);
  add(layout_);
  show_all();
}

bool QueryWindow::on_delete_event(GdkEventAny*) {
  if (closed_) closed_();
  return true;
}

}  // namespace jdsales
