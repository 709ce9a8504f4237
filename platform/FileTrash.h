#pragma once
// Removing a file the desktop's way: into the desktop's Trash (the freedesktop Trash that
// QFile::moveToTrash fills: the home Trash, $XDG_DATA_HOME/Trash, for a file on the home
// folder's file system; $topdir/.Trash/$uid or $topdir/.Trash-$uid at the top of another file
// system), where the user can take it back; and deleted outright where the file system has no
// Trash the program could use.

#include <QString>

namespace FileTrash {

enum class TOutcome {
  Stayed,   // the file is still where it was (it could be neither moved nor deleted)
  Trashed,  // it lies in a Trash's files/ folder now, with its .trashinfo in info/
  Deleted,  // it is gone for good
};

struct TRemoval {
  TOutcome Outcome = TOutcome::Stayed;
  QString TrashedAs;  // the file's path in the Trash (Trashed only)
};

// The Trash folder a file at APath would go to (one that is a folder, or can be made, with
// files/ and info/ that are folders or can be made), or the empty text when it has none:
// QFile::moveToTrash's choice, asked without making or changing anything. A file on another
// file system than the home folder has a Trash only at the top of its own file system, since
// a move into the home Trash could not be a rename.
QString TrashFolderFor(const QString &APath);
// Whether a file at APath has a Trash (TrashFolderFor gives one).
inline bool HasTrash(const QString &APath) { return !TrashFolderFor(APath).isEmpty(); }

// Moves the file APath into its Trash; where it has none, or the move fails, deletes it.
TRemoval TrashOrDelete(const QString &APath);
// Deletes the file APath (a link itself, never what it names).
TRemoval Delete(const QString &APath);

}  // namespace FileTrash
