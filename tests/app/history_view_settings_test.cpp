// What the history window keeps between runs, read back from real files
// (missing, damaged, too large, a symbolic link), and where the window opens
// for a work area with and without a remembered size.
#include "app/history_view_settings.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/data_folder.h"

namespace jdsales {
namespace {

// A temporary directory of its own for a test, deleted with everything in it when the object goes
// out of scope.
class Folder {
 public:
  Folder() {
    // mkdtemp replaces the six X's in place, so it needs a writable buffer. The added slash lets
    // File() join names by plain concatenation.
    std::string pattern = (std::filesystem::temp_directory_path() / "jdsales-view-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
  }
  ~Folder() {
    // Taking an error_code keeps a failed removal from throwing a filesystem_error out of the
    // destructor. An empty path_ means no directory was made, so nothing is removed.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + name; }
  // Replaces any earlier content. The temporary stream closes at the end of the statement, so the
  // bytes can be read back on the next line.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
  }

 private:
  std::string path_;
};

TEST(HistoryViewSettings, EachGoodLineCountsAndAnythingElseIsPassedOver) {
  const WindowSize size{1000, 700};
  // A size counts only when width and height are both accepted, while the flag stands on its own:
  // a bad flag leaves the size, half a size leaves the flag. The binary row passes its length, 12,
  // because it starts with a NUL byte, where a plain C string would end.
  struct Case {
    const char* what;
    std::string text;
    HistoryViewSettings settings;
  } cases[] = {
      {"as written", "width=1000\r\nheight=700\r\nfigures_from_zero=1\r\n", {size, true}},
      {"LF, spaces, other order, no last newline", "figures_from_zero = 0\n height = 700 \nwidth=1000", {size, false}},
      {"empty", "", {}},
      {"a later line wins", "width=5\nwidth=1000\nheight=700\n", {size, false}},
      {"unknown keys and comments", "# note\nx=1\n[view]\nwidth=1000\nheight=700\n", {size, false}},
      {"half a size is none", "width=1000\nfigures_from_zero=1\n", {std::nullopt, true}},
      {"not numbers", "width=1000px\nheight=七百\n", {}},
      {"too small and too large", "width=199\nheight=16385\n", {}},
      {"negative and overflowing", "width=-1000\nheight=99999999999999999999\n", {}},
      {"a bad flag", "width=1000\nheight=700\nfigures_from_zero=yes\n", {size, false}},
      {"binary junk", std::string("\0\xff\xfe=\n=\n\n===\n", 12) + "width=1000\nheight=700", {size, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseHistoryViewSettings(c.text), c.settings);
  }
  // The default settings make the round trip too: having no size must survive being written as
  // text.
  for (const HistoryViewSettings& settings : {HistoryViewSettings{}, HistoryViewSettings{size, true}})
    EXPECT_EQ(ParseHistoryViewSettings(FormatHistoryViewSettings(settings)), settings);
}

TEST(HistoryViewSettings, SavedSettingsComeBackAndABadFileGivesTheDefaults) {
  Folder folder;
  const std::string path = folder.File(kHistoryViewFileName);
  // Has to come before the first save, which creates the file at this path.
  EXPECT_EQ(LoadHistoryViewSettings(path), HistoryViewSettings{}) << "missing";
  EXPECT_EQ(LoadHistoryViewSettings(""), HistoryViewSettings{}) << "no data folder";
  EXPECT_FALSE(SaveHistoryViewSettings("", {WindowSize{900, 600}, true}));

  const HistoryViewSettings saved{WindowSize{900, 600}, true};
  ASSERT_TRUE(SaveHistoryViewSettings(path, saved));
  EXPECT_EQ(LoadHistoryViewSettings(path), saved);
  // Masking with perms::all compares just the nine read, write and execute bits: the file must be
  // 0600.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  folder.Write(kHistoryViewFileName, "width=900\nheight=6");  // cut short by a crash of another writer
  EXPECT_EQ(LoadHistoryViewSettings(path), HistoryViewSettings{});
  // The blank lines are harmless to the parser and the last two lines are good, so only the file's
  // size can bring the defaults here.
  folder.Write(kHistoryViewFileName, std::string(5000, '\n') + "width=900\nheight=600\n");
  EXPECT_EQ(LoadHistoryViewSettings(path), HistoryViewSettings{}) << "too large to be ours";

  // The link's target holds valid settings, so following it would give 900x600 and fail the check.
  folder.Write("elsewhere", "width=900\nheight=600\n");
  std::filesystem::remove(path);
  std::filesystem::create_symlink(folder.File("elsewhere"), path);
  EXPECT_EQ(LoadHistoryViewSettings(path), HistoryViewSettings{}) << "a symbolic link is not followed";
  // Removes the link itself, not its target, and frees the name for the directory.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(LoadHistoryViewSettings(path), HistoryViewSettings{}) << "a folder in its place";
  EXPECT_FALSE(SaveHistoryViewSettings(path, saved));
}

TEST(OpeningPlace, AShareOfTheWorkAreaWithinBoundsOrTheRememberedSizeCentredAndFitted) {
  // Shares of the work area's width and height, then the least and the largest size. For 1920x1053
  // at y 27: 0.62 * 1920 gives 1190 and 0.8 * 1053 gives 842, centred at x = (1920 - 1190) / 2 =
  // 365 and y = 27 + 105 = 132. On the 4K monitor 2380x1728 is cut to 1500x1050.
  const OpeningSize rule{0.62, 0.8, {780, 600}, {1500, 1050}};
  struct Case {
    const char* what;
    ScreenRect workArea;
    // A remembered size replaces the shares and is not held to the largest size, only to the work
    // area: 1800x1000 becomes 1366x768. With an empty work area there is nothing to fit or centre
    // in, so the size stays whole at 0,0.
    std::optional<WindowSize> remembered;
    ScreenRect place;
  } cases[] = {
      {"1920x1080 with a top panel", {0, 27, 1920, 1053}, std::nullopt, {365, 132, 1190, 842}},
      {"1366x768", {0, 0, 1366, 768}, std::nullopt, {259, 77, 847, 614}},
      {"a 4K monitor right of another", {1920, 0, 3840, 2160}, std::nullopt, {3090, 555, 1500, 1050}},
      {"smaller than the least size", {0, 0, 640, 480}, std::nullopt, {0, 0, 640, 480}},
      {"remembered", {0, 0, 1920, 1080}, WindowSize{1000, 700}, {460, 190, 1000, 700}},
      {"remembered larger than this screen", {0, 0, 1366, 768}, WindowSize{1800, 1000}, {0, 0, 1366, 768}},
      {"no display", {}, std::nullopt, {0, 0, 780, 600}},
      {"no display, remembered", {}, WindowSize{1000, 700}, {0, 0, 1000, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OpeningPlace(c.workArea, rule, c.remembered), c.place);
  }
}

}  // namespace
}  // namespace jdsales
