// The history window's alerts and schedule under the test display, over a
// real history file: the 提醒与定时 dialog switching the timer through a
// stand-in systemctl (unit files under a temporary XDG_CONFIG_HOME), its
// words when no user manager answers, the default threshold and the
// work-chat bot's setting file, the recent alerts marked as read; the
// list's marker on products with unseen alerts, gone once selected; a
// product's own threshold from the list's menu; and the dialog's pages at
// 100% and 150% text size, kept as screenshots, with nothing overlapping.
#include <glib.h>
#include <gtkmm/container.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/alert_percent_dialog.h"
#include "app/history_window.h"
#include "app/watch_settings_dialog.h"
#include "app/watch_words.h"
#include "export/report_tables.h"
#include "history/history_fixture.h"
#include "key_press.h"
#include "main_loop_wait.h"
#include "platform/data_folder.h"
#include "platform/gui/window_system.h"
#include "schedule/timer_switch.h"
#include "schedule/watch_units.h"
#include "support/stand_in_systemctl.h"
#include "support/test_paths.h"
#include "watch/webhook.h"
#include "window_screenshot.h"

namespace jdsales {
namespace {

using history::test::Figure;
using history::test::TempFolder;
using test::RunUntil;
using test::Settle;

// Times here are milliseconds. The figures land at kStart and one hour later (1,765,003,600,000),
// and the expired login at two hours, so it is the newest alert.
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kStart = 1'765'000'000'000;
// The tests compare this path only as text inside the unit files.
constexpr const char* kCli = "/opt/jdsales/bin/jdsales-cli";
// Watched, and its figure jumps from 100 to 300: one rise alert.
constexpr const char* kJumped = "100012243776";
// Watched, with a small move: no alert.
constexpr const char* kSteady = "100006723433";

// Formats with the program's own LocalTimeText, so the expected words follow the time zone of the
// machine running the test.
std::string LocalTime(long long seconds) {
  return LocalTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class WatchSettingsTest : public ::testing::Test {
 protected:
  // The order matters: XDG_CONFIG_HOME is redirected before the unit folder is asked for, and the
  // history is filled before the window opens it, so the window starts with both alerts already
  // stored.
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !InitWindowSystem()) GTEST_SKIP() << "needs a display";
    // Unset and empty both become "" here; TearDown answers either by unsetting the variable.
    savedConfig_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", (folder_.path() + "/config").c_str(), 1);
    // Kept with its trailing slash, since unit names are appended to it directly.
    units_ = schedule::UserUnitFolder();
    path_ = folder_.File(kHistoryFileName);
    {
      // The setters return an error that tests true on failure, hence ASSERT_FALSE. The block
      // closes this store before the window opens the same file.
      history::HistoryStore store(path_);
      ASSERT_FALSE(store.SetWatched(kJumped, true));
      ASSERT_FALSE(store.SetWatched(kSteady, true));
      ASSERT_FALSE(store.SetName(kJumped, "蓝色保温杯"));
      // The first product goes from 100 to 300 (+200%) and passes the 30% default; the second goes
      // from 1000 to 1100 (+10%) and stays under it. "5000" is not watched and has a single
      // figure, so it has nothing to be compared with.
      for (const auto& record :
           {Figure(kJumped, 100, kStart), Figure(kSteady, 1000, kStart), Figure(kJumped, 300, kStart + kHour),
            Figure(kSteady, 1100, kStart + kHour), Figure("5000", 10, kStart)})
        ASSERT_FALSE(store.Record(record));
      history::Alert expired;
      expired.kind = history::AlertKind::kLoginExpired;
      expired.timeMs = kStart + 2 * kHour;
      ASSERT_FALSE(store.AddAlert(expired).error);
    }
    window_ = std::make_unique<HistoryWindow>(path_, HistoryWindow::Actions{});
    // Set before any dialog opens, so the bot's file and the units are looked for in the temporary
    // folders.
    window_->SetWatchPlaces({folder_.File(kWebhookFileName), kCli, units_});
    Settle();
    WaitForTheHistory();
  }
  void TearDown() override {
    // The window goes first, while the redirected variable and the temporary folder still stand.
    window_.reset();
    Settle(50);
    if (savedConfig_.empty()) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    }
  }

