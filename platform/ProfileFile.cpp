#include "platform/ProfileFile.h"

#include "platform/AnsiCodePage.h"
#include "platform/DurableFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype MaxValueLength = 2047;

enum class TEncoding { Ansi, Utf16LE, Utf16BE };

// One line of the file as it stands on disk, and what it means.
struct TLine {
  enum TKind { Other, Section, Key };
  QByteArray Raw;  // the line's bytes, without its line end
  QByteArray End;  // its line end as written ("" for a last line without one)
  QString Text;    // the decoded line
  TKind Kind = Other;
  QString Name;  // section or key name, trimmed
  bool HasValue = false;
  QString Value;  // trimmed, quotes not yet removed
};

struct TDocument {
  TEncoding Encoding = TEncoding::Ansi;
  QByteArray Bom;
  std::vector<TLine> Lines;
};

// The blanks that the profile rules trim; Ctrl-Z (an old end-of-file mark) counts as one.
bool IsBlank(QChar AChar) {
  const char16_t C = AChar.unicode();
  return C == u' ' || C == u'\t' || C == u'\n' || C == u'\v' || C == u'\f' || C == u'\r' || C == 0x1A;
}

QString TrimBlanks(const QString &AText) {
  qsizetype Begin = 0, End = AText.size();
  while (Begin < End && IsBlank(AText[Begin])) ++Begin;
  while (End > Begin && IsBlank(AText[End - 1])) --End;
  return AText.mid(Begin, End - Begin);
}

QStringView TrimBlanks(QStringView AText) {
  qsizetype Begin = 0, End = AText.size();
  while (Begin < End && IsBlank(AText[Begin])) ++Begin;
  while (End > Begin && IsBlank(AText[End - 1])) --End;
  return AText.sliced(Begin, End - Begin);
}

// What one line means, as views into its text.
struct TLineView {
  TLine::TKind Kind = TLine::Other;
  QStringView Name;  // section or key name, trimmed
  bool HasValue = false;
  QStringView Value;  // trimmed, quotes not yet removed
};

TLineView ClassifyView(QStringView AText) {
  TLineView View;
  const QStringView Line = TrimBlanks(AText);
  if (Line.isEmpty() || Line.front() == u';') return View;
  if (Line.front() == u'[') {
    const qsizetype Close = Line.lastIndexOf(u']');
    if (Close > 0) {
      View.Kind = TLine::Section;
      View.Name = TrimBlanks(Line.sliced(1, Close - 1));
      return View;
    }
  }
  View.Kind = TLine::Key;
  const qsizetype Equals = Line.indexOf(u'=');
  if (Equals < 0) {
    View.Name = Line;
    return View;
  }
  View.Name = TrimBlanks(Line.first(Equals));
  View.HasValue = true;
  View.Value = TrimBlanks(Line.sliced(Equals + 1));
  return View;
}

void ClassifyLine(TLine &ALine) {
  const TLineView View = ClassifyView(ALine.Text);
  ALine.Kind = View.Kind;
  ALine.Name = View.Name.toString();
  ALine.HasValue = View.HasValue;
  ALine.Value = View.Value.toString();
}

int UnitSize(TEncoding AEncoding) { return AEncoding == TEncoding::Ansi ? 1 : 2; }

char16_t UnitAt(const QByteArray &ABytes, qsizetype AIndex, TEncoding AEncoding) {
  const auto B = [&](qsizetype I) { return static_cast<unsigned char>(ABytes[I]); };
  switch (AEncoding) {
    case TEncoding::Ansi:
      return B(AIndex);
    case TEncoding::Utf16LE:
      return static_cast<char16_t>(B(AIndex) | (B(AIndex + 1) << 8));
    case TEncoding::Utf16BE:
      return static_cast<char16_t>((B(AIndex) << 8) | B(AIndex + 1));
  }
  return 0;
}

