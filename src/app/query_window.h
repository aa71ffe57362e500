// The window in which the merchant asks for products' monthly sales: its
// controls (places, sizes and first texts in query_window.ui, a GtkBuilder
// file compiled into the program) and the three command buttons. The commands see the controls through
// QueryControls in the program's text (GBK, CR LF); GTK works in UTF-8 and
// LF, and the conversion happens here, at the edge.
#pragma once

#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>

#include "app/app_environment.h"
#include "query/estimator.h"
#include "query/query_commands.h"
#include "query/query_controls.h"

namespace jdsales {

class QueryWindow : public Gtk::Window, private QueryControls {
 public:
  struct Actions {
    // The user closed the window.
    std::function<void()> closed;
    // A query found the saved login no longer accepted.
    std::function<void()> loginExpired;
  };

  QueryWindow(const AppEnvironment& env, Estimator& estimator, Actions actions);
  ~QueryWindow() override;

  // The controls, for tests that look at the window.
  Gtk::Entry& 编辑框1() { return 编辑框1_; }
  Gtk::Button& 按钮_获取单个sku数据() { return 按钮_获取单个sku数据_; }
  Gtk::Label& 透明标签_单个月销() { return 透明标签_单个月销_; }
  Gtk::Label& 透明标签2() { return 透明标签2_; }
  Gtk::TextView& 编辑框2() { return 编辑框2_; }
  Gtk::Button& 按钮2() { return 按钮2_; }
  Gtk::Button& 按钮_清空() { return 按钮_清空_; }
  Gtk::TextView& 编辑框3() { return 编辑框3_; }
  Gtk::Widget& PlacedWidget(QueryControl control);

 private:
  QueryWindow(const AppEnvironment& env, Estimator& estimator, Actions actions,
              const Glib::RefPtr<Gtk::Builder>& layout);
  bool on_delete_event(GdkEventAny* event) override;

  // QueryControls
  Text GetText(QueryControl control) override;
  void SetText(QueryControl control, const Text& text) override;
  void AppendText(QueryControl control, const Text& text) override;
  void ProcessPendingEvents() override;
  void SetClipboardText(const Text& text) override;
  LocalDateTime Now() override;
  void NotifyLoginExpired() override;

  Actions actions_;
  std::shared_ptr<ControlsLifetime> lifetime_ = std::make_shared<ControlsLifetime>();
  // The layout's widgets, owned by the window once its content is added.
  Gtk::ScrolledWindow& content_;
  Gtk::Entry& 编辑框1_;
  Gtk::Button& 按钮_获取单个sku数据_;
  Gtk::Label& 透明标签_单个月销_;
  Gtk::Label& 透明标签2_;
  Gtk::ScrolledWindow& 编辑框2框_;
  Gtk::TextView& 编辑框2_;
  Gtk::Button& 按钮2_;
  Gtk::Button& 按钮_清空_;
  Gtk::ScrolledWindow& 编辑框3框_;
  Gtk::TextView& 编辑框3_;
  QueryCommands commands_;
};

}  // namespace jdsales
