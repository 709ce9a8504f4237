// sample-service: the document service, its mobile pages and the rules server, played on
// 127.0.0.1 with a sample catalogue of our own writing, for the demo build and benchmarks.
//
//   sample-service [--port N] [--tls-port N] [--tls-dir DIR] [--no-tls] [--page-delay MS] [--quiet]
//
// Listens on 127.0.0.1:N (default 8765, the port of the demo build) and, for the documents'
// text pages (and every other page, the rules file among them), over TLS on 127.0.0.1:8766
// with a certificate issued by the test authority kept in DIR (made there when missing; by
// default the build's own, which the demo build trusts). Writes one line per request to
// standard output, and stops cleanly on SIGINT or SIGTERM. On SIGUSR1 it writes how many
// connections are open and the most that were open at once since the last such line (or the
// start), for the benchmarks that count them.

#include "tests/support/TestCertificates.h"
#include "tools/sample-service/SampleSite.h"

#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <pthread.h>
#include <string>

namespace {

constexpr quint16 DefaultPort = 8765;
constexpr quint16 DefaultTlsPort = 8766;

void PrintUsage(std::FILE *AStream) {
  std::fprintf(AStream,
               "Usage: sample-service [--port N] [--tls-port N] [--tls-dir DIR] [--no-tls]\n"
               "                      [--page-delay MS] [--quiet]\n"
               "Plays the document service, its mobile text pages and the rules server on\n"
               "127.0.0.1 with a sample catalogue. Default port %u (the demo build's hosts);\n"
               "the documents' text pages are read over TLS (https) on port %u, which also serves\n"
               "every other page, the rules file /WenkuPerlConfig.txt among them.\n"
               "  --port N   listen on 127.0.0.1:N (0: any free port, printed at start)\n"
               "  --tls-port N  listen for TLS on 127.0.0.1:N (0: any free port, printed at start)\n"
               "  --tls-dir DIR  the test authority that issues the TLS certificate: DIR/ca.pem and\n"
               "                 DIR/ca-key.pem, made there when missing; clients trust DIR/ca.pem\n"
               "                 (default %s, the build's own;\n"
               "                 the demo build trusts its ca.pem)\n"
               "  --no-tls   plain HTTP only: the text pages too are on --port\n"
               "  --page-delay MS  answer each text page of a document after MS milliseconds,\n"
               "                   to watch downloads progress (default 0)\n"
               "  --quiet    no line per request\n"
               "Stops on SIGINT (Ctrl-C) or SIGTERM. SIGUSR1 prints the connections open and the\n"
               "most open at once since the last SIGUSR1.\n",
               static_cast<unsigned>(DefaultPort), static_cast<unsigned>(DefaultTlsPort), PAGELIFT_SAMPLE_TLS_DIR);
}

// A port number from 0 to 65535; -1 when AText is not one.
long ParsePort(const char *AText) {
  char *End = nullptr;
  const long Port = std::strtol(AText, &End, 10);
  return *AText == '\0' || *End != '\0' || Port < 0 || Port > 65535 ? -1 : Port;
}

void WriteLine(const QByteArray &ALine) {
  std::fwrite(ALine.constData(), 1, static_cast<std::size_t>(ALine.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[]) {
  long Port = DefaultPort;
  long TlsPort = DefaultTlsPort;
  QString TlsDir = QString::fromLocal8Bit(PAGELIFT_SAMPLE_TLS_DIR);
  bool Tls = true;
  bool Quiet = false;
  long PageDelay = 0;
  for (int I = 1; I < argc; ++I) {
    const std::string Argument = argv[I];
    if (Argument == "--help" || Argument == "-h") {
      PrintUsage(stdout);
      return 0;
    }
    if (Argument == "--quiet") {
      Quiet = true;
    } else if (Argument == "--no-tls") {
      Tls = false;
    } else if ((Argument == "--port" || Argument == "--tls-port") && I + 1 < argc) {
      const long Value = ParsePort(argv[++I]);
      if (Value < 0) {
        std::fprintf(stderr, "sample-service: not a port: %s\n", argv[I]);
        return 2;
      }
      (Argument == "--port" ? Port : TlsPort) = Value;
    } else if (Argument == "--tls-dir" && I + 1 < argc) {
      TlsDir = QString::fromLocal8Bit(argv[++I]);
      if (TlsDir.isEmpty()) {
        std::fprintf(stderr, "sample-service: --tls-dir wants a folder\n");
        return 2;
      }
    } else if (Argument == "--page-delay" && I + 1 < argc) {
      char *End = nullptr;
      PageDelay = std::strtol(argv[++I], &End, 10);
      if (*argv[I] == '\0' || *End != '\0' || PageDelay < 0 || PageDelay > 60000) {
        std::fprintf(stderr, "sample-service: not a delay in milliseconds (0 to 60000): %s\n", argv[I]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "sample-service: unknown argument: %s\n", argv[I]);
      PrintUsage(stderr);
      return 2;
    }
  }

  // SIGINT and SIGTERM are taken by sigwait below; every thread inherits the blocked mask.
  // A shell starts background jobs with SIGINT ignored, and an ignored signal never reaches
  // sigwait: both get their default disposition back first.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t Signals;
  sigemptyset(&Signals);
  sigaddset(&Signals, SIGINT);
  sigaddset(&Signals, SIGTERM);
  sigaddset(&Signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &Signals, nullptr);

  try {
    const TSampleService::TLog Log = Quiet ? TSampleService::TLog() : WriteLine;
    std::unique_ptr<TSampleService> Made;
    if (Tls) {
      const TTestAuthority Authority = TTestAuthority::LoadOrCreate(TlsDir);
      Made = std::make_unique<TSampleService>(static_cast<quint16>(Port), Authority.Issue(),
                                              static_cast<quint16>(TlsPort), Log);
    } else {
      Made = std::make_unique<TSampleService>(static_cast<quint16>(Port), Log);
    }
    TSampleService &Service = *Made;
    Service.SetTextPageDelay(static_cast<int>(PageDelay));
    WriteLine("sample-service: listening on " + Service.Url().toUtf8() + " (" +
              QByteArray::number(SampleCatalogue().size()) + " documents); stop with Ctrl-C");
    if (Tls)
      WriteLine("sample-service: text pages (and the rules file, " + Service.TlsUrl("/WenkuPerlConfig.txt").toUtf8() +
                ") over TLS on " + Service.TlsUrl().toUtf8() + " (clients trust " +
                QDir(TlsDir).absoluteFilePath(QStringLiteral("ca.pem")).toUtf8() + ')');
    int Signal = 0;
    for (;;) {
      sigwait(&Signals, &Signal);
      if (Signal != SIGUSR1) break;
      WriteLine("sample-service: connections: " + QByteArray::number(Service.OpenConnectionCount()) +
                " open, at most " + QByteArray::number(Service.PeakOpenConnections()) + " at once");
      Service.ResetPeakOpenConnections();
    }
    Service.Stop();
    WriteLine(QByteArray("sample-service: stopped (") + (Signal == SIGINT ? "SIGINT" : "SIGTERM") + ") after " +
              QByteArray::number(Service.RequestCount()) + " requests");
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "sample-service: %s\n", Error.what());
    return 1;
  }
  return 0;
}
