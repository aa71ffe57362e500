/*
 * Puts the outcome of a sandbox check into words and shows it in an error dialog that blocks its
 * caller. SandboxProblemText and SandboxProblemLine switch over the same problems, one for the
 * seller and one for logs, and both give an empty string for kNone. ShowSandboxDialog runs a
 * nested main loop until the dialog gets a response, which the user gives, or SIGTERM or SIGINT
 * through CloseOnSignal.
 */
#include "app/sandbox_dialog.h"

#include <glib-unix.h>
#include <glibmm/main.h>
#include <gtkmm/messagedialog.h>

#include <csignal>

namespace jdsales {

std::string SandboxProblemText(const SandboxCheck& check) {
  std::string what;
  std::string mend;
  switch (check.problem) {
    case SandboxProblem::kNoBubblewrap:
      what = "登录窗口的浏览器需要在沙盒中运行，但本机没有沙盒程序 bubblewrap（" + check.detail + "）。";
      mend = "请安装它：sudo apt install bubblewrap";
      break;
    case SandboxProblem::kNamespacesRefused:
      // The detail may be empty here, and then the sentence ends with 。 alone instead of showing
      // an empty pair of brackets.
      what = "登录窗口的浏览器需要在沙盒中运行，但系统不允许沙盒程序 bubblewrap 创建它的命名空间" +
             (check.detail.empty() ? std::string("。") : "（" + check.detail + "）。");
      mend =
          "请允许普通用户创建用户命名空间：sudo sysctl -w kernel.unprivileged_userns_clone=1"
          "（并写入 /etc/sysctl.d/ 使其长期有效）；在容器中运行时，请让容器允许创建命名空间。";
      break;
    case SandboxProblem::kNoDbusProxy:
      what = "登录窗口的浏览器需要在沙盒中运行，但本机没有它需要的 xdg-dbus-proxy（" + check.detail + "）。";
      mend = "请安装它：sudo apt install xdg-dbus-proxy";
      break;
    case SandboxProblem::kDisplayWithoutSocket:
      what = "登录窗口的浏览器在沙盒中无法连接到当前的显示（没有套接字文件 " + check.detail +
             "，这个显示只能通过抽象套接字连接，沙盒看不到它）。";
      mend =
          "请在有显示套接字文件的桌面会话中运行 jdsales（例如直接登录到桌面，而不是通过只提供抽象套接字的"
          "远程桌面或容器）。";
      break;
    // Returns before the shared ending below, which would otherwise tell of a missing sandbox when
    // there is no problem to report.
    case SandboxProblem::kNone:
      return {};
  }
  return what + "\n\n" + mend +
         "\n\n为了保护您的登录，jdsales 不会在没有沙盒的情况下运行浏览器。查询仍可用 jdsales-cli（它不需要浏览器，"
         "使用上次在 jdsales 中保存的登录）。";
}

std::string SandboxProblemLine(const SandboxCheck& check) {
  switch (check.problem) {
    case SandboxProblem::kNoBubblewrap:
      return "the browser's sandbox cannot start: bubblewrap is missing (" + check.detail + "); install bubblewrap";
    case SandboxProblem::kNamespacesRefused:
      return "the browser's sandbox cannot start: bubblewrap may not make its namespaces (" + check.detail + ")";
    case SandboxProblem::kNoDbusProxy:
      return "the browser's sandbox cannot start: xdg-dbus-proxy is missing (" + check.detail + ")";
    case SandboxProblem::kDisplayWithoutSocket:
      return "the browser's sandbox cannot reach the display: no socket file " + check.detail;
    case SandboxProblem::kNone:
      break;
  }
  return {};
}

namespace {

// GLib calls this from the main loop, not inside the signal handler itself, so it may use GTK. It
// keeps its source installed: ShowSandboxDialog removes both sources by id afterwards, and a
// source that had already removed itself would make that id invalid.
gboolean CloseOnSignal(gpointer dialog) {
  static_cast<Gtk::MessageDialog*>(dialog)->response(Gtk::RESPONSE_CLOSE);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void ShowSandboxDialog(const SandboxCheck& check, std::function<void(Gtk::MessageDialog&)> shown) {
  Gtk::MessageDialog dialog("jdsales 无法打开登录窗口", false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_CLOSE, true);
  dialog.set_title("jdsales");
  dialog.set_secondary_text(SandboxProblemText(check));
  dialog.set_default_response(Gtk::RESPONSE_CLOSE);
  // Ending the program the usual way closes the dialog, so the program
  // still ends with its own status.
  const guint term = g_unix_signal_add(SIGTERM, CloseOnSignal, &dialog);
  const guint interrupt = g_unix_signal_add(SIGINT, CloseOnSignal, &dialog);
  if (shown) {
    // From the loop that run() turns, so that a response ends it.
    dialog.signal_map().connect(
        [&dialog, &shown] { Glib::signal_idle().connect_once([&dialog, &shown] { shown(dialog); }); });
  }
  dialog.run();
  // Both sources hold the address of the local dialog, so they must go before it is destroyed.
  g_source_remove(term);
  g_source_remove(interrupt);
}

}  // namespace jdsales
