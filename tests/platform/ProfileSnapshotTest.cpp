// A profile file read once (TakeSnapshot) answers every read exactly as the file on disk does,
// and keeps answering from that one reading.
#include "platform/ProfileFile.h"

#include "tests/support/TestUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonObject LoadJson(const char *AName) {
  QFile File(QStringLiteral(PAGELIFT_TEST_DATA_DIR "/") + QLatin1String(AName));
  if (!File.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(File.readAll()).object();
}

TEST(ProfileFileSnapshot, AnswersEveryMeasuredReadAsTheFileDoes) {
  const QJsonArray Cases = LoadJson("profile_read.json")["cases"].toArray();
  ASSERT_FALSE(Cases.isEmpty());
  for (const QJsonValue &CaseValue : Cases) {
    const QJsonObject Case = CaseValue.toObject();
    const QJsonObject File = Case["file"].toObject();
    TTempFolder Folder;
    ASSERT_TRUE(Folder.IsValid());
    QString Path = Folder.FilePath(File["name"].toString());
    if (File["exists"].toBool(true))
      Path = Folder.WriteFile(File["name"].toString(), QByteArray::fromBase64(File["base64"].toString().toLatin1()));
    const TProfileFile Direct(Path);
    TProfileFile Snapshot(Path);
    Snapshot.TakeSnapshot();
    for (const QJsonValue &ReadValue : Case["reads"].toArray()) {
      const QJsonObject Read = ReadValue.toObject();
      const QString Section = Read["section"].toString(), Key = Read["key"].toString();
      const QString Default = Read["default"].isNull() ? QString() : Read["default"].toString();
      EXPECT_EQ(Snapshot.ReadString(Section, Key, Default), Direct.ReadString(Section, Key, Default))
          << Case["id"].toString().toStdString() << ": [" << Section.toStdString() << "] " << Key.toStdString();
    }
  }
}

// A UTF-16LE file of AText, with its byte-order mark.
QByteArray Utf16Le(const QString &AText) {
  QByteArray Bytes("\xFF\xFE");
  for (QChar C : AText) {
    Bytes.append(char(C.unicode() & 0xFF));
    Bytes.append(char(C.unicode() >> 8));
  }
  return Bytes;
}

// Layouts where the first section or the first line of a key decides, asked with every
// section and key name in several spellings.
TEST(ProfileFileSnapshot, FirstSectionAndFirstKeyLineAsTheFileReads) {
  const QByteArray Layouts[] = {
      // Names that letter case makes equal only outside ASCII: the Kelvin sign is a "k",
      // and two Deseret letters (each a surrogate pair) are one letter in two cases.
      Utf16Le(QStringLiteral("[PERL]\r\n\u212A=kelvin\r\nk=ascii\r\n\U00010400=deseret\r\n\U00010428=small\r\n")),
      Utf16Le(QStringLiteral("[Perl]\r\n\U00010428 = small first\r\n\U00010400\r\nK=x\r\n")),
      // Blanks between a name and its "=", a name repeated many times after a long first line.
      "[Perl]\r\nk" + QByteArray(5000, ' ') + "=\t long \r\n" + QByteArray("k=2\r\nk\r\n").repeated(300) + "z   \r\n",
      "k=before\r\n[Perl]\r\nk=first\r\nK=second\r\n[Other]\r\nk=other\r\n[perl]\r\nk=again\r\nz=late\r\n",
      "[Perl]\r\n[Other]\r\nk=other\r\n[PERL]\r\nk=late\r\n",
      "[Perl]\r\nk\r\nk=after a line without value\r\n  K  =  \"quoted\"  \r\n",
      "[]\r\nk=unnamed header\r\n[ Perl ]\r\n k = blanks \r\n;k=comment\r\n",
      QByteArrayLiteral("\xFF\xFE[\0P\0e\0r\0l\0]\0\r\0\n\0k\0=\0u\0\r\0\n\0"),
      "[Perl\r\nk=no closing bracket\r\n[Perl]x\r\nk=trailing text\r\n",
      "[\xCE\xC4]\r\n\xD7\xD6=cp936\r\n[Perl]\r\nk=\r\n",
  };
  const char *Sections[] = {"Perl", "perl", " PERL ", "", "Other", "[Perl]", "Perl]x", "\xE6\x96\x87", "Missing"};
  const char *Keys[] = {
      "k", "K", " k ", "z", "\xE5\xAD\x97", ";k", "missing", "\xE2\x84\xAA", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"};
  for (const QByteArray &Layout : Layouts) {
    TTempFolder Folder;
    const QString Path = Folder.WriteFile(QStringLiteral("layout.ini"), Layout);
    const TProfileFile Direct(Path);
    TProfileFile Snapshot(Path);
    Snapshot.TakeSnapshot();
    for (const char *Section : Sections)
      for (const char *Key : Keys)
        EXPECT_EQ(Snapshot.ReadString(QString::fromUtf8(Section), QString::fromUtf8(Key), QStringLiteral("(default)")),
                  Direct.ReadString(QString::fromUtf8(Section), QString::fromUtf8(Key), QStringLiteral("(default)")))
            << Layout.toStdString() << " [" << Section << "] " << Key;
  }
}

TEST(ProfileFileSnapshot, AnswersFromTheOneReadingOnly) {
  TTempFolder Folder;
  const QString Path = Folder.WriteFile(QStringLiteral("Rolay.ini"), "[Perl]\r\nk=old\r\n");
  TProfileFile Snapshot(Path);
  Snapshot.TakeSnapshot();
  Folder.WriteFile(QStringLiteral("Rolay.ini"), "[Perl]\r\nk=new\r\nn=1\r\n");
  EXPECT_EQ(Snapshot.ReadString(QStringLiteral("Perl"), QStringLiteral("k"), QString()), QStringLiteral("old"));
  EXPECT_EQ(Snapshot.ReadString(QStringLiteral("Perl"), QStringLiteral("n"), QStringLiteral("d")), QStringLiteral("d"));
  EXPECT_EQ(TProfileFile(Path).ReadString(QStringLiteral("Perl"), QStringLiteral("k"), QString()),
            QStringLiteral("new"));

  // A file missing when the snapshot is taken reads as one without keys, whatever comes later.
  TProfileFile Missing(Folder.FilePath(QStringLiteral("missing.ini")));
  Missing.TakeSnapshot();
  Folder.WriteFile(QStringLiteral("missing.ini"), "[Perl]\r\nk=late\r\n");
  EXPECT_EQ(Missing.ReadString(QStringLiteral("Perl"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
}

}  // namespace
