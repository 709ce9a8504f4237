// The main of the X11 test program. It starts a private Xvfb, runs the tests' windows on it
// through Qt's xcb platform (not offscreen, so that what the X server holds can be read back),
// and ends the server afterwards.
//
// The server picks a free display number itself and reports it (-displayfd), so runs in
// parallel never race for one. It is told to end when this process dies (PR_SET_PDEATHSIG),
// so a test that crashes leaves no server behind.
#include <QApplication>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TXvfb {
  pid_t Pid = -1;
  std::string Display;  // ":N"
};

// Waits up to ATimeoutMs for the display number that the server writes to AFd ("N\n").
std::string ReadDisplayNumber(int AFd, int ATimeoutMs) {
  std::string Number;
  for (int Waited = 0; Waited < ATimeoutMs; Waited += 100) {
    pollfd Poll{AFd, POLLIN, 0};
    const int Ready = poll(&Poll, 1, 100);
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready < 0) return {};
    if (Ready == 0) continue;
    char Buffer[16];
    const ssize_t Got = read(AFd, Buffer, sizeof Buffer);
    if (Got <= 0) return {};  // the server ended before it was ready
    for (ssize_t I = 0; I < Got; ++I) {
      if (Buffer[I] == '\n') return Number;
      Number += Buffer[I];
    }
  }
  return {};
}

TXvfb StartXvfb() {
  int Pipe[2];
  if (pipe(Pipe) != 0) {
    std::perror("pipe");
    return {};
  }
  // Everything the child needs is made before fork: it only calls async-signal-safe functions.
  const std::string Fd = std::to_string(Pipe[1]);
  std::vector<std::string> Args = {"Xvfb", "-displayfd", Fd, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
  std::vector<char *> Argv;
  for (std::string &Arg : Args) Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  const pid_t Parent = getpid();

  const pid_t Pid = fork();
  if (Pid < 0) {
    std::perror("fork");
    return {};
  }
  if (Pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != Parent) _exit(127);  // the test process is gone already
    close(Pipe[0]);
    execvp(Argv[0], Argv.data());
    _exit(127);
  }
  close(Pipe[1]);
  TXvfb Server;
  Server.Pid = Pid;
  // Generous: the server may start slowly on a loaded machine.
  const std::string Number = ReadDisplayNumber(Pipe[0], 60000);
  close(Pipe[0]);
  if (Number.empty()) {
    std::fprintf(stderr, "x11_test: Xvfb did not start (is the package xvfb installed?)\n");
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
    return {};
  }
  Server.Display = ":" + Number;
  return Server;
}

void StopXvfb(const TXvfb &AServer) {
  if (AServer.Pid <= 0) return;
  kill(AServer.Pid, SIGTERM);
  while (waitpid(AServer.Pid, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) needs no server.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  const TXvfb Server = StartXvfb();
  if (Server.Pid < 0) return 1;
  setenv("DISPLAY", Server.Display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");
  int Result = 1;
  {
    QApplication App(argc, argv);
    Result = RUN_ALL_TESTS();
  }
  StopXvfb(Server);
  return Result;
}
