/*
 * Runs a Node script as a child process and talks to it through its stdin and stdout, one line out
 * and one line back. The constructor returns once the script has printed its port. Ask and stats
 * share the same two pipes, so calls must not overlap.
 */
#include "support/h2_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "support/test_paths.h"

namespace jdsales::test {

NodeH2Server::NodeH2Server(int delayMs, bool endless)
    : NodeH2Server("tests/support/h2_server.js", {std::to_string(delayMs), endless ? "endless" : "ok"}) {}

NodeH2Server::NodeH2Server(const std::string& script, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // Close-on-exec: a server started later must not hold this one's stdin
  // open, or closing it would no longer end this one.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string scriptPath = SourceDir() + "/" + script;
  const std::string cert = ServerCertFile();
  const std::string key = ServerKeyFile();
  // These pointers lead into the strings above and into args, which must live until execvp has
  // run.
  std::vector<const char*> argv = {"node", scriptPath.c_str(), cert.c_str(), key.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The copies made by dup2 do not carry close-on-exec, so node keeps just these two pipe ends.
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execvp("node", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  // The parent must give up the child's ends: with out[1] still open here, ReadLine would wait
  // forever if node died.
  close(in[0]);
  close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  std::smatch match;
  const std::string line = ReadLine();
  static const std::regex kPort("port (\\d+)");
  if (!std::regex_match(line, match, kPort)) throw std::runtime_error("node h2 server did not start: " + line);
  port_ = std::stoi(match[1]);
}

NodeH2Server::~NodeH2Server() {
  // Closing its stdin ends the server.
  close(toChild_);
  close(fromChild_);
  int status = 0;
  waitpid(pid_, &status, 0);
}

// Stops at a newline or at end of file, so a child that failed to start gives an empty line.
std::string NodeH2Server::ReadLine() {
  std::string line;
  char c = 0;
  while (read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string NodeH2Server::Ask(const std::string& line) {
  const std::string ask = line + "\n";
  if (write(toChild_, ask.data(), ask.size()) != static_cast<ssize_t>(ask.size())) return {};
  return ReadLine();
}

NodeH2Server::Stats NodeH2Server::stats() {
  const std::string line = Ask("stats");
  // Takes the digits after the quoted name, so "requests":12 gives 12. A missing name gives -1,
  // which no count can be.
  auto number = [&](const char* name) {
    const std::regex pattern(std::string("\"") + name + "\":(\\d+)");
    std::smatch match;
    return std::regex_search(line, match, pattern) ? std::stoi(match[1]) : -1;
  };
  return {number("handshakes"), number("sessions"), number("requests"), number("maxInFlight")};
}

}  // namespace jdsales::test