  // Runs the main loop until neither the window nor its dialog has work under way; the dialog does
  // not exist before its first opening, hence the null test. A timeout here fails the test but
  // leaves only this helper, so the caller goes on.
  void WaitForTheHistory() {
    ASSERT_TRUE(
        RunUntil([&] { return !window_->busy() && (!window_->watchSettings() || !window_->watchSettings()->busy()); }));
  }
  // Tests keep this reference and click the button again later, so the window must reuse one
  // dialog object and not build a new one per opening.
  WatchSettingsDialog& OpenDialog() {
    window_->watchSettingsButton().clicked();
    EXPECT_NE(window_->watchSettings(), nullptr);
    WaitForTheHistory();
    return *window_->watchSettings();
  }
  // Gives the row's place in the whole model, not in the part the list shows. A missing product is
  // reported as a failure and answered with 0, so the caller carries on with the first row.
  std::size_t PositionOf(const std::string& sku) {
    for (std::size_t position = 0; position < window_->model()->size(); ++position)
      if (window_->model()->At(position).sku == sku) return position;
    ADD_FAILURE() << "no row for " << sku;
    return 0;
  }
  std::string Marker(const std::string& sku) {
    return window_->model()->TextAt(PositionOf(sku), ProductListModel::kAlertMarker);
  }
  // The list holds only the model's current view, so its paths count from top(): position 12 with
  // top 10 is path "2". The subtraction is unsigned, so a row above the view wraps to a huge
  // number and fails the same bound as a row below it. The wait lets the work started by the
  // selection finish before anything is checked.
  void Select(const std::string& sku) {
    ASSERT_LT(PositionOf(sku) - window_->model()->top(), window_->model()->viewCount());
    auto selection = window_->list().get_selection();
    selection->unselect_all();
    selection->select(Gtk::TreePath(std::to_string(PositionOf(sku) - window_->model()->top())));
    WaitForTheHistory();
  }
  // Opens a store of its own on the same file, so the answer is what was written and not what the
  // window holds in memory.
  history::ProductSummary Stored(const std::string& sku) {
    history::HistoryStore store(path_);
    for (const history::ProductSummary& product : store.Products().value)
      if (product.sku == sku) return product;
    ADD_FAILURE() << "no product " << sku;
    return {};
  }
  bool UnitExists(const char* unit) const { return std::filesystem::exists(units_ + unit); }

  TempFolder folder_;
  // Declared after folder_, whose path it needs when constructed.
  test::StandInSystemctl systemctl_{folder_.path() + "/stand-in/"};
  std::string savedConfig_;
  std::string units_;
  std::string path_;
  std::unique_ptr<HistoryWindow> window_;
};

