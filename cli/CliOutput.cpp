#include "cli/CliOutput.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Writes straight to the descriptor, all of it. A write that fails is dropped, and a stream
// whose reader has gone (a closed pipe: EPIPE, with SIGPIPE ignored) takes nothing more;
// AOnFailure runs at the first failure. The downloads go on to their end either way. Any
// thread may write (the trace of -v writes from the workers' threads).
TCliOutput::TWrite DescriptorWriter(int AFd, std::function<void(int AError)> AOnFailure) {
  struct TState {
    std::atomic<bool> Closed = false;  // the reader has gone
    std::atomic<bool> Told = false;
  };
  auto State = std::make_shared<TState>();
  return [AFd, AOnFailure = std::move(AOnFailure), State](const QByteArray &ABytes) {
    if (State->Closed) return;
    const char *Data = ABytes.constData();
    qsizetype Left = ABytes.size();
    while (Left > 0) {
      const ssize_t Written = ::write(AFd, Data, static_cast<std::size_t>(Left));
      if (Written < 0 && errno == EINTR) continue;
      if (Written <= 0) {
        const int Error = Written < 0 ? errno : EIO;
        if (Error == EPIPE) State->Closed = true;
        if (!State->Told.exchange(true) && AOnFailure) AOnFailure(Error);
        return;
      }
      Data += Written;
      Left -= Written;
    }
  };
}

}  // namespace

TCliOutput TCliOutput::Standard() {
  TCliOutput Output;
  Output.Err = DescriptorWriter(STDERR_FILENO, {});
  Output.Out = DescriptorWriter(STDOUT_FILENO, [Err = Output.Err](int AError) {
    Err("pagelift-cli: cannot write to standard output (" + QByteArray(std::strerror(AError)) +
        "); the downloads go on\n");
  });
  Output.ErrTerminal = ::isatty(STDERR_FILENO) == 1;
  Output.OutTerminal = ::isatty(STDOUT_FILENO) == 1;
  winsize Size{};
  if (Output.ErrTerminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
    Output.Width = Size.ws_col;
  return Output;
}

void TCliOutput::Message(const QString &AText) const { Err("pagelift-cli: " + AText.toUtf8() + '\n'); }
