#include "app/program.h"

#include <glibmm/main.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/main_loop_post.h"
#include "app/sandbox_dialog.h"
#include "app/saved_cookie.h"
#include "platform/data_folder.h"
#include "platform/files.h"
#include "platform/gui/window_system.h"
#include "query/estimate_request.h"
#include "schedule/timer_switch.h"

namespace jdsales {
namespace {

// The command-line tool installed beside this program; empty when this
// program's own path cannot be read.
std::string CliProgramBeside() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return {};
  return (self.parent_path() / "jdsales-cli").string();
}

}  // namespace

Program::Program(AppEnvironment env, std::function<void()> quit)
    : env_(std::move(env)),
      quit_(std::move(quit)),
      wayOut_(EstimateUrl(env_.settings)),
      asyncEstimator_(
          env_.settings, [] { return SavedCookie; }, PostToMainLoop,
          // The batch decides how many lines are out; the engine allows its largest choice.
          RequestEngineOptions{.maxHostConnections = kMaxHostConnections}, EstimateBounds{},
          [this] { return wayOut_.Current(); }),
      historyRecorder_(HistoryFile(), [this] {
        if (historyWindow_ && historyWindow_->get_visible()) historyWindow_->Reload();
      }) {
  loginWindow_ = std::make_unique<LoginWindow>(
      env_, SavedCookie,
      LoginWindow::Actions{[this] { OpenQueryWindow(); }, [this] { OnLoginWindowCloseRequested(); }});
}

Program::~Program() {
  historyWindow_.reset();
  queryWindow_.reset();
  loginWindow_.reset();
}

void Program::OpenQueryWindow() {
  if (!queryWindow_) {
    queryWindow_ = std::make_unique<QueryWindow>(
        env_, asyncEstimator_,
        QueryWindow::Actions{[this] { OnQueryWindowClosed(); }, [this] { ShowLoginWindowAgain(); },
                             [this] { OpenHistoryWindow(); }});
    queryWindow_->SetRecorder(&historyRecorder_);
  } else {
    queryWindow_->deiconify();
    queryWindow_->present();
    // Back after a new login: a batch the expired login stopped can go on.
    queryWindow_->OfferResume();
  }
  if (env_.queryWindowOpened) env_.queryWindowOpened(*this);
}

void Program::ShowLoginWindowAgain() {
  if (loginWindow_->get_visible()) return;  // already waiting for the login
  loginWindow_->show();
  loginWindow_->present();
  loginWindow_->Retry();  // also leaves a failure page shown before
}

std::string Program::HistoryFile() const { return DataFilePath(env_.dataFolder, kHistoryFileName); }

void Program::OpenHistoryWindow() {
  if (!historyWindow_) {
    // A run killed while saving the window's size leaves a temporary beside it.
    if (!env_.dataFolder.empty()) RemoveStaleTemporaries(env_.dataFolder, {kHistoryViewFileName});
    historyWindow_ = std::make_unique<HistoryWindow>(
        HistoryFile(), HistoryWindow::Actions{[this](const std::vector<std::string>& skus, bool replaceInput) {
          return QueryWatched(skus, replaceInput);
        }},
        DataFilePath(env_.dataFolder, kHistoryViewFileName));
    historyWindow_->SetExportOptions(SaveOptions{.newFileUmask = env_.userUmask});
    historyWindow_->SetProductPageHost(env_.settings.productPageHost);
    historyWindow_->SetWatchPlaces(WatchSettingsDialog::Places{
        DataFilePath(env_.dataFolder, kWebhookFileName), env_.cliProgram.empty() ? CliProgramBeside() : env_.cliProgram,
        schedule::UserUnitFolder()});
  } else {
    historyWindow_->Reload();
    historyWindow_->show();
    historyWindow_->deiconify();
    historyWindow_->present();
  }
}

HistoryWindow::WatchRun Program::QueryWatched(const std::vector<std::string>& skus, bool replaceInput) {
  if (!queryWindow_) return HistoryWindow::WatchRun::kBatchRunning;
  switch (queryWindow_->RunBatchOf(skus, replaceInput)) {
    case QueryWindow::BatchStart::kStarted:
    case QueryWindow::BatchStart::kNothingToRun:
      // The batch's progress and stop are in the query window.
      queryWindow_->present();
      return HistoryWindow::WatchRun::kStarted;
    case QueryWindow::BatchStart::kInputNotQueried:
      return HistoryWindow::WatchRun::kInputNotQueried;
    case QueryWindow::BatchStart::kBatchRunning:
      break;
  }
  return HistoryWindow::WatchRun::kBatchRunning;
}

void Program::OnLoginWindowCloseRequested() {
  // With the query window open the login window only steps aside; alone, it
  // is the program, and closing it ends the run.
  if (queryWindow_ && queryWindow_->get_visible()) {
    loginWindow_->hide();
  } else {
    quit_();
  }
}

void Program::OnQueryWindowClosed() {
  // The login window is hidden by then: a run with no visible window would be
  // an invisible process, so closing the query window ends the program.
  queryWindow_->hide();
  quit_();
}

mode_t GuardProcessSecrets() {
  const mode_t userUmask = ::umask(077);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // Also stops a crash handler from being handed the memory.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  return userUmask;
}

int RunProgram(AppEnvironment env, std::function<void(Program&)> started) {
  if (!InitWindowSystem()) return 1;
  // Before the first web view: the engine's web process would die at its
  // start without a word where its sandbox cannot start.
  if (env.checkSandbox) {
    const SandboxCheck check = env.checkSandbox();
    if (check.problem != SandboxProblem::kNone) {
      std::fprintf(stderr, "jdsales: %s\n", SandboxProblemLine(check).c_str());
      ShowSandboxDialog(check);
      return kSandboxUnavailableStatus;
    }
  }
  static const bool exitActionRegistered = std::atexit(ReleaseSavedCookie) == 0;
  (void)exitActionRegistered;
  SavedCookie.clear();
  auto loop = Glib::MainLoop::create();
  {
    Program program(std::move(env), [loop] { loop->quit(); });
    if (started) started(program);
    loop->run();
  }
  // The run is over: the saved login need not wait for the exit action.
  ReleaseSavedCookie();
  return 0;
}

}  // namespace jdsales