TEST_F(WatchSettingsTest, TheScheduleIsSwitchedThroughTheUserManagerAndReadBack) {
  WatchSettingsDialog& dialog = OpenDialog();
  // No unit files exist yet, so the dialog must open with the schedule off.
  EXPECT_TRUE(dialog.scheduleOff().get_active());
  EXPECT_TRUE(Contains(dialog.scheduleStatus().get_text(), "定时查询已关闭"));
  // Takes away the calls made by opening, so the next look begins with those of the apply button.
  systemctl_.Calls();

  // Setting a time is enough to choose the daily schedule; the radio button is never clicked here.
  dialog.hour().set_value(7);
  dialog.minute().set_value(45);
  EXPECT_TRUE(dialog.scheduleDaily().get_active());
  dialog.applyScheduleButton().clicked();
  WaitForTheHistory();
  std::vector<std::string> calls = systemctl_.Calls();
  // Only the first four calls are pinned, as reading the state back may add more. The size is
  // asserted first because begin() + 4 needs that many.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"show-environment", "daemon-reload", "enable --now jdsales-watch.timer",
                                      "restart jdsales-watch.timer"}));
  // The units run the command-line tool given, as the schedule's own texts.
  const schedule::WatchUnits expected =
      schedule::WatchUnitTexts(kCli, schedule::Schedule{schedule::Repeat::kDaily, 7, 45});
  EXPECT_EQ(test::ReadFile(units_ + schedule::kServiceUnitName), expected.service);
  EXPECT_EQ(test::ReadFile(units_ + schedule::kTimerUnitName), expected.timer);
  const std::string status = dialog.scheduleStatus().get_text();
  EXPECT_TRUE(Contains(status, "已开启定时查询：每天 07:45")) << status;
  EXPECT_TRUE(Contains(status, "下次运行：" + LocalTime(test::StandInSystemctl::kNextRunSeconds))) << status;
  EXPECT_TRUE(
      Contains(status, "上次运行：" + LocalTime(test::StandInSystemctl::kLastRunSeconds) + "，失败（退出码 3）"))
      << status;

  // Opened again, the dialog shows the schedule the timer holds.
  dialog.scheduleOff().set_active(true);
  // Off was chosen but not applied, so opening again must drop it in favour of 07:45 daily.
  window_->watchSettingsButton().clicked();
  WaitForTheHistory();
  EXPECT_TRUE(dialog.scheduleDaily().get_active());
  EXPECT_EQ(dialog.hour().get_value_as_int(), 7);
  EXPECT_EQ(dialog.minute().get_value_as_int(), 45);

  // As with the time above, picking an interval switches the choice to the repeating schedule.
  dialog.everyHours().set_active_id("4");
  EXPECT_TRUE(dialog.scheduleEvery().get_active());
  dialog.applyScheduleButton().clicked();
  WaitForTheHistory();
  // Read from the unit files, not the widgets. The last field is the interval in hours; hour and
  // minute come back as 0 although 07:45 was set earlier.
  EXPECT_EQ(schedule::ReadScheduleState(units_).chosen, (schedule::Schedule{schedule::Repeat::kEveryHours, 0, 0, 4}));
  EXPECT_TRUE(Contains(dialog.scheduleStatus().get_text(), "已开启定时查询：每4小时"));
  systemctl_.Calls();

  dialog.scheduleOff().set_active(true);
  dialog.applyScheduleButton().clicked();
  WaitForTheHistory();
  calls = systemctl_.Calls();
  ASSERT_GE(calls.size(), 3u);
  // The timer is disabled before the reload; with both unit files gone afterwards, nothing is left
  // for the user manager to start.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"show-environment", "disable --now jdsales-watch.timer", "daemon-reload"}));
  EXPECT_FALSE(UnitExists(schedule::kServiceUnitName));
  EXPECT_FALSE(UnitExists(schedule::kTimerUnitName));
  EXPECT_TRUE(Contains(dialog.scheduleStatus().get_text(), "已关闭定时查询"));
}

TEST_F(WatchSettingsTest, WithoutAUserManagerTheDialogPointsToTheManualWay) {
  systemctl_.Mode("nobus");
  WatchSettingsDialog& dialog = OpenDialog();
  // The first pass checks the words shown on opening and then applies; the second checks the words
  // left by that apply and applies once more. The checks after the loop therefore follow two
  // failed attempts.
  for (const char* step : {"opened", "applied"}) {
    SCOPED_TRACE(step);
    const std::string status = dialog.scheduleStatus().get_text();
    EXPECT_TRUE(Contains(status, "没有可用的用户服务管理器")) << status;
    EXPECT_TRUE(Contains(status, "README")) << status;
    EXPECT_TRUE(Contains(status, "“定时查询（手动设置）”")) << status;
    dialog.scheduleDaily().set_active(true);
    dialog.applyScheduleButton().clicked();
    WaitForTheHistory();
  }
  EXPECT_TRUE(Contains(dialog.scheduleStatus().get_text(), "定时查询未开启"));
  // A failed switch must leave no unit files behind, or a later reading would take the schedule
  // for one that was set.
  EXPECT_FALSE(UnitExists(schedule::kTimerUnitName));
  EXPECT_FALSE(UnitExists(schedule::kServiceUnitName));
}

