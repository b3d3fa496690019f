/*
 * Runs a program as a child process whose standard output and error share one pipe, collects that
 * output and reports how the program ended. Start builds the argument and environment arrays
 * before forking, so the child only rearranges descriptors and execs. ReadSome, WaitForOutput and
 * ReadLine add pipe bytes to output_; ReadLine's lineStart_ marks how far lines have been handed
 * out. Wait reads until the output ends or time runs out, reaps the child, and kills it if it
 * still runs. The destructor kills and reaps a child still running.
 */
#include "support/child_process.h"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// The process's own environment, read by MergedEnvironment before each fork.
extern char** environ;

namespace korvex::testing {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait forever".
std::chrono::milliseconds Remaining(SteadyClock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// The current environment with `env` laid over it, as NAME=value texts.
std::vector<std::string> MergedEnvironment(const Environment& env) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // An entry without '=' makes find return npos, so the whole entry is taken as the name.
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : env) replaced = replaced || n == name;
    if (!replaced) merged.push_back(entry);
  }
  for (const auto& [name, value] : env) merged.push_back(name + "=" + value);
  return merged;
}

// The pointers point into `texts`, which must stay alive and unchanged until execve; the trailing
// null ends the array as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child between fork and exec: only async-signal-safe calls (everything it needs
// was prepared before the fork).
[[noreturn]] void ExecChild(char* const* argv, char* const* envp, int outWrite) {
  sigset_t none;
  sigemptyset(&none);
  // Clears the inherited signal mask and handlers so signals sent by Signal take their default
  // effect on the program.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) signal(s, SIG_DFL);
  const int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) dup2(devNull, STDIN_FILENO);
  // dup2 copies do not keep O_CLOEXEC, so the write end survives exec as stdout and stderr while
  // the original closes.
  dup2(outWrite, STDOUT_FILENO);
  dup2(outWrite, STDERR_FILENO);
  execve(argv[0], argv, envp);
  // Reached only when execve fails, for example for a missing path; execve does no PATH search.
  _exit(127);
}

// Waits at most `timeout` for the program `pid` to end, without polling: its process file
// descriptor becomes readable when it does. Returns at once where the kernel has none.
void WaitForEnd(pid_t pid, std::chrono::milliseconds timeout) {
  // Below zero where the kernel lacks pidfd_open.
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) return;
  pollfd p{pidFd, POLLIN, 0};
  // A signal restarts the wait with the full timeout again.
  while (poll(&p, 1, static_cast<int>(timeout.count())) < 0 && errno == EINTR) {
  }
  close(pidFd);
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    ProcessResult ignored;
    // A blocking reap after SIGKILL leaves no zombie behind.
    Reap(ignored, true);
  }
  if (out_ >= 0) close(out_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Environment& env) {
  if (argv.empty() || pid_ > 0) return false;
  std::vector<std::string> argTexts = argv;
  std::vector<std::string> envTexts = MergedEnvironment(env);
  const std::vector<char*> args = Pointers(argTexts);
  const std::vector<char*> envp = Pointers(envTexts);
  int pipeFds[2];
  // O_CLOEXEC keeps the read end out of the exec'd program, so it cannot hold the pipe open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (pid == 0) ExecChild(args.data(), envp.data(), pipeFds[1]);
  // With the parent's write end closed, read returns end of output once the program and its
  // children close theirs.
  close(pipeFds[1]);
  pid_ = pid;
  out_ = pipeFds[0];
  output_.clear();
  lineStart_ = 0;
  return true;
}

bool ChildProcess::ReadSome(std::chrono::milliseconds timeout) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
  // A timeout or EINTR counts as "not ended yet" and returns true; other poll errors return false.
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[4096];
  const ssize_t n = read(out_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // A zero read is end of output and closes the descriptor.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  close(out_);  // end of output
  out_ = -1;
  return false;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto end = SteadyClock::now() + timeout;
  while (output_.find(text) == std::string::npos) {
    if (Remaining(end).count() == 0 || !ReadSome(Remaining(end))) {
      return output_.find(text) != std::string::npos;
    }
  }
  return true;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto end = SteadyClock::now() + timeout;
  for (;;) {
    const std::size_t eol = output_.find('\n', lineStart_);
    if (eol != std::string::npos) {
      std::string line = output_.substr(lineStart_, eol - lineStart_);
      lineStart_ = eol + 1;
      // A line ending in \r\n comes back without the \r.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // A partial line stays in output_ for a later call.
    if (Remaining(end).count() == 0 || !ReadSome(Remaining(end))) return std::nullopt;
  }
}

bool ChildProcess::Signal(int signal) {
  return pid_ > 0 && kill(pid_, signal) == 0;
}

void ChildProcess::Reap(ProcessResult& result, bool block) {
  int status = 0;
  // With WNOHANG a running child gives 0, so pid_ and `result` stay as they are.
  const pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (done != pid_) return;
  pid_ = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

ProcessResult ChildProcess::Wait(std::chrono::milliseconds timeout) {
  ProcessResult result;
  const auto end = SteadyClock::now() + timeout;
  // Read until the output ends (the program and anything it started closed it) or time is up.
  while (out_ >= 0 && Remaining(end).count() > 0) ReadSome(Remaining(end));
  Reap(result, false);
  if (pid_ > 0) {
    // Without pidfd this returns at once, so a program still running is then treated as timed out.
    WaitForEnd(pid_, Remaining(end));
    Reap(result, false);
  }
  if (pid_ > 0) {
    result.timedOut = true;
    kill(pid_, SIGKILL);
    Reap(result, true);
  }
  // Collects what arrived before the end without waiting.
  while (out_ >= 0 && ReadSome(std::chrono::milliseconds(0))) {
  }
  result.output = output_;
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const Environment& env,
                         std::chrono::milliseconds timeout) {
  ChildProcess child;
  // A failed start gives a default ProcessResult.
  if (!child.Start(argv, env)) return {};
  return child.Wait(timeout);
}

}  // namespace korvex::testing

#endif  // _WIN32
