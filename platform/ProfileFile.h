#pragma once
// INI ("profile") files with the reading and writing rules of the Windows profile functions:
// section and key names match without regard to letter case; blanks round a value and one
// pair of enclosing quotes are dropped; a missing key gives the caller's default, a present
// empty key the empty text; values are cut to 2047 characters; a file that begins with a
// UTF-16 byte-order mark (FF FE or FE FF) is read as UTF-16, any other in code page 936
// (a UTF-8 byte-order mark is not recognised). Lines whose first non-blank character is
// ";" are comments.

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

// A profile file could not be written; what() names the file.
class EProfileWriteError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TProfileFile {
public:
  explicit TProfileFile(const QString &AFileName);

  const QString &FileName() const { return FFileName; }

  // Each read looks at the file as it is on disk now (a missing file has no keys), unless
  // TakeSnapshot was called.
  QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;
  // Decimal, or hexadecimal after "0x", "0X" or "$"; anything else gives ADefault.
  int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
  // An integer by ReadInteger's rule; non-zero is true.
  bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;

  // Replaces the key's value in place, or adds the key at the end of its section, or the
  // section at the end of the file; every other line stays. A new file is written in code
  // page 936, an existing UTF-16 file stays UTF-16. The file is replaced through a synced
  // temporary file where its folder allows one, and the folder is synced after. Throws EProfileWriteError.
  void WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
  void WriteInteger(const QString &ASection, const QString &AKey, int AValue);  // decimal
  void WriteBool(const QString &ASection, const QString &AKey, bool AValue);    // "1" / "0"

  // Reads the file once, now: from then on the reads of this object answer from that reading,
  // the same as they would from the file, each in a time that does not grow with the file.
  // For reading many keys of one file at one moment; writes still go to the file on disk.
  // It keeps the file's decoded text and a few words for each key of the sections read.
  void TakeSnapshot();

private:
  struct TSnapshot;
  QString FFileName;
  std::shared_ptr<TSnapshot> FSnapshot;
};