TEST_F(WatchSettingsTest, TheBotIsKeptPrivateAndOnlyOverHttps) {
  WatchSettingsDialog& dialog = OpenDialog();
  const std::string file = folder_.File(kWebhookFileName);
  // Pages count from 0, so this is the second one.
  dialog.pages().set_current_page(1);

  dialog.webhookUrl().set_text("http://qyapi.example.test/cgi-bin/webhook/send?key=abc");
  dialog.saveWebhookButton().clicked();
  EXPECT_TRUE(Contains(dialog.settingStatus().get_text(), "https://")) << dialog.settingStatus().get_text();
  EXPECT_FALSE(std::filesystem::exists(file));
  // What was typed stays, to be put right.
  EXPECT_EQ(dialog.webhookUrl().get_text(), "http://qyapi.example.test/cgi-bin/webhook/send?key=abc");

  const std::string url = "https://open.example.test/open-apis/bot/v2/hook/0123-abcd";
  dialog.webhookUrl().set_text(url);
  dialog.webhookFormat().set_active_id("msg_type");
  test::PressKey(dialog.webhookUrl(), GDK_KEY_Return);  // Enter saves
  // Waits for the file itself. Its mode and contents are checked with no further wait, so it must
  // be complete and private by the time it appears.
  ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(file); }));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits. Only the owner may read the file, because the bot's address
  // works as its key.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const watch::ReadSetting read = watch::ReadWebhookSetting(file);
  EXPECT_EQ(read.status, watch::SettingStatus::kRead);
  EXPECT_EQ(read.setting, (watch::WebhookSetting{url, watch::WebhookFormat::kMsgType}));

  // Opened again, the dialog shows the bot saved.
  dialog.webhookUrl().set_text("");
  // Both fields are spoiled so that the values seen after reopening can only have been loaded from
  // the file. The two format ids differ by just an underscore.
  dialog.webhookFormat().set_active_id("msgtype");
  window_->watchSettingsButton().clicked();
  WaitForTheHistory();
  EXPECT_EQ(dialog.webhookUrl().get_text(), url);
  EXPECT_EQ(dialog.webhookFormat().get_active_id(), "msg_type");
}

TEST_F(WatchSettingsTest, TheDefaultThresholdLandsInTheStore) {
  WatchSettingsDialog& dialog = OpenDialog();
  EXPECT_EQ(dialog.defaultPercent().get_value(), history::kDefaultAlertPercent);
  dialog.pages().set_current_page(1);
  Settle();
  // Typed as text and confirmed with Enter, so the entry has to turn the text into a number before
  // saving it. 45.5 has an exact binary form, which lets the check below compare with plain
  // equality.
  dialog.defaultPercent().set_text("45.5");
  test::PressKey(dialog.defaultPercent(), GDK_KEY_Return);
  WaitForTheHistory();
  history::HistoryStore store(path_);
  EXPECT_EQ(store.DefaultAlertPercent().value, 45.5);
}

TEST_F(WatchSettingsTest, MarkersShowUnseenAlertsUntilTheProductIsSelected) {
  // The expired login belongs to no product, so it puts a marker on no row.
  EXPECT_EQ(Marker(kJumped), "●");
  EXPECT_EQ(Marker(kSteady), "");
  EXPECT_EQ(Marker("5000"), "");
  EXPECT_TRUE(test::SaveWindowScreenshot(*window_, test::ArtifactDir() + "/history-window-alert-marker.png"));

  WatchSettingsDialog& dialog = OpenDialog();
  ASSERT_EQ(dialog.shownAlerts().size(), 2u);
  // Newest first: the expired login, then the jump.
  EXPECT_EQ(dialog.shownAlerts()[0].kind, history::AlertKind::kLoginExpired);
  EXPECT_EQ(dialog.shownAlerts()[1].kind, history::AlertKind::kRise);
  // (300 - 100) / 100 gives +200.0%, while the words name the threshold that was passed, 30%.
  const AlertLine jump = AlertLineOf(dialog.shownAlerts()[1]);
  EXPECT_EQ(jump.product, "蓝色保温杯 (100012243776)");
  EXPECT_EQ(jump.change, "100 → 300");
  EXPECT_EQ(jump.percent, "+200.0%");
  EXPECT_EQ(jump.words, "月销上涨超过30%");
  EXPECT_TRUE(dialog.markSeenButton().get_sensitive());

  // Selecting the product marks its alerts as seen in the store while the dialog is still open.
  Select(kJumped);
  EXPECT_EQ(Marker(kJumped), "");
  EXPECT_EQ(Stored(kJumped).unseenAlerts, 0);
  // The dialog's list learns it too; the login's alert is still unread.
  ASSERT_EQ(dialog.shownAlerts().size(), 2u);
  EXPECT_TRUE(dialog.shownAlerts()[1].seen);
  EXPECT_FALSE(dialog.shownAlerts()[0].seen);

  // Only the login's alert is still unread; once it is marked, the button has nothing to do and
  // goes insensitive.
  dialog.markSeenButton().clicked();
  WaitForTheHistory();
  history::HistoryStore store(path_);
  for (const history::Alert& alert : store.RecentAlerts(10).value) EXPECT_TRUE(alert.seen);
  EXPECT_FALSE(dialog.markSeenButton().get_sensitive());
}