QString Decode(const QByteArray &ARaw, TEncoding AEncoding) {
  if (AEncoding == TEncoding::Ansi) return AnsiCodePage::ToUnicode(ARaw);
  QString Text;
  Text.reserve(ARaw.size() / 2);
  for (qsizetype I = 0; I + 1 < ARaw.size(); I += 2) Text.append(QChar(UnitAt(ARaw, I, AEncoding)));
  return Text;
}

QByteArray Encode(const QString &AText, TEncoding AEncoding) {
  if (AEncoding == TEncoding::Ansi) return AnsiCodePage::FromUnicode(AText);
  QByteArray Bytes;
  Bytes.reserve(AText.size() * 2);
  for (QChar C : AText) {
    const char16_t U = C.unicode();
    const char Low = static_cast<char>(U & 0xFF), High = static_cast<char>(U >> 8);
    if (AEncoding == TEncoding::Utf16LE) {
      Bytes.append(Low);
      Bytes.append(High);
    } else {
      Bytes.append(High);
      Bytes.append(Low);
    }
  }
  return Bytes;
}

// Splits the file into lines; CR LF, a lone CR and a lone LF each end a line. In code page
// 936 no trail byte is below 0x40, so CR and LF bytes are always line ends.
TDocument Parse(const QByteArray &AFile) {
  TDocument Doc;
  qsizetype Pos = 0;
  if (AFile.startsWith("\xFF\xFE")) {
    Doc.Encoding = TEncoding::Utf16LE;
    Doc.Bom = AFile.left(2);
    Pos = 2;
  } else if (AFile.startsWith("\xFE\xFF")) {
    Doc.Encoding = TEncoding::Utf16BE;
    Doc.Bom = AFile.left(2);
    Pos = 2;
  }
  const int Unit = UnitSize(Doc.Encoding);
  const qsizetype Size = AFile.size();
  qsizetype LineStart = Pos;
  while (Pos < Size) {
    if (Pos + Unit > Size) {  // an odd byte at the end of a UTF-16 file stays in the last line
      Pos = Size;
      break;
    }
    const char16_t C = UnitAt(AFile, Pos, Doc.Encoding);
    if (C != u'\r' && C != u'\n') {
      Pos += Unit;
      continue;
    }
    qsizetype EndLength = Unit;
    if (C == u'\r' && Pos + 2 * Unit <= Size && UnitAt(AFile, Pos + Unit, Doc.Encoding) == u'\n') EndLength = 2 * Unit;
    TLine Line;
    Line.Raw = AFile.mid(LineStart, Pos - LineStart);
    Line.End = AFile.mid(Pos, EndLength);
    Doc.Lines.push_back(std::move(Line));
    Pos += EndLength;
    LineStart = Pos;
  }
  if (LineStart < Size) {
    TLine Line;
    Line.Raw = AFile.mid(LineStart);
    Doc.Lines.push_back(std::move(Line));
  }
  for (TLine &Line : Doc.Lines) {
    Line.Text = Decode(Line.Raw, Doc.Encoding);
    ClassifyLine(Line);
  }
  return Doc;
}

bool SameName(QStringView AName, QStringView AWanted) { return AName.compare(AWanted, Qt::CaseInsensitive) == 0; }

// Where a section and a key stand in the document.
struct TPlace {
  bool SectionFound = false;
  qsizetype HeaderLine = -1;   // -1: the keys before the first header
  qsizetype LastKeyLine = -1;  // last key line of the section, -1 if it has none
  qsizetype KeyLine = -1;      // first line of the key, -1 if missing
};

// Only the first section of the name is consulted; in it, the first line of the key.
TPlace Find(const TDocument &ADoc, const QString &ASection, const QString &AKey) {
  const QString Section = TrimBlanks(ASection);
  const QString Key = TrimBlanks(AKey);
  TPlace Place;
  bool Inside = Section.isEmpty();  // keys before the first header belong to the unnamed section
  for (qsizetype I = 0; I < qsizetype(ADoc.Lines.size()); ++I) {
    const TLine &Line = ADoc.Lines[I];
    if (Line.Kind == TLine::Section) {
      if (Inside && Place.SectionFound) break;
      Inside = SameName(Line.Name, Section);
      if (Inside) {
        Place.SectionFound = true;
        Place.HeaderLine = I;
      }
      continue;
    }
    if (!Inside || Line.Kind != TLine::Key) continue;
    Place.SectionFound = true;
    Place.LastKeyLine = I;
    if (Place.KeyLine < 0 && SameName(Line.Name, Key)) Place.KeyLine = I;
  }
  return Place;
}

