#include "app/query_window.h"

#include <sys/time.h>

#include <ctime>

#include <gtkmm/cssprovider.h>

#include "platform/gui/desktop.h"
#include "platform/gui/widget_text.h"
#include "platform/gui/window_system.h"

namespace jdsales {

namespace {

// The window's fixed texts, in UTF-8 as GTK takes them.
constexpr const char* kTitle = "查询JD全网竞品月销    Tolvaren";
constexpr const char* kSingleButton = "获取单个sku数据";
constexpr const char* kFigureLabel = "月销";
constexpr const char* kStatusLabel = "在下面输入SKU或者PC商品链接";
constexpr const char* kBatchButton = "批量查询";
constexpr const char* kClearButton = "清空";

std::string ExampleLink(const Text& productPageHost, const char* sku) {
  return "https://" + GbkToUtf8(productPageHost) + "/" + sku + ".html";
}

}  // namespace

QueryWindow::QueryWindow(const AppEnvironment& env, Estimator& estimator, Actions actions)
    : actions_(std::move(actions)), commands_(*this, estimator, env.settings.productPageHost, lifetime_) {
  set_title(kTitle);
  set_default_size(666, 460);
  move(50, 50);

  const Text& host = env.settings.productPageHost;
  编辑框1_.set_text(ExampleLink(host, "100006723433"));
  按钮_获取单个sku数据_.set_label(kSingleButton);
  透明标签_单个月销_.set_text(kFigureLabel);
  透明标签2_.set_text(kStatusLabel);
  // A long status (a failure's reason and the time) wraps inside its place.
  透明标签2_.set_line_wrap(true);
  透明标签2_.set_max_width_chars(24);
  透明标签2_.set_xalign(0);
  std::string examples;
  for (const char* sku : {"100006723433", "100006723431", "100012243776", "100012243756"}) {
    if (!examples.empty()) examples += '\n';
    examples += ExampleLink(host, sku);
  }
  编辑框2_.get_buffer()->set_text(examples);
  按钮2_.set_label(kBatchButton);
  按钮_清空_.set_label(kClearButton);
  编辑框2框_.add(编辑框2_);
  编辑框3框_.add(编辑框3_);
  for (Gtk::ScrolledWindow* box : {&编辑框2框_, &编辑框3框_}) box->set_shadow_type(Gtk::SHADOW_IN);
  // The result box is narrow: a long figure wraps rather than scrolling the
  // other figures out of sight sideways.
  编辑框3_.set_wrap_mode(Gtk::WRAP_CHAR);
  编辑框3框_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);

  // The theme's wide button padding would push the labels past the buttons'
  // widths; a narrower padding keeps every button at its place and size.
  auto css = Gtk::CssProvider::create();
  css->load_from_data("button { padding-left: 4px; padding-right: 4px; }");
  for (Gtk::Button* button : {&按钮_获取单个sku数据_, &按钮2_, &按钮_清空_})
    button->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  Place(编辑框1_, 8, 48, 296, 32);
  Place(按钮_获取单个sku数据_, 320, 48, 128, 32);
  Place(透明标签_单个月销_, 480, 46, 64, 40);
  Place(透明标签2_, 304, 8, 344, 40);
  Place(编辑框2框_, 8, 97, 336, 295);
  Place(按钮2_, 387, 182, 80, 32);
  Place(按钮_清空_, 389, 256, 80, 32);
  Place(编辑框3框_, 496, 104, 112, 288);
  add(layout_);

  按钮_获取单个sku数据_.signal_clicked().connect([this] { commands_.RunSingleQuery(); });
  按钮2_.signal_clicked().connect([this] { commands_.RunBatchQuery(); });
  按钮_清空_.signal_clicked().connect([this] { commands_.Clear(); });
  show_all();
}

QueryWindow::~QueryWindow() { lifetime_->MarkClosing(); }

void QueryWindow::Place(Gtk::Widget& widget, int left, int top, int width, int height) {
  widget.set_size_request(width, height);
  layout_.put(widget, left, top);
}

Gtk::Widget& QueryWindow::PlacedWidget(QueryControl control) {
  switch (control) {
    case QueryControl::kSingleInput:
      return 编辑框1_;
    case QueryControl::kSingleFigure:
      return 透明标签_单个月销_;
    case QueryControl::kStatus:
      return 透明标签2_;
    case QueryControl::kBatchInput:
      return 编辑框2框_;
    case QueryControl::kBatchResults:
      return 编辑框3框_;
  }
  return 编辑框1_;
}

bool QueryWindow::on_delete_event(GdkEventAny*) {
  // A batch may be waiting in ProcessPendingEvents below this call: it sees
  // the mark and stops before touching the window again.
  lifetime_->MarkClosing();
  if (actions_.closed) actions_.closed();
  return true;
}

Text QueryWindow::GetText(QueryControl control) {
  switch (control) {
    case QueryControl::kSingleInput:
      return FromWidgetText(编辑框1_.get_text().raw());
    case QueryControl::kSingleFigure:
      return FromWidgetText(透明标签_单个月销_.get_text().raw());
    case QueryControl::kStatus:
      return FromWidgetText(透明标签2_.get_text().raw());
    case QueryControl::kBatchInput:
      return FromWidgetText(编辑框2_.get_buffer()->get_text().raw());
    case QueryControl::kBatchResults:
      return FromWidgetText(编辑框3_.get_buffer()->get_text().raw());
  }
  return {};
}

void QueryWindow::SetText(QueryControl control, const Text& text) {
  const std::string utf8 = ToWidgetText(text);
  switch (control) {
    case QueryControl::kSingleInput:
      编辑框1_.set_text(utf8);
      break;
    case QueryControl::kSingleFigure:
      透明标签_单个月销_.set_text(utf8);
      break;
    case QueryControl::kStatus:
      透明标签2_.set_text(utf8);
      break;
    case QueryControl::kBatchInput:
      编辑框2_.get_buffer()->set_text(utf8);
      break;
    case QueryControl::kBatchResults:
      编辑框3_.get_buffer()->set_text(utf8);
      break;
  }
}

void QueryWindow::AppendText(QueryControl control, const Text& text) {
  Gtk::TextView* view = control == QueryControl::kBatchInput     ? &编辑框2_
                        : control == QueryControl::kBatchResults ? &编辑框3_
                                                                 : nullptr;
  if (!view) {
    SetText(control, GetText(control) + text);
    return;
  }
  auto buffer = view->get_buffer();
  buffer->place_cursor(buffer->end());
  buffer->insert_at_cursor(ToWidgetText(text));
  view->scroll_to(buffer->get_insert());
}

void QueryWindow::ProcessPendingEvents() { jdsales::ProcessPendingEvents(); }

void QueryWindow::SetClipboardText(const Text& text) { jdsales::SetClipboardText(text); }

LocalDateTime QueryWindow::Now() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return LocalDateTime{local.tm_year + 1900,
                       local.tm_mon + 1,
                       local.tm_mday,
                       local.tm_hour,
                       local.tm_min,
                       local.tm_sec,
                       static_cast<int>(now.tv_usec / 1000)};
}

void QueryWindow::NotifyLoginExpired() {
  if (actions_.loginExpired) actions_.loginExpired();
}

}  // namespace jdsales