TEST_F(WatchSettingsTest, AProductsOwnThresholdComesFromTheListMenu) {
  // The menu acts on the selected product, so the selection has to come first.
  Select(kSteady);
  std::vector<Gtk::Widget*> items = window_->listMenu().get_children();
  ASSERT_EQ(items.size(), 1u);
  // The cast to a reference throws if the entry is no menu item, which fails the test instead of
  // passing over it.
  dynamic_cast<Gtk::MenuItem&>(*items[0]).activate();
  AlertPercentDialog* asked = window_->alertPercentDialog();
  ASSERT_NE(asked, nullptr);
  EXPECT_TRUE(asked->get_visible());

  // A refused value keeps the dialog open with the text typed.
  asked->entry().set_text("0.5");
  // 0.5 is below the lowest threshold accepted, 1.
  asked->response(Gtk::RESPONSE_OK);
  EXPECT_TRUE(asked->get_visible());
  EXPECT_TRUE(asked->problem().get_visible());
  EXPECT_EQ(asked->entry().get_text(), "0.5");

  asked->entry().set_text("12.5%");
  test::PressKey(asked->entry(), GDK_KEY_Return);
  // The dialog hides first; the wait after it covers the write to the store.
  ASSERT_TRUE(RunUntil([&] { return !asked->get_visible(); }));
  WaitForTheHistory();
  // An empty optional means the product follows the default threshold, so the other product must
  // still have none.
  EXPECT_EQ(Stored(kSteady).alertPercent, 12.5);
  EXPECT_EQ(Stored(kJumped).alertPercent, std::nullopt);

  // Asked again, it shows the product's own; emptied, the default is back.
  window_->AskAlertPercent();
  // The pointer is fetched anew after each asking. The value returns without the percent sign it
  // was typed with.
  asked = window_->alertPercentDialog();
  EXPECT_EQ(asked->entry().get_text(), "12.5");
  asked->entry().set_text("");
  asked->response(Gtk::RESPONSE_OK);
  WaitForTheHistory();
  EXPECT_EQ(Stored(kSteady).alertPercent, std::nullopt);
}

