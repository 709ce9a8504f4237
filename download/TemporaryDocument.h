#pragma once
// Saving a document safely: its bytes go to a temporary file beside the target first, and
// only a file written whole is renamed over the target.

#include "search/WenkuRecords.h"

#include <QByteArray>
#include <QString>

// The temporary file beside the target that the document is written to first. Removed when
// this object goes unless it was renamed over the target. It stays open and locked until then,
// so that another copy of the program starting meanwhile does not take it for a leftover.
// (A plain descriptor: the worker writes it, the user-interface thread renames it.)
class TTemporaryDocument {
public:
  TTemporaryDocument() = default;
  TTemporaryDocument(const TTemporaryDocument &) = delete;
  TTemporaryDocument &operator=(const TTemporaryDocument &) = delete;
  ~TTemporaryDocument() { Remove(); }

  // Writes ABytes to a new file in the folder of ATarget and syncs it; false on any failure
  // (nothing is left behind then).
  bool Write(const QString &ATarget, const QByteArray &ABytes);

  // Renames the file over ATarget (replacing an older file in one step), then syncs the
  // folder so that the rename outlasts a power loss. AIdentity: the saved file's.
  bool RenameOver(const QString &ATarget, TFileIdentity &AIdentity);

  // Removes the file, if it is still there and not renamed.
  void Remove();

private:
  void Close();

  int FHandle = -1;
  QString FPath;
};
