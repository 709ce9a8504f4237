#include "web/UrlParts.h"

namespace UrlParts {

namespace {

bool IsAsciiLetter(QChar AChar) { return (AChar >= u'a' && AChar <= u'z') || (AChar >= u'A' && AChar <= u'Z'); }

bool IsSchemeChar(QChar AChar) {
  return IsAsciiLetter(AChar) || (AChar >= u'0' && AChar <= u'9') || AChar == u'+' || AChar == u'-' || AChar == u'.';
}

// Takes the last segment, with the slash before it, off the output.
void DropLastSegment(QString &AOutput) {
  // Without a slash everything goes: "/a/b" becomes "/a", while "a" becomes empty.
  const qsizetype Slash = AOutput.lastIndexOf(u'/');
  AOutput.truncate(Slash < 0 ? 0 : Slash);
}

}  // namespace

qsizetype SchemeLength(QStringView AText, TSchemeRule ARule) {
  if (AText.isEmpty() || !IsAsciiLetter(AText.front())) return 0;
  qsizetype I = 1;
  while (I < AText.size() && IsSchemeChar(AText[I])) ++I;
  if (I == AText.size() || AText[I] != u':') return 0;
  if (ARule == TSchemeRule::NotOneLetter && I < 2) return 0;
  return I;
}

void ReadBackslashesAsSlashes(QString &AText, TBackslashes AWhere) {
  qsizetype End = AText.size();
  if (AWhere == TBackslashes::BeforeFragment) {
    const qsizetype Hash = AText.indexOf(u'#');
    if (Hash >= 0) End = Hash;
  }
  for (qsizetype I = 0; I < End; ++I)
    if (AText.at(I) == u'\\') AText[I] = u'/';
}

TUrlParts Split(QStringView AText, TSchemeRule ARule) {
  const qsizetype Length = SchemeLength(AText, ARule);
  if (Length == 0) return SplitWithoutScheme(AText);
  TUrlParts Parts = SplitWithoutScheme(AText.sliced(Length + 1));
  Parts.HasScheme = true;
  Parts.Scheme = AText.first(Length).toString();
  return Parts;
}

TUrlParts SplitWithoutScheme(QStringView AText) {
  TUrlParts Parts;
  QStringView Rest = AText;
  if (const qsizetype Hash = Rest.indexOf(u'#'); Hash >= 0) {
    Parts.HasFragment = true;
    Parts.Fragment = Rest.sliced(Hash + 1).toString();
    Rest.truncate(Hash);
  }
  if (const qsizetype Question = Rest.indexOf(u'?'); Question >= 0) {
    Parts.HasQuery = true;
    Parts.Query = Rest.sliced(Question + 1).toString();
    Rest.truncate(Question);
  }
  if (Rest.startsWith(u"//")) {
    Parts.HasAuthority = true;
    qsizetype End = Rest.indexOf(u'/', 2);
    if (End < 0) End = Rest.size();
    Parts.Authority = Rest.sliced(2, End - 2).toString();
    Rest = Rest.sliced(End);
  }
  Parts.Path = Rest.toString();
  return Parts;
}

// The loop of RFC 3986 5.2.4 over the input by position. The prefixes "../" and "./" (rule A)
// and a lone "." or ".." (rule D) can only stand at the start, since every other step leaves
// an input that begins with '/'.
QString RemoveDotSegments(QStringView APath) {
  QString Output;
  Output.reserve(APath.size());
  QStringView Input = APath;
  while (!Input.isEmpty()) {
    if (Input.startsWith(u"../")) {
      Input = Input.sliced(3);
    } else if (Input.startsWith(u"./") || Input.startsWith(u"/./")) {
      Input = Input.sliced(2);
    } else if (Input == u"/.") {
      Output += u'/';
      break;
    } else if (Input.startsWith(u"/../")) {
      DropLastSegment(Output);
      Input = Input.sliced(3);
    } else if (Input == u"/..") {
      DropLastSegment(Output);
      Output += u'/';
      break;
    } else if (Input == u"." || Input == u"..") {
      break;
    } else {
      qsizetype End = Input.indexOf(u'/', 1);
      if (End < 0) End = Input.size();
      Output += Input.first(End);
      Input = Input.sliced(End);
    }
  }
  return Output;
}

TUrlParts Resolve(const TUrlParts &ABase, const TUrlParts &AReference) {
  TUrlParts Target;
  if (AReference.HasScheme) {
    Target = AReference;
    Target.Path = RemoveDotSegments(AReference.Path);
    return Target;
  }
  Target.HasScheme = ABase.HasScheme;
  Target.Scheme = ABase.Scheme;
  // The base's fragment is never inherited, even when the reference is empty.
  Target.HasFragment = AReference.HasFragment;
  Target.Fragment = AReference.Fragment;
  if (AReference.HasAuthority) {
    Target.HasAuthority = true;
    Target.Authority = AReference.Authority;
    Target.Path = RemoveDotSegments(AReference.Path);
    Target.HasQuery = AReference.HasQuery;
    Target.Query = AReference.Query;
    return Target;
  }
  Target.HasAuthority = ABase.HasAuthority;
  Target.Authority = ABase.Authority;
  // An empty path keeps the base's path untouched. The flag decides the query, not its text: "?"
  // replaces the base's query with an empty one, while "#f" keeps it.
  if (AReference.Path.isEmpty()) {
    Target.Path = ABase.Path;
    Target.HasQuery = AReference.HasQuery || ABase.HasQuery;
    Target.Query = AReference.HasQuery ? AReference.Query : ABase.Query;
    return Target;
  }
  if (AReference.Path.startsWith(u'/')) {
    Target.Path = RemoveDotSegments(AReference.Path);
  } else {
    // The merge: the reference's path in the folder of the base's.
    QString Merged;
    if (ABase.HasAuthority && ABase.Path.isEmpty())
      Merged = u'/' + AReference.Path;
    else
      Merged = ABase.Path.left(ABase.Path.lastIndexOf(u'/') + 1) + AReference.Path;
    Target.Path = RemoveDotSegments(Merged);
  }
  Target.HasQuery = AReference.HasQuery;
  Target.Query = AReference.Query;
  return Target;
}

QString Recompose(const TUrlParts &AParts) {
  QString Out;
  if (AParts.HasScheme) {
    Out += AParts.Scheme;
    Out += u':';
  }
  if (AParts.HasAuthority) {
    Out += u"//";
    Out += AParts.Authority;
  }
  Out += AParts.Path;
  if (AParts.HasQuery) {
    Out += u'?';
    Out += AParts.Query;
  }
  if (AParts.HasFragment) {
    Out += u'#';
    Out += AParts.Fragment;
  }
  return Out;
}

QString PercentEscape(QStringView AText, bool (*AMustEscape)(char16_t)) {
  static const char Hex[] = "0123456789ABCDEF";
  QString Out;
  Out.reserve(AText.size());
  for (const QChar C : AText) {
    const char16_t U = C.unicode();
    // The range test comes first, so AMustEscape sees only ASCII and two hex digits suffice: a
    // space (0x20) becomes "%20".
    if (U < 0x80 && AMustEscape(U)) {
      Out += u'%';
      Out += QLatin1Char(Hex[U >> 4]);
      Out += QLatin1Char(Hex[U & 0xF]);
    } else {
      Out += C;
    }
  }
  return Out;
}

}  // namespace UrlParts
