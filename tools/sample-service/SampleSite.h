#pragma once
// The sample service's pages: it plays the document service's web host (search result pages
// in code page 936, a view page per document), its mobile host (each document as a chain of
// text pages in UTF-8) and the rules server ("/WenkuPerlConfig.txt"), all on one address;
// with TLS on, the text pages are read over https from a second port instead.
//
//   GET /search?word=<keyword>&lm=<type>&od=<order>&pn=<page x 10>   result page, 10 hits
//   GET /search?word=bench-hits-<n>&...                              n generated hits (benchmarks)
//   GET /view/<id>.html                                              a document's view page
//   GET /view/<id>?...&pn=<n>                                        text page n (from 1)
//   GET /view/bench-<pages>?...&pn=<n>                               generated long document
//   GET /view/cut-<k>-<id>?...&pn=<n>                                document <id> cut off: its pages after k not found
//   GET /WenkuPerlConfig.txt                                         rules file for this host
//   GET /                                                            a short page of links

#include "tests/support/FakeService.h"
#include "tools/sample-service/SampleCatalogue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

class TSampleSite {
public:
  // AHostPort: "host:port" by which the program reaches the service ("127.0.0.1:8765"); it
  // goes into the links of the search pages and into the rules file. ATlsHostPort, when not
  // empty, is where the text pages are read over https ("127.0.0.1:8766"): the first text page's
  // address and the links of text pages lead there, while search pages, view pages and the
  // rules file stay on AHostPort over http.
  explicit TSampleSite(const QString &AHostPort, const QString &ATlsHostPort = QString());

  // The answer to one request, with what the log line says about it.
  struct TAnswer {
    TFakeResponse Response;
    QString Note;           // e.g. the decoded keyword and the number of hits; may be empty
    bool TextPage = false;  // a page of a document's mobile text
  };
  TAnswer Answer(const TFakeRequest &ARequest) const;

  // The pieces, for tests.

  // Type filter codes of "lm": 0 all, 1 DOC, 2 PDF, 3 PPT, 4 XLS, 5 TXT. Sort codes of "od":
  // 0 relevance (title hits first), 1 newest first, 2 most downloaded first.
  // Every blank-separated word of the keyword must occur in the title or the synopsis
  // (letter case ignored); an empty keyword finds every document. For benchmarks, the keyword
  // "bench-hits-<n>" (n from 1 to MaxBenchHits) finds the generated documents "bench-1" to
  // "bench-<n>" in that order, so that a search can run over many full result pages.
  static constexpr int MaxBenchHits = 1000;
  static QList<const TSampleDocument *> Search(const QString &AKeyWord, int ABookType, int AOrderBy);

  // A query value as the program sends it: "%XX" escapes undone, then code page 936.
  static QString DecodeQueryValue(const QByteArray &AValue);

  QByteArray SearchPage(const QString &AKeyWord, int ABookType, int AOrderBy, int APageIndex) const;  // code page 936
  QByteArray ViewPage(const TSampleDocument &ADocument) const;                                        // code page 936
  // Text page APage (from 1) of APageCount, its text block AText. AUid goes back into the links.
  QByteArray TextPage(const TSampleDocument &ADocument, int APage, int APageCount, const QString &AText,
                      const QByteArray &AUid) const;  // UTF-8
  QByteArray RulesFile() const;                       // code page 936
  QByteArray IndexPage() const;                       // code page 936

  // The address of a document's first text page, as the rules file's FileTextUrl makes it.
  QString FirstTextPageUrl(const QString &AId) const;

private:
  QString FHostPort;
  QString FTlsHostPort;
};

// The sample service on 127.0.0.1: a TFakeService answering with a TSampleSite. Each request
// gives one line to ALog (called on the service's connection threads, one call at a time).
class TSampleService {
public:
  using TLog = std::function<void(const QByteArray &ALine)>;
  // Plain HTTP only. APort 0: an ephemeral port. Throws std::runtime_error when the port
  // cannot be bound.
  explicit TSampleService(quint16 APort = 0, TLog ALog = {});
  // Also TLS on 127.0.0.1:ATlsPort (0: an ephemeral port) presenting AIdentity, and the text
  // pages of documents are read there (see TSampleSite). Both ports answer every page. Throws
  // std::runtime_error when a port cannot be bound or the identity is unusable.
  TSampleService(quint16 APort, const TTlsIdentity &AIdentity, quint16 ATlsPort = 0, TLog ALog = {});
  ~TSampleService();

  quint16 Port() const { return FService.Port(); }
  QString Url(const QString &APathAndQuery = QStringLiteral("/")) const { return FService.Url(APathAndQuery); }
  // The TLS port, 0 without TLS; "https://127.0.0.1:<TLS port>" followed by APathAndQuery.
  quint16 TlsPort() const { return FService.TlsPort(); }
  QString TlsUrl(const QString &APathAndQuery = QStringLiteral("/")) const { return FService.TlsUrl(APathAndQuery); }
  // TLS handshakes completed so far (one per connection to the TLS port).
  int TlsHandshakeCount() const { return FService.TlsHandshakeCount(); }
  const TSampleSite &Site() const { return FSite; }
  int RequestCount() const { return FService.RequestCount(); }
  // Connections open now, and the most open at once since the start or the last reset.
  int OpenConnectionCount() const { return FService.OpenConnectionCount(); }
  int PeakOpenConnections() const { return FService.PeakOpenConnections(); }
  void ResetPeakOpenConnections() { FService.ResetPeakOpenConnections(); }
  // Each text page of a document is answered after this wait, so that a person (or the tour)
  // can watch a download's progress. 0 by default.
  void SetTextPageDelay(int AMs) { FTextPageDelayMs = AMs; }
  void Stop() { FService.Stop(); }

private:
  TSampleService(quint16 APort, const TTlsIdentity *AIdentity, quint16 ATlsPort, TLog ALog);

  TFakeService FService;
  TSampleSite FSite;
  TLog FLog;
  std::atomic<int> FTextPageDelayMs{0};
};