// Reads the file; std::nullopt when it exists but cannot be read.
std::optional<QByteArray> ReadFileBytes(const QString &AFileName, bool &AExists) {
  QFile File(AFileName);
  AExists = File.exists();
  if (!AExists) return QByteArray();
  if (!File.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray Bytes = File.readAll();
  if (File.error() != QFileDevice::NoError) return std::nullopt;
  return Bytes;
}

// A value as the profile functions hand it out: cut at a NUL character, one pair of the
// same enclosing quotes (double or single) removed, at most 2047 UTF-16 units.
QString FinishValue(QString AValue) {
  const qsizetype Nul = AValue.indexOf(QChar(0));
  if (Nul >= 0) AValue.truncate(Nul);
  if (AValue.size() >= 2 && (AValue.front() == u'"' || AValue.front() == u'\'') && AValue.back() == AValue.front())
    AValue = AValue.mid(1, AValue.size() - 2);
  if (AValue.size() > MaxValueLength) AValue.truncate(MaxValueLength);
  return AValue;
}

// Delphi's StrToIntDef after TIniFile's "0x" rule: optional sign, then decimal digits, or
// hexadecimal digits after "$", "0x" or "0X"; a hexadecimal value fills 32 bits as
// written ($FFFFFFFF is -1). Anything else, overflow included, has no value.
std::optional<int> ParseInteger(const QString &AText) {
  qsizetype I = 0;
  const qsizetype N = AText.size();
  bool Negative = false;
  if (I < N && (AText[I] == u'+' || AText[I] == u'-')) Negative = AText[I++] == u'-';
  bool Hex = false;
  if (I < N && AText[I] == u'$') {
    Hex = true;
    ++I;
  } else if (I + 1 < N && AText[I] == u'0' && (AText[I + 1] == u'x' || AText[I + 1] == u'X')) {
    Hex = true;
    I += 2;
  }
  if (I >= N) return std::nullopt;
  std::uint64_t Magnitude = 0;
  const std::uint64_t Limit = Hex ? 0xFFFFFFFFull : (Negative ? 0x80000000ull : 0x7FFFFFFFull);
  for (; I < N; ++I) {
    const char16_t C = AText[I].unicode();
    int Digit;
    if (C >= u'0' && C <= u'9')
      Digit = C - u'0';
    else if (Hex && C >= u'a' && C <= u'f')
      Digit = C - u'a' + 10;
    else if (Hex && C >= u'A' && C <= u'F')
      Digit = C - u'A' + 10;
    else
      return std::nullopt;
    Magnitude = Magnitude * (Hex ? 16 : 10) + Digit;
    if (Magnitude > Limit) return std::nullopt;
  }
  std::uint32_t Bits = static_cast<std::uint32_t>(Magnitude);
  if (Negative) Bits = 0u - Bits;
  return static_cast<int>(static_cast<std::int32_t>(Bits));
}

// The text of a file for reading, decoded whole after its byte-order mark. It has the lines
// that Parse gives, decoded alike: no character of code page 936 or UTF-16 spans a line end,
// a broken sequence before one becomes U+FFFD on its own, and an odd last byte of a UTF-16
// file belongs to no character.
QString DecodeFile(const QByteArray &AFile) {
  TEncoding Encoding = TEncoding::Ansi;
  if (AFile.startsWith("\xFF\xFE"))
    Encoding = TEncoding::Utf16LE;
  else if (AFile.startsWith("\xFE\xFF"))
    Encoding = TEncoding::Utf16BE;
  if (Encoding == TEncoding::Ansi) return AnsiCodePage::ToUnicode(AFile);
  const qsizetype Count = (AFile.size() - 2) / 2;
  QString Text(Count, Qt::Uninitialized);
  char16_t *Units = reinterpret_cast<char16_t *>(Text.data());
  for (qsizetype I = 0; I < Count; ++I) Units[I] = UnitAt(AFile, 2 + 2 * I, Encoding);
  return Text;
}

// Calls AVisit(line) for every line of AText, without its line end; CR LF, a lone CR and a
// lone LF each end a line. Stops when AVisit returns false.
template <typename TVisit>
void ForEachLine(QStringView AText, TVisit AVisit) {
  const qsizetype Size = AText.size();
  qsizetype Start = 0;
  for (qsizetype Pos = 0; Pos < Size; ++Pos) {
    const char16_t C = AText[Pos].unicode();
    if (C != u'\r' && C != u'\n') continue;
    if (!AVisit(AText.sliced(Start, Pos - Start))) return;
    if (C == u'\r' && Pos + 1 < Size && AText[Pos + 1] == u'\n') ++Pos;
    Start = Pos + 1;
  }
  if (Start < Size) AVisit(AText.sliced(Start));
}

// Calls AVisit(line) for the key lines of the first section named ASection (trimmed), in
// order; the empty name stands for the keys before the first header. The same walk as Find's.
// Stops when AVisit returns false.
template <typename TVisit>
void ForEachKeyLine(QStringView AText, QStringView ASection, TVisit AVisit) {
  bool Inside = ASection.isEmpty();
  bool SectionFound = false;
  ForEachLine(AText, [&](QStringView ALineText) {
    const TLineView Line = ClassifyView(ALineText);
    if (Line.Kind == TLine::Section) {
      if (Inside && SectionFound) return false;
      Inside = SameName(Line.Name, ASection);
      SectionFound = SectionFound || Inside;
      return true;
    }
    if (!Inside || Line.Kind != TLine::Key) return true;
    SectionFound = true;
    return AVisit(Line);
  });
}

// The key line whose name stands at ABegin, ALength in AText: after a key's name come only
// blanks, then "=" and the value, or the line end.
TLineView KeyLineAt(QStringView AText, qsizetype ABegin, qsizetype ALength) {
  TLineView Line;
  Line.Kind = TLine::Key;
  Line.Name = AText.sliced(ABegin, ALength);
  qsizetype Pos = ABegin + ALength;
  qsizetype End = Pos;
  while (End < AText.size() && AText[End] != u'\r' && AText[End] != u'\n') ++End;
  while (Pos < End && IsBlank(AText[Pos])) ++Pos;
  if (Pos < End && AText[Pos] == u'=') {
    Line.HasValue = true;
    Line.Value = TrimBlanks(AText.sliced(Pos + 1, End - Pos - 1));
  }
  return Line;
}

// A hash that names equal without regard to letter case share: each UTF-16 unit folded as
// the comparison folds it, except that a surrogate (whose folding depends on its pair) counts
// as one and the same unit; comparing the names settles what the hash leaves open.
size_t NameHash(QStringView AName, size_t ASeed, QVarLengthArray<char16_t, 64> &ABuffer) {
  ABuffer.resize(AName.size());
  for (qsizetype I = 0; I < AName.size(); ++I) {
    const char16_t Unit = AName[I].unicode();
    if (Unit < 0x80)
      ABuffer[I] = Unit >= u'A' && Unit <= u'Z' ? Unit + (u'a' - u'A') : Unit;
    else
      ABuffer[I] = QChar::isSurrogate(Unit) ? char16_t(0xD800) : static_cast<char16_t>(QChar::toCaseFolded(Unit));
  }
  return qHash(QStringView(ABuffer.constData(), ABuffer.size()), ASeed);
}

[[noreturn]] void ThrowWriteError(const QString &AFileName) {
  throw EProfileWriteError(QStringLiteral("Unable to write to %1").arg(AFileName).toStdString());
}

}  // namespace

