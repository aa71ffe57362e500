// One run of the program: the login window at start, the query window after
// a login, and the rule for when the run ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

#include "app/app_environment.h"
#include "app/desktop_proxy.h"
#include "app/history_file_recorder.h"
#include "app/history_window.h"
#include "app/login_window.h"
#include "app/query_window.h"
#include "query/multi_estimator.h"

namespace jdsales {

class Program {
 public:
  // Opens the login window at once. `quit` ends the message loop.
  Program(AppEnvironment env, std::function<void()> quit);
  ~Program();

  LoginWindow& loginWindow() { return *loginWindow_; }
  QueryWindow* queryWindow() { return queryWindow_.get(); }
  const AppEnvironment& environment() const { return env_; }

  // Opens the query window, or brings it back (restored, in front) when it is
  // already open: there is never a second one.
  void OpenQueryWindow();
  // The saved login has expired: the login window comes back so the user can
  // log in again; the next capture brings the query window back.
  void ShowLoginWindowAgain();
  // Opens the history window, or brings it back with the list read again.
  void OpenHistoryWindow();
  HistoryWindow* historyWindow() { return historyWindow_.get(); }

 private:
  void OnLoginWindowCloseRequested();
  void OnQueryWindowClosed();
  HistoryWindow::WatchRun QueryWatched(const std::vector<std::string>& skus, bool replaceInput);
  std::string HistoryFile() const;

  AppEnvironment env_;
  std::function<void()> quit_;
  // The estimates leave the way the login browser does.
  DesktopProxy wayOut_;
  // The query window's estimates: requests on the engine's network thread,
  // results handed back to the main loop, the login cookies read as each
  // request starts.
  MultiEstimator asyncEstimator_;
  // Every finished query goes into the history file; it outlives the
  // windows so their last queries are saved before the program ends.
  HistoryFileRecorder historyRecorder_;
  std::unique_ptr<LoginWindow> loginWindow_;
  std::unique_ptr<QueryWindow> queryWindow_;
  std::unique_ptr<HistoryWindow> historyWindow_;
};

// Keeps the session out of reach of other users and off the disk: files and
// folders are made private (umask 077) and the process leaves no core dump.
// Call first, before anything is written. Returns the umask the process had
// before (the user's, for the files that are the user's documents).
mode_t GuardProcessSecrets();

// Runs the program until its last window is closed; returns the exit status.
// `started` (tests) is called once the login window is open.
int RunProgram(AppEnvironment env, std::function<void(Program&)> started = {});

}  // namespace jdsales
