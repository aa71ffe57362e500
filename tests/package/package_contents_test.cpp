// The built package as Debian's tools and a user's desktop see it: its files
// and their modes, its control fields, and the verdicts of lintian,
// desktop-file-validate, appstreamcli and man.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "package/package_files.h"

namespace jdsales::test {
namespace {

const std::string kAppId = JDSALES_APP_ID;

// "path" -> "mode" for every entry of the package, from dpkg-deb -c; every
// entry must belong to root.
std::map<std::string, std::string> PackageEntries() {
  const CommandResult listing = RunCommand("dpkg-deb -c " + ShellQuoted(PackageFile()));
  EXPECT_EQ(listing.status, 0) << listing.output;
  std::map<std::string, std::string> entries;
  std::istringstream lines(listing.output);
  std::string mode, owner, size, date, time, path;
  while (lines >> mode >> owner >> size >> date >> time >> path) {
    EXPECT_EQ(owner, "root/root") << path;
    if (path.starts_with("./")) path.erase(0, 2);
    entries[path] = mode;
  }
  return entries;
}

TEST(PackageContents, InstallsEachFileWithItsMode) {
  struct Case {
    std::string path;
    std::string mode;
  };
  std::vector<Case> cases = {
      {"usr/bin/jdsales", "-rwxr-xr-x"},
      {"usr/share/applications/" + kAppId + ".desktop", "-rw-r--r--"},
      {"usr/share/metainfo/" + kAppId + ".metainfo.xml", "-rw-r--r--"},
      {"usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg", "-rw-r--r--"},
      {"usr/share/man/man1/jdsales.1.gz", "-rw-r--r--"},
      {"usr/share/doc/jdsales/changelog.Debian.gz", "-rw-r--r--"},
      {"usr/share/doc/jdsales/copyright", "-rw-r--r--"},
      {"usr/share/icons/hicolor/", "drwxr-xr-x"},
  };
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string square = std::to_string(size) + "x" + std::to_string(size);
    cases.push_back({"usr/share/icons/hicolor/" + square + "/apps/" + kAppId + ".png", "-rw-r--r--"});
  }
  if (JDSALES_HAS_CLI) {
    cases.push_back({"usr/bin/jdsales-cli", "-rwxr-xr-x"});
    cases.push_back({"usr/share/man/man1/jdsales-cli.1.gz", "-rw-r--r--"});
  }

  const auto entries = PackageEntries();
  for (const Case& c : cases) {
    const auto found = entries.find(c.path);
    ASSERT_NE(found, entries.end()) << c.path << " is not in the package";
    EXPECT_EQ(found->second, c.mode) << c.path;
  }
  for (const auto& [path, mode] : entries) {
    EXPECT_TRUE(path.starts_with("usr/")) << path << " lies outside /usr";
    if (mode.starts_with("d")) {
      EXPECT_EQ(mode, "drwxr-xr-x") << path;
    }
  }
}

// Width and height from a PNG's IHDR chunk (bytes 16 to 23, big-endian).
std::pair<uint32_t, uint32_t> PngSize(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(24, '\0');
  in.read(head.data(), head.size());
  EXPECT_EQ(head.substr(1, 3), "PNG") << file;
  auto word = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(head[at + i]);
    return v;
  };
  return {word(16), word(20)};
}

TEST(PackageContents, EachIconIsDrawnAtTheSizeOfItsFolder) {
  for (uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string square = std::to_string(size) + "x" + std::to_string(size);
    const auto [width, height] =
        PngSize(UnpackedRoot() + "/usr/share/icons/hicolor/" + square + "/apps/" + kAppId + ".png");
    EXPECT_EQ(width, size) << square;
    EXPECT_EQ(height, size) << square;
  }
}

