#pragma once
// What the shutdown probe and its test agree on: the documents that the probe's fake service
// serves, the bytes a saved document of the finishing group must have, and the titles of the
// tasks (names that try to leave the download folder).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace ShutdownProbe {

// The tasks, by the state they are meant to be in when the window closes:
//   'a' in a page fetch that stalls (before the head, or half-way through the body),
//   'b' in the pause between attempts (four refused attempts before each page),
//   'c' walking an endless chain of quick pages, so often waiting in a progress hand-over,
//   'd' saving: complete once, then restarted; the new walk ends while the user-interface
//       thread is busy, so the worker waits in its completion hand-over with the new text
//       in a temporary file beside the old saved file.
constexpr int StallingCount = 30;
constexpr int PausingCount = 30;
constexpr int WalkingCount = 30;
constexpr int SavingCount = 10;
constexpr int TaskCount = StallingCount + PausingCount + WalkingCount + SavingCount;
constexpr int SearchCount = 5;

// The filler that makes a saved document big enough that a half-written file shows.
constexpr int LineFillBytes = 48 * 1024;

inline QString DocumentId(char AGroup, int AIndex) {
  return QStringLiteral("%1%2").arg(QLatin1Char(AGroup)).arg(AIndex);
}

// One text line of a saving-group document (edition 1 or 2, page 1 or 2), without line end.
inline QByteArray SavingLine(int AIndex, int AEdition, int APage) {
  QByteArray Line = "doc d" + QByteArray::number(AIndex) + " edition " + QByteArray::number(AEdition) + " page " +
                    QByteArray::number(APage) + " ";
  Line += QByteArray(LineFillBytes, char('a' + (AIndex + AEdition + APage) % 26));
  return Line + " end";
}

// The bytes of the saved document of edition AEdition: its two lines, each ending in CR LF.
inline QByteArray SavedDocument(int AIndex, int AEdition) {
  return SavingLine(AIndex, AEdition, 1) + "\r\n" + SavingLine(AIndex, AEdition, 2) + "\r\n";
}

// Titles that try to name something outside the download folder, or names a file system or a
// shell treats specially. Tasks take them in turn.
inline QStringList HostileTitles() {
  return {
      QStringLiteral("../../x"),
      QStringLiteral(".."),
      QStringLiteral("."),
      QStringLiteral("/etc/x"),
      QStringLiteral("a/b"),
      QStringLiteral("\\"),
      QStringLiteral("C:\\x"),
      QStringLiteral("~/x"),
      QStringLiteral("-rf"),
      QStringLiteral(" . . "),
      QString(QChar(0)) + QStringLiteral("nul\x01\x1f"),
      QStringLiteral("\u202Etxt.exe"),
      QStringLiteral("CON"),
      QString(300, QChar(0x6587)),
  };
}

// The steady clock in nanoseconds: the probe prints its moments with it, the test compares.
inline qint64 SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace ShutdownProbe
