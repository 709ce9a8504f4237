#pragma once
// The place of a walk that has not ended, kept beside its document so that the walk can go on
// from the page where it stopped: after a failure, a pause, a restart of the program, Ctrl-C on
// the command line or a kill. The file is ".pagelift-<document id>.resume" in the document's
// folder (an id of other characters, or a long one, is named by the SHA-1 of its UTF-8 as
// ".pagelift-~<40 hex digits>.resume"); the start-up clean-up of temporary files passes over
// it (DurableFiles::IsTemporaryFileName never matches it).
//
// The file is a line "PAGELIFT-RESUME 1\n" followed by frames, each a 32-bit little-endian
// length, the CRC-32 of the payload and the payload (QDataStream, Qt 6.0): a header frame (the
// document id and the first-page address the walk started from), then one frame for each
// address the walk goes on to, written before that address is fetched: the text collected
// since the last frame, the addresses fetched since, the page numbers, the pages read and the
// address to fetch next. Each frame is appended and synced (fdatasync) before the fetch, so a
// kill at any moment leaves whole frames and at most one cut one, which the next reading drops
// (and cuts off the file): the page in flight is read again, and no page's text is kept twice.
// While a walk holds the file it holds an exclusive lock on it (flock), so that a second copy
// of the program does not walk the same document into the same file.

#include <QSet>
#include <QString>
#include <QStringList>

namespace PartialDocument {

// The kept file of the document AFileId in AFolder (a path).
QString FileNameFor(const QString &AFolder, const QString &AFileId);
// Whether AName (a name, not a path) has the shape of a kept file's name.
bool IsKeptFileName(const QString &AName);
// Removes the kept file APath unless a walk holds it (a plain file only, not through a link).
// True when it went.
bool RemoveUnheld(const QString &APath);
// Removes the kept files directly in AFolder whose paths are not in AKeep and that no walk
// holds (plain files only, not through links). Returns how many went.
int RemoveOrphans(const QString &AFolder, const QSet<QString> &AKeep);

}  // namespace PartialDocument

// Where a walk stands: what it collected, what it fetched, where it goes next.
struct TWalkPlace {
  QString NextUrl;      // the address to fetch next
  qint32 Position = 0;  // the numbers of the last page read (0 0: none)
  qint32 Total = 0;
  qint32 PagesRead = 0;
  QString Text;         // the text collected, pages joined
  QStringList Fetched;  // every address fetched, as the walk remembers them
};

// The open kept file of one walk. Worker thread; the file stays when this object goes.
class TKeptText {
public:
  enum class TOpened {
    New,       // no kept place: a new file, the walk starts at its first page
    Resumed,   // the kept place was read: the walk goes on from it
    Damaged,   // the file was no kept place (or its start was cut): started over
    Mismatch,  // the file kept another walk (another id or first-page address): started over
    Busy,      // another walk holds the file: nothing kept for this one
    Failed,    // the file cannot be made or written: nothing kept
  };

  TKeptText() = default;
  TKeptText(const TKeptText &) = delete;
  TKeptText &operator=(const TKeptText &) = delete;
  ~TKeptText() { Close(); }

  // Opens (or makes) APath for the walk of AFileId from AFirstUrl. With Resumed, APlace is the
  // kept place; otherwise it is the start (AFirstUrl next, nothing collected) and the file is
  // begun anew. ADiscard: whatever the file holds is dropped (New).
  TOpened Open(const QString &APath, const QString &AFileId, const QString &AFirstUrl, TWalkPlace &APlace,
               bool ADiscard = false);
  bool IsOpen() const { return FHandle >= 0; }
  const QString &Path() const { return FPath; }

  // Appends the walk's step to ANextUrl: ATextAdded and AFetchedAdded since the last step, and
  // the numbers. Synced before it returns. A step that cannot be written closes the file: it
  // keeps the last place written, and the walk goes on without keeping.
  bool Append(const QString &ANextUrl, qint32 APosition, qint32 ATotal, qint32 APagesRead, QStringView ATextAdded,
              const QStringList &AFetchedAdded);

  // Removes the file (also one closed after a failed step) and closes it.
  void Remove();
  void Close();

private:
  bool Begin(const QString &AFileId, const QString &AFirstUrl);
  bool WriteFrame(const QByteArray &APayload);

  int FHandle = -1;
  QString FPath;
};