std::string ControlField(const std::string& field) {
  const CommandResult shown = RunCommand("dpkg-deb -f " + ShellQuoted(PackageFile()) + " " + field);
  EXPECT_EQ(shown.status, 0) << shown.output;
  std::string value = shown.output;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

TEST(PackageControl, CarriesTheProjectVersionAndWhatTheProgramNeeds) {
  EXPECT_EQ(ControlField("Package"), "jdsales");
  EXPECT_EQ(ControlField("Version"), JDSALES_DEBIAN_VERSION);
  EXPECT_EQ(ControlField("Section"), "net");
  EXPECT_FALSE(ControlField("Maintainer").empty());
  EXPECT_FALSE(ControlField("Description").empty());

  // Libraries come from dpkg-shlibdeps reading the program; the rest is
  // what the program needs at run time without linking it. Each entry is a
  // pattern: Debian 13 renamed libraries with a 64-bit time_t ABI to "t64".
  const std::string depends = ControlField("Depends");
  for (const char* package : {"fonts-wqy-zenhei", "ca-certificates", "bubblewrap", R"(libgtkmm-3\.0-1(v5|t64))",
                              R"(libwebkit2gtk-4\.1-0)", "libcurl4(t64)?", "libc6"}) {
    EXPECT_TRUE(std::regex_search(depends, std::regex(std::string("(^|, )") + package + "( |,|$)")))
        << package << " missing from Depends: " << depends;
  }
}

TEST(PackageLint, LintianFindsNoErrorAndOnlyExplainedWarnings) {
  // Each of these is explained in the README's Install section.
  const std::set<std::string> explained = {"initial-upload-closes-no-bugs"};
  const CommandResult lint = RunCommand("lintian --tag-display-limit 0 " + ShellQuoted(PackageFile()));
  std::istringstream lines(lint.output);
  std::string line;
  const std::regex tagLine(R"(^([EW]): jdsales[^:]*: ([a-z0-9+.-]+))");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (!std::regex_search(line, m, tagLine)) continue;
    if (m[1] == "E") {
      ADD_FAILURE() << "lintian error: " << line;
    } else if (!explained.contains(m[2])) {
      ADD_FAILURE() << "lintian warning not explained in the README: " << line;
    }
  }
  EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST(PackageLint, DesktopEntryValidatesAndNamesTheWindowClass) {
  const std::string entry = UnpackedRoot() + "/usr/share/applications/" + kAppId + ".desktop";
  const CommandResult validated = RunCommand("desktop-file-validate " + ShellQuoted(entry));
  EXPECT_EQ(validated.status, 0) << validated.output;
  // Hints (two main categories, as the menu wants it) are allowed.
  EXPECT_EQ(validated.output.find("error:"), std::string::npos) << validated.output;
  EXPECT_EQ(validated.output.find("warning:"), std::string::npos) << validated.output;

  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  for (const std::string& line : std::vector<std::string>{"Exec=jdsales", "Icon=" + kAppId, "StartupWMClass=" + kAppId,
                                                          "Categories=Office;Network;"}) {
    EXPECT_NE(text.str().find("\n" + line + "\n"), std::string::npos) << line;
  }
}

TEST(PackageLint, AppStreamDataValidatesAgainstTheInstalledTree) {
  // validate-tree also checks that the launchable desktop entry and the icon
  // are where the metadata says.
  const CommandResult validated = RunCommand("appstreamcli validate-tree --no-net " + ShellQuoted(UnpackedRoot()));
  EXPECT_EQ(validated.status, 0) << validated.output;

  std::ifstream in(UnpackedRoot() + "/usr/share/metainfo/" + kAppId + ".metainfo.xml");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("<release version=\"" JDSALES_VERSION "\""), std::string::npos)
      << "the newest release is not " JDSALES_VERSION;
}

TEST(PackageLint, ManualPagesFormatWithoutWarnings) {
  // The sources, so the page of a program not built yet is checked too.
  for (const char* page : {"jdsales.1", "jdsales-cli.1"}) {
    const std::string file = std::string(JDSALES_SOURCE_DIR) + "/data/" + page;
    const CommandResult formatted =
        RunCommand("LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " +
                   ShellQuoted(file) + " >/dev/null");
    EXPECT_EQ(formatted.status, 0) << page << ": " << formatted.output;
    EXPECT_EQ(formatted.output, "") << page;
  }
}

}  // namespace
}  // namespace jdsales::test