// There are three outcomes: a number, no number and no problem (blank text, meaning the default),
// or no number with a problem. Both bounds, 1 and 10000, are themselves accepted, and so is a
// full-width percent sign after a space. "nan" is listed because common number parsers accept it,
// and "12abc" because they would stop after the 12.
TEST(TypedPercentTest, TakesThresholdsWithinTheirBoundsOnly) {
  struct Case {
    const char* typed;
    std::optional<double> percent;
    bool refused;
  } cases[] = {
      {"", std::nullopt, false},     {"  ", std::nullopt, false},   {"1", 1.0, false},
      {"10000", 10000.0, false},     {"25%", 25.0, false},          {" 7.5 ％", 7.5, false},
      {"0.99", std::nullopt, true},  {"10001", std::nullopt, true}, {"abc", std::nullopt, true},
      {"12abc", std::nullopt, true}, {"nan", std::nullopt, true},   {"-5", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const TypedPercent typed = ReadTypedPercent(c.typed);
    EXPECT_EQ(typed.percent, c.percent);
    EXPECT_EQ(!typed.problem.empty(), c.refused);
  }
}

// The widgets that draw something of their own (not the boxes around them),
// shown on the page.
void CollectShown(Gtk::Widget& widget, std::vector<Gtk::Widget*>& shown) {
  // Widgets on a notebook page that is not current can be visible yet unmapped, so testing for
  // mapping keeps the other pages out.
  if (!widget.get_visible() || !widget.get_mapped()) return;
  auto* container = dynamic_cast<Gtk::Container*>(&widget);
  // Buttons, combo boxes and scrolled windows are containers too, but count as one piece: what is
  // inside them lies within their own area, and scrolled content may be larger than the part
  // shown.
  const bool leaf = !container || dynamic_cast<Gtk::Button*>(&widget) || dynamic_cast<Gtk::ComboBox*>(&widget) ||
                    dynamic_cast<Gtk::ScrolledWindow*>(&widget);
  if (leaf) {
    shown.push_back(&widget);
    return;
  }
  for (Gtk::Widget* child : container->get_children()) CollectShown(*child, shown);
}

TEST_F(WatchSettingsTest, EveryPageStandsClearAtEveryTextSize) {
  WatchSettingsDialog& dialog = OpenDialog();
  Glib::RefPtr<Gtk::Settings> settings = Gtk::Settings::get_default();
  // The text size belongs to the whole process, so it is put back at the end for the tests that
  // follow.
  const int usualDpi = settings->property_gtk_xft_dpi().get_value();
  for (const double scale : {1.0, 1.5}) {
    Gtk::Widget* close = dialog.get_widget_for_response(Gtk::RESPONSE_CLOSE);
    ASSERT_NE(close, nullptr);
    const int before = close->get_allocated_height();
    // GTK takes this setting in 1024ths of a dot per inch: 96 * 1024 = 98304 at 100% and 147456 at
    // 150%.
    settings->property_gtk_xft_dpi() = static_cast<int>(96 * 1024 * scale);
    // Larger text makes the buttons grow; the pages are measured once they have.
    if (scale != 1.0) {
      // The new size takes effect through the main loop. At 100% the height need not change, so
      // there is no growth to wait for.
      EXPECT_TRUE(RunUntil([&] { return close->get_allocated_height() > before; }));
    }
    for (int page = 0; page < dialog.pages().get_n_pages(); ++page) {
      SCOPED_TRACE(std::to_string(scale) + " page " + std::to_string(page));
      dialog.pages().set_current_page(page);
      Settle();
      std::vector<Gtk::Widget*> shown;
      CollectShown(*dialog.get_child(), shown);
      // Guards against an empty pass: with nothing collected, the checks below would all hold.
      ASSERT_GT(shown.size(), 3u);
      // Measured again for each page and size, since the dialog may have grown.
      const int width = dialog.get_allocated_width();
      const int height = dialog.get_allocated_height();
      std::vector<Gdk::Rectangle> places;
      for (Gtk::Widget* widget : shown) {
        int left = 0, top = 0;
        // Allocations are relative to differing parents, so each corner is moved into the dialog's
        // coordinates before comparing.
        ASSERT_TRUE(widget->translate_coordinates(dialog, 0, 0, left, top));
        const Gdk::Rectangle place(left, top, widget->get_allocated_width(), widget->get_allocated_height());
        // Each wholly inside the dialog, and its text given the room it asks.
        EXPECT_GE(left, 0);
        EXPECT_GE(top, 0);
        EXPECT_LE(left + place.get_width(), width);
        EXPECT_LE(top + place.get_height(), height);
        int least = 0, natural = 0;
        // Asks for the least height at the width really given, because a wrapped label needs more
        // lines when it is narrower.
        widget->get_preferred_height_for_width(place.get_width(), least, natural);
        EXPECT_GE(place.get_height(), least);
        // Each place is compared with those before it, so every pair is checked once. Widgets that
        // only touch, one ending at 30 and the next starting there, do not intersect.
        for (const Gdk::Rectangle& other : places) EXPECT_FALSE(place.intersects(other));
        places.push_back(place);
      }
      const std::string name =
          "watch-settings-page" + std::to_string(page) + "-" + std::to_string(static_cast<int>(scale * 100)) + ".png";
      EXPECT_TRUE(test::SaveWindowScreenshot(dialog, test::ArtifactDir() + "/" + name));
    }
  }
  settings->property_gtk_xft_dpi() = usualDpi;
}

}  // namespace
}  // namespace jdsales
