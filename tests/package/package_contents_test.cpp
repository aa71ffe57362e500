// The built package as Debian's tools and a user's desktop see it: its files
// and their modes, its control fields, and the verdicts of lintian,
// desktop-file-validate, appstreamcli and man.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The installed programs as Debian's hardening check reads them. Built
// without the flags, none of these holds: no __stack_chk_fail or _chk
// import, no endbr64, and lintian's hardening-no-fortify-functions.
std::vector<std::string> InstalledPrograms() {
  std::vector<std::string> programs = {UnpackedRoot() + "/usr/bin/jdsales"};
  if (JDSALES_HAS_CLI) programs.push_back(UnpackedRoot() + "/usr/bin/jdsales-cli");
  return programs;
}

// The start address of every function the unwinding tables (.eh_frame, kept
// in a stripped binary) describe.
std::vector<std::uint64_t> FunctionStarts(const std::string& program) {
  const CommandResult frames = RunCommand("readelf --debug-dump=frames " + ShellQuoted(program));
  EXPECT_EQ(frames.status, 0) << frames.output.substr(0, 2000);
  std::vector<std::uint64_t> starts;
  const std::regex fde(R"( FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.)");
  for (std::sregex_iterator it(frames.output.begin(), frames.output.end(), fde), end; it != end; ++it)
    starts.push_back(std::stoull((*it)[1].str(), nullptr, 16));
  return starts;
}

// How many of `addresses` hold `bytes`, read through the program's loadable
// segments.
std::size_t CountStartingWith(const std::string& program, const std::vector<std::uint64_t>& addresses,
                              const std::string& bytes) {
  std::ifstream in(program, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header{};
  if (image.size() < sizeof header) return 0;
  std::memcpy(&header, image.data(), sizeof header);
  std::size_t count = 0;
  for (std::uint64_t address : addresses) {
    for (int i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr segment{};
      const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
      if (at + sizeof segment > image.size()) break;
      std::memcpy(&segment, image.data() + at, sizeof segment);
      if (segment.p_type != PT_LOAD || address < segment.p_vaddr ||
          address + bytes.size() > segment.p_vaddr + segment.p_filesz)
        continue;
      const std::size_t offset = segment.p_offset + (address - segment.p_vaddr);
      if (offset + bytes.size() <= image.size() && image.compare(offset, bytes.size(), bytes) == 0) ++count;
      break;
    }
  }
  return count;
}

TEST(PackageHardening, ProgramsCarryTheCompilersAndLinkersHardening) {
  for (const std::string& program : InstalledPrograms()) {
    SCOPED_TRACE(program);
    const std::string quoted = ShellQuoted(program);
    // A position-independent executable with full RELRO: relocations made
    // read-only, every symbol bound at start (BIND_NOW).
    EXPECT_NE(RunCommand("readelf -hW " + quoted).output.find("DYN (Position-Independent Executable file)"),
              std::string::npos);
    EXPECT_NE(RunCommand("readelf -lW " + quoted).output.find("GNU_RELRO"), std::string::npos);
    const std::string dynamic = RunCommand("readelf -dW " + quoted).output;
    EXPECT_TRUE(std::regex_search(dynamic, std::regex(R"(\(FLAGS_1\)\s+Flags: NOW PIE)"))) << dynamic;

    // The stack protector's and FORTIFY's checked functions are imported
    // (FORTIFY where the build has it: not in Debug and sanitizer builds).
    const std::string imports = RunCommand("readelf --dyn-syms -W " + quoted).output;
    EXPECT_NE(imports.find(" UND __stack_chk_fail"), std::string::npos);
    EXPECT_EQ(std::regex_search(imports, std::regex(R"( UND __\w+_chk\b)")), JDSALES_FORTIFIED != 0)
        << "FORTIFY functions imported, in a build that is " << (JDSALES_FORTIFIED ? "" : "not ") << "fortified";

    // Control-flow protection: functions start with endbr64. Local
    // functions only ever called directly, and the cold parts split off a
    // function, have unwinding entries of their own without it (a third of
    // them here); built without the flag, none but the C library's start
    // files carry it.
    const std::vector<std::uint64_t> starts = FunctionStarts(program);
    ASSERT_GT(starts.size(), 100u);
    const std::size_t marked = CountStartingWith(program, starts, "\xF3\x0F\x1E\xFA");
    EXPECT_GT(marked * 2, starts.size()) << marked << " of " << starts.size() << " functions start with endbr64";
  }
}

TEST(PackageHardening, LintianFindsNoHardeningMissing) {
  // Informational tags included (-I): hardening-no-fortify-functions is
  // one, asked for where the build is fortified.
  const std::string tags = std::string(JDSALES_FORTIFIED ? "hardening-no-fortify-functions," : "") +
                           "hardening-no-relro,hardening-no-bindnow,hardening-no-pie";
  const CommandResult lint =
      RunCommand("lintian -I --tag-display-limit 0 --tags " + tags + " " + ShellQuoted(PackageFile()));
  EXPECT_EQ(lint.output.find("hardening-"), std::string::npos) << lint.output;
  EXPECT_EQ(lint.status, 0) << lint.output;
}

}  // namespace
}  // namespace jdsales::test
