#pragma once
// Files that survive a power loss, and the program's own temporary files.
//
// A file is made durable in four steps: written to a temporary file in the target's folder,
// that file synced, renamed over the target, and then the folder synced, since the rename
// lives in the folder and is lost with it otherwise. This unit gives the last step and the
// naming and clean-up of the program's temporary files in a download folder.

#include <QString>

#include <functional>

namespace DurableFiles {

// Syncs the folder AFolder to disk (open it, fsync, close). False when the folder cannot be
// opened or synced.
bool SyncFolder(const QString &AFolder);
// Syncs the folder that holds the file AFileName.
bool SyncFolderOf(const QString &AFileName);

// Test seam: called with the absolute path of each folder that SyncFolder has synced, on the
// syncing thread; nullptr removes it.
void SetFolderSyncHookForTests(std::function<void(const QString &AFolder)> AHook);

// The name of a temporary file of the program: ".pagelift-" followed by ANumber as 16
// lower-case hexadecimal digits and ".part".
QString TemporaryFileName(quint64 ANumber);
// Whether AName (a name, not a path) has exactly that shape.
bool IsTemporaryFileName(const QString &AName);

// Whether files can be made in AFolder: one with a temporary file's name is made and removed
// at once (should the program be killed meanwhile, it is a leftover like any other). Asking
// for permissions is no answer: for the superuser a folder without write permission still
// takes files, while a read-only mount or a file system such as /proc refuses them. Returns
// the system's reason when the file cannot be made, else the empty text.
QString FileCreationProblem(const QString &AFolder);

// A program writing a temporary file holds an exclusive lock on it (flock) until the file is
// renamed or removed, so that another copy of the program starting meanwhile leaves it alone.
// Takes that lock on the open file AHandle; false where the file system refuses locks.
bool LockTemporaryFile(int AHandle);

// Removes the temporary files that a run that was killed left in AFolder: plain files (not
// links, not folders) of the program's naming, directly in AFolder, that no running program
// holds. Everything else stays. Returns how many were removed.
int RemoveLeftoverTemporaryFiles(const QString &AFolder);

}  // namespace DurableFiles
