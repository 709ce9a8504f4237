#pragma once
// Result pages and rule sets for the search tests, in the service's format that the built-in
// rules expect.

#include "search/SearchWenkuThread_Unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &AText, std::ostream *AStream) { *AStream << '"' << AText.toStdString() << '"'; }

namespace SearchFixtures {

// The search rules as the program has them built in (the address aside).
inline TWenkuPerlConfig SearchRules(const QString &ASearchUrl = QString()) {
  TWenkuPerlConfig Config;
  Config.wcTXTTypeTag = QStringLiteral("txt");
  Config.wcDOCTypeTag = QStringLiteral("doc");
  Config.wcPDFTypeTag = QStringLiteral("pdf");
  Config.wcPPTTypeTag = QStringLiteral("ppt");
  Config.wcXLSTypeTag = QStringLiteral("xls");
  Config.wcSearchUrl = ASearchUrl;
  Config.wcListRangePerl = QStringLiteral(R"re(关于"[\S\s]*"的检索结果共\d*条,当前页显示([\S\s]*)$)re");
  Config.wcFileListPerl =
      QStringLiteral(R"re(<span title="(?<FileType>[\S\s]*)"[\S\s]*<a href="[\S\s]*view/(?<FileId>[\S\s]*)\.html")re"
                     R"re([\S\s]*target="_blank">(?<FileTitle>[\S\s]*)</a>[\S\s]*<span class="ml12 gray">)re"
                     R"re((?<UpDateTime>[\S\s]*)</span>[\S\s]*<p class="summary">(?<Synopsis>[\S\s]*)</p>)re"
                     R"re([\S\s]*下载: (?<DownCount>[\S\s]*)次<b>[\S\s]*共(?<PageCount>[\S\s]*)页)re");
  Config.wcSearchPageCount = 1;
  return Config;
}

struct THitHtml {
  QString Id;
  QString Title;
  QString Type = QStringLiteral("pdf");
  QString UpDateTime = QStringLiteral("2011-05-17");
  QString Synopsis = QStringLiteral("一段简介");
  QString DownCount = QStringLiteral("12");
  QString PageCount = QStringLiteral("30");
};

inline QString HitHtml(const THitHtml &AHit) {
  return QStringLiteral(
             "<dl><dt><span title=\"%1\" class=\"ic\"></span>"
             "<a href=\"http://wenku.example/view/%2.html\" class=\"t\" "
             "target=\"_blank\">%3</a></dt>\r\n"
             "<dd><span class=\"ml12 gray\">%4</span>"
             "<p class=\"summary\">%5</p>"
             "<span>下载: %6次<b>|</b>共%7页</span></dd></dl>\r\n")
      .arg(AHit.Type, AHit.Id, AHit.Title, AHit.UpDateTime, AHit.Synopsis, AHit.DownCount, AHit.PageCount);
}

// A result page holding the given hits (none: a result area without hits).
inline QString ResultPage(const QList<THitHtml> &AHits) {
  QString Page = QStringLiteral(
      "<html><head><title>搜索</title></head><body>\r\n"
      "<div class=\"hd\">关于\"小说\"的检索结果共120条,当前页显示"
      "1-10条</div>\r\n");
  for (const THitHtml &Hit : AHits) Page += HitHtml(Hit);
  return Page + QStringLiteral("</body></html>");
}

// Processes events (so that workers' hand-overs run) until APredicate holds or AMs passed.
template <class TPredicate>
bool WaitUntil(TPredicate APredicate, int AMs = 20000) {
  QElapsedTimer Timer;
  Timer.start();
  while (!APredicate()) {
    if (Timer.elapsed() > AMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace SearchFixtures