// The file as read once, in its decoded text, and for each section that was asked for the
// first line of each of its keys: where its name stands, found by the hash of the name. The
// same first section and first key line that Find gives. What it holds beside the text is a
// few words for each distinct key of the sections asked for, so it stays a small multiple of
// the file whatever the shape of its lines.
struct TProfileFile::TSnapshot {
  struct TName {
    qsizetype Begin = 0;
    qsizetype Length = 0;
  };
  struct TKeys {
    QHash<size_t, TName> First;   // name hash -> the first key line of that name
    std::vector<TName> Collided;  // first lines of names whose hash another name took first
  };

  QString Text;
  QHash<QString, TKeys> Sections;  // folded section name -> its keys
  size_t Seed = QHashSeed::globalSeed();
  // The section asked for last, as the caller wrote it: reads come many to a section.
  QString LastSection;
  const TKeys *LastKeys = nullptr;

  QStringView NameOf(TName AName) const { return QStringView(Text).sliced(AName.Begin, AName.Length); }

  const TKeys &KeysOf(const QString &ASection) {
    if (LastKeys && ASection == LastSection) return *LastKeys;
    LastKeys = &IndexOf(ASection);
    LastSection = ASection;
    return *LastKeys;
  }

  const TKeys &IndexOf(const QString &ASection) {
    const QString Section = TrimBlanks(ASection);
    const QString Folded = Section.toCaseFolded();
    auto Found = Sections.find(Folded);
    if (Found != Sections.end()) return *Found;
    TKeys Keys;
    QVarLengthArray<char16_t, 64> Buffer;
    ForEachKeyLine(Text, Section, [&](const TLineView &ALine) {
      const TName Name{ALine.Name.data() - Text.constData(), ALine.Name.size()};
      const size_t Hash = NameHash(ALine.Name, Seed, Buffer);
      const auto First = Keys.First.constFind(Hash);
      if (First == Keys.First.cend()) {
        Keys.First.insert(Hash, Name);
      } else if (!SameName(NameOf(*First), ALine.Name) &&
                 std::none_of(Keys.Collided.begin(), Keys.Collided.end(),
                              [&](TName AOther) { return SameName(NameOf(AOther), ALine.Name); })) {
        Keys.Collided.push_back(Name);
      }
      return true;
    });
    Keys.First.squeeze();
    return *Sections.insert(Folded, std::move(Keys));
  }

