#include "cli/CliSearch.h"

#include "cli/CliInterrupt.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "session/Session.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// wfFileType as the --type names write it.
QString TypeName(qint32 AFileType) {
  static const char *const Names[] = {"txt", "doc", "pdf", "ppt", "xls"};
  return AFileType >= 0 && AFileType < 5 ? QLatin1String(Names[AFileType]) : QStringLiteral("-");
}

// The number inside a display text made with "<APrefix>%s<ASuffix>" ("共12页" -> "12").
QString Inner(const QString &AText, const QString &APrefix, const QString &ASuffix) {
  if (AText.startsWith(APrefix) && AText.endsWith(ASuffix) && AText.size() >= APrefix.size() + ASuffix.size())
    return AText.mid(APrefix.size(), AText.size() - APrefix.size() - ASuffix.size());
  return AText;
}
QString PageCount(const TWenkuFile &AHit) {
  return Inner(AHit.wfPageCount, QStringLiteral("共"), QStringLiteral("页"));
}
QString DownCount(const TWenkuFile &AHit) {
  return Inner(AHit.wfDownCount, QStringLiteral("下载"), QStringLiteral("次"));
}

// A field on one line of its own column: control characters (tabs and line breaks among them)
// become blanks.
QString Field(QString AText) {
  for (QChar &C : AText)
    if (C.unicode() < 0x20 || C.unicode() == 0x7F) C = QLatin1Char(' ');
  return AText;
}

QJsonValue Number(const QString &AText) {
  bool Ok = false;
  const qint64 Value = AText.toLongLong(&Ok, 10);
  return Ok ? QJsonValue(Value) : QJsonValue(AText);
}

}  // namespace

namespace CliSearch {

QString HitLine(const TWenkuFile &AHit) {
  return QStringList{Field(AHit.wfFileTitle), TypeName(AHit.wfFileType), Field(PageCount(AHit)),
                     Field(DownCount(AHit)),  Field(AHit.wfUpDateTime),  Field(AHit.wfFileId)}
      .join(QLatin1Char('\t'));
}

QByteArray HitJson(const TWenkuFile &AHit) {
  QJsonObject Object;
  Object.insert(QStringLiteral("title"), AHit.wfFileTitle);
  Object.insert(QStringLiteral("type"), TypeName(AHit.wfFileType));
  Object.insert(QStringLiteral("pages"), Number(PageCount(AHit)));
  Object.insert(QStringLiteral("downloads"), Number(DownCount(AHit)));
  Object.insert(QStringLiteral("date"), AHit.wfUpDateTime);
  Object.insert(QStringLiteral("id"), AHit.wfFileId);
  Object.insert(QStringLiteral("synopsis"), AHit.wfSynopsis);
  return QJsonDocument(Object).toJson(QJsonDocument::Compact);
}

int Run(const TRequest &ARequest, TSession &ASession, const TCliOutput &AOutput, TCliInterrupt *AInterrupt) {
  TSearchListModel Hits;
  QObject::connect(&Hits, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int AFirst, int ALast) {
    for (int Row = AFirst; Row <= ALast; ++Row)
      AOutput.Out(ARequest.Json ? HitJson(Hits.Hit(Row)) + '\n' : HitLine(Hits.Hit(Row)).toUtf8() + '\n');
  });

  QEventLoop Loop;
  // The search the window's search tab starts; the worker frees itself on this thread when it ends.
  TSearchWenku *Worker =
      ASession.StartSearch(ARequest.KeyWord, ARequest.BookType, ARequest.OrderBy, ARequest.Pages, &Hits);
  QObject::connect(Worker, &QObject::destroyed, &Loop, &QEventLoop::quit);
  StopOnInterrupt(AInterrupt, Loop);
  Loop.exec();

  if (AInterrupt && AInterrupt->Signal() != 0) {
    AOutput.Message(QStringLiteral("interrupted after %1 hits").arg(Hits.HitCount()));
    return 128 + AInterrupt->Signal();
  }
  if (Hits.HitCount() == 0) {
    // As the window's line under the list tells it: a page that failed is no empty catalogue.
    const QString Reason = FailureReasonText(Hits.LastFailure());
    AOutput.Message(Reason.isEmpty() ? QStringLiteral("no hits for \"%1\"").arg(ARequest.KeyWord)
                                     : QStringLiteral("search for \"%1\" failed: %2").arg(ARequest.KeyWord, Reason));
    return 1;
  }
  return 0;
}

}  // namespace CliSearch
