#include "cli/CliOutput.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

TCliOutput::TWrite StreamWriter(std::FILE *AStream) {
  return [AStream](const QByteArray &ABytes) {
    std::fwrite(ABytes.constData(), 1, static_cast<std::size_t>(ABytes.size()), AStream);
    std::fflush(AStream);
  };
}

}  // namespace

TCliOutput TCliOutput::Standard() {
  TCliOutput Output;
  Output.Out = StreamWriter(stdout);
  Output.Err = StreamWriter(stderr);
  Output.ErrTerminal = ::isatty(STDERR_FILENO) == 1;
  Output.OutTerminal = ::isatty(STDOUT_FILENO) == 1;
  winsize Size{};
  if (Output.ErrTerminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
    Output.Width = Size.ws_col;
  return Output;
}

void TCliOutput::Message(const QString &AText) const { Err("pagelift-cli: " + AText.toUtf8() + '\n'); }