  // The first key line of AKey in ASection; std::nullopt when there is none.
  std::optional<TLineView> KeyLine(const QString &ASection, const QString &AKey) {
    const TKeys &Keys = KeysOf(ASection);
    const QString Key = TrimBlanks(AKey);
    QVarLengthArray<char16_t, 64> Buffer;
    const auto First = Keys.First.constFind(NameHash(Key, Seed, Buffer));
    if (First == Keys.First.cend()) return std::nullopt;
    if (SameName(NameOf(*First), Key)) return KeyLineAt(Text, First->Begin, First->Length);
    for (const TName Other : Keys.Collided)
      if (SameName(NameOf(Other), Key)) return KeyLineAt(Text, Other.Begin, Other.Length);
    return std::nullopt;
  }
};

TProfileFile::TProfileFile(const QString &AFileName) : FFileName(AFileName) {}

void TProfileFile::TakeSnapshot() {
  auto Snapshot = std::make_shared<TSnapshot>();
  {
    bool Exists = false;
    const std::optional<QByteArray> Bytes = ReadFileBytes(FFileName, Exists);
    if (Bytes && !Bytes->isEmpty()) Snapshot->Text = DecodeFile(*Bytes);
  }
  Snapshot->Text.squeeze();
  FSnapshot = std::move(Snapshot);
}

QString TProfileFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const {
  if (FSnapshot) {
    if (const std::optional<TLineView> Line = FSnapshot->KeyLine(ASection, AKey); Line && Line->HasValue)
      return FinishValue(Line->Value.toString());
  } else {
    bool Exists = false;
    const std::optional<QByteArray> Bytes = ReadFileBytes(FFileName, Exists);
    const QString Text = Bytes ? DecodeFile(*Bytes) : QString();
    const QString Key = TrimBlanks(AKey);
    std::optional<TLineView> Found;
    ForEachKeyLine(Text, TrimBlanks(ASection), [&](const TLineView &ALine) {
      if (SameName(ALine.Name, Key)) Found = ALine;
      return !Found;
    });
    if (Found && Found->HasValue) return FinishValue(Found->Value.toString());
  }
  // The default loses its trailing blanks, like the value.
  QString Default = ADefault;
  while (!Default.isEmpty() && Default.back() == u' ') Default.chop(1);
  return FinishValue(Default);
}

int TProfileFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const {
  return ParseInteger(ReadString(ASection, AKey, QString())).value_or(ADefault);
}

bool TProfileFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const {
  return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TProfileFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue) {
  bool Exists = false;
  const std::optional<QByteArray> Bytes = ReadFileBytes(FFileName, Exists);
  // A file that exists but cannot be read is never replaced by one made from nothing.
  if (!Bytes) ThrowWriteError(FFileName);

  TDocument Doc = Parse(*Bytes);
  const TEncoding Encoding = Doc.Encoding;
  QByteArray LineEnd = Encode(QStringLiteral("\r\n"), Encoding);
  for (const TLine &Line : Doc.Lines)
    if (!Line.End.isEmpty()) {
      LineEnd = Line.End;
      break;
    }
  const auto NewLine = [&](const QString &AText) {
    TLine Line;
    Line.Raw = Encode(AText, Encoding);
    Line.End = LineEnd;
    return Line;
  };
  const auto InsertAfter = [&](qsizetype AIndex, std::vector<TLine> ALines) {
    if (AIndex >= 0 && Doc.Lines[AIndex].End.isEmpty()) {
      // An odd byte at the end of a UTF-16 file belongs to no character; left in front of the
      // new lines it would shift every following unit by one byte and garble them.
      QByteArray &Raw = Doc.Lines[AIndex].Raw;
      Raw.chop(Raw.size() % UnitSize(Encoding));
      Doc.Lines[AIndex].End = LineEnd;
    }
    Doc.Lines.insert(Doc.Lines.begin() + (AIndex + 1), std::make_move_iterator(ALines.begin()),
                     std::make_move_iterator(ALines.end()));
  };

  const TPlace Place = Find(Doc, ASection, AKey);
  if (Place.KeyLine >= 0) {
    TLine &Line = Doc.Lines[Place.KeyLine];
    if (Line.HasValue) {
      // Everything up to the "=" stays as it is written.
      const QByteArray Equals = Encode(QStringLiteral("="), Encoding);
      qsizetype At = -1;
      for (qsizetype I = 0; I + Equals.size() <= Line.Raw.size(); I += Equals.size())
        if (Line.Raw.mid(I, Equals.size()) == Equals) {
          At = I;
          break;
        }
      Line.Raw = Line.Raw.left(At + Equals.size()) + Encode(AValue, Encoding);
    } else {
      Line.Raw = Encode(Line.Name + u'=' + AValue, Encoding);
    }
  } else if (Place.SectionFound) {
    InsertAfter(Place.LastKeyLine >= 0 ? Place.LastKeyLine : Place.HeaderLine, {NewLine(AKey + u'=' + AValue)});
  } else {
    InsertAfter(qsizetype(Doc.Lines.size()) - 1, {NewLine(u'[' + ASection + u']'), NewLine(AKey + u'=' + AValue)});
  }

  QByteArray Out = Doc.Bom;
  for (const TLine &Line : Doc.Lines) {
    Out += Line.Raw;
    Out += Line.End;
  }

  QSaveFile File(FFileName);
  File.setDirectWriteFallback(true);
  if (!File.open(QIODevice::WriteOnly) || File.write(Out) != Out.size() || !File.commit()) ThrowWriteError(FFileName);
  // The commit synced the file and renamed it into place; the rename is kept by the folder.
  DurableFiles::SyncFolderOf(FFileName);
}

void TProfileFile::WriteInteger(const QString &ASection, const QString &AKey, int AValue) {
  WriteString(ASection, AKey, QString::number(AValue));
}

void TProfileFile::WriteBool(const QString &ASection, const QString &AKey, bool AValue) {
  WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}
