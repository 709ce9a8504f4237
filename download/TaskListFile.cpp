#include "download/TaskListFile.h"

#include "platform/DurableFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

namespace TaskListFile {

namespace {

constexpr int FormatVersion = 1;

// The states by their names in the file, in the order of TTaskState's values.
const char *const StateNames[] = {"running", "complete", "failed", "waiting", "incomplete", "paused"};
constexpr int StateCount = int(std::size(StateNames));

QString StateName(TTaskState AState) {
  const int Index = static_cast<int>(AState);
  return (Index >= 0 && Index < StateCount) ? QString::fromLatin1(StateNames[Index]) : QString();
}

std::optional<TTaskState> StateOfName(const QString &AName) {
  for (int State = 0; State < StateCount; ++State)
    if (AName == QLatin1String(StateNames[State])) return static_cast<TTaskState>(State);
  return std::nullopt;
}

// A JSON number that is a whole number within qint32.
std::optional<qint32> Whole(const QJsonValue &AValue) {
  if (!AValue.isDouble()) return std::nullopt;
  const double Number = AValue.toDouble();
  if (!std::isfinite(Number) || Number != std::floor(Number) || Number < std::numeric_limits<qint32>::min() ||
      Number > std::numeric_limits<qint32>::max())
    return std::nullopt;
  return static_cast<qint32>(Number);
}

// The text members of a task, each read into its place when it is a string.
bool ReadText(const QJsonObject &AObject, const char *AName, QString &AText) {
  const QJsonValue Value = AObject.value(QLatin1String(AName));
  if (!Value.isString()) return false;
  AText = Value.toString();
  return true;
}

// A decimal text of digits only (an optional "-" where ASigned), within its type.
template <typename TNumber>
std::optional<TNumber> DecimalText(const QJsonValue &AValue, bool ASigned) {
  if (!AValue.isString()) return std::nullopt;
  const QString Text = AValue.toString();
  const qsizetype First = ASigned && Text.startsWith(QLatin1Char('-')) ? 1 : 0;
  if (Text.size() == First) return std::nullopt;
  for (qsizetype I = First; I < Text.size(); ++I)
    if (Text.at(I) < u'0' || Text.at(I) > u'9') return std::nullopt;
  bool Ok = false;
  const TNumber Number = ASigned ? TNumber(Text.toLongLong(&Ok)) : TNumber(Text.toULongLong(&Ok));
  if (!Ok) return std::nullopt;
  return Number;
}

// The task's "file" member: absent in files of older versions (no identity, so the program
// never deletes or replaces that file); present, it must be whole. False when it is damaged.
bool ReadIdentity(const QJsonObject &ATask, TFileIdentity &AIdentity) {
  AIdentity = {};
  const QJsonValue Value = ATask.value(QLatin1String("file"));
  if (Value.isUndefined()) return true;
  if (!Value.isObject()) return false;
  const QJsonObject File = Value.toObject();
  const auto Device = DecimalText<quint64>(File.value(QLatin1String("device")), false);
  const auto Inode = DecimalText<quint64>(File.value(QLatin1String("inode")), false);
  const auto Size = DecimalText<qint64>(File.value(QLatin1String("size")), false);
  const auto Modified = DecimalText<qint64>(File.value(QLatin1String("modifiedNs")), true);
  const QJsonValue Reserved = File.value(QLatin1String("reserved"));
  if (!Device || !Inode || !Size || !Modified || !Reserved.isBool()) return false;
  AIdentity = {true, *Device, *Inode, *Size, *Modified, Reserved.toBool()};
  return true;
}

// The file is written straight into its bytes, one task a line: building a QJsonObject of
// every task first took about 1 s and several times the file's size in memory for 100,000
// tasks.

// A JSON string: the text in UTF-8 with the quote, the backslash and the control characters
// escaped.
void AppendString(QByteArray &AOut, const QString &AText) {
  static const char Hex[] = "0123456789abcdef";
  AOut += '"';
  const QByteArray Utf8 = AText.toUtf8();
  const char *const Data = Utf8.constData();
  qsizetype Plain = 0;  // the first byte not yet copied
  for (qsizetype I = 0; I < Utf8.size(); ++I) {
    const unsigned char C = static_cast<unsigned char>(Data[I]);
    if (C >= 0x20 && C != '"' && C != '\\') continue;
    AOut.append(Data + Plain, I - Plain);
    Plain = I + 1;
    switch (C) {
      case '"':
        AOut += "\\\"";
        break;
      case '\\':
        AOut += "\\\\";
        break;
      case '\n':
        AOut += "\\n";
        break;
      case '\r':
        AOut += "\\r";
        break;
      case '\t':
        AOut += "\\t";
        break;
      default:
        AOut += "\\u00";
        AOut += Hex[C >> 4];
        AOut += Hex[C & 0xF];
    }
  }
  AOut.append(Data + Plain, Utf8.size() - Plain);
  AOut += '"';
}

void AppendMember(QByteArray &AOut, const char *AName, const QString &AText) {
  AOut += '"';
  AOut += AName;
  AOut += "\": ";
  AppendString(AOut, AText);
}

void AppendMember(QByteArray &AOut, const char *AName, qint32 ANumber) {
  AOut += '"';
  AOut += AName;
  AOut += "\": ";
  AOut += QByteArray::number(ANumber);
}

// The identity of the task's own file, its "file" member, with the numbers as decimal texts:
// JSON numbers are doubles, exact to 2^53 only, while devices, inodes and nanoseconds run past
// that.
void AppendIdentity(QByteArray &AOut, const TFileIdentity &AIdentity) {
  AOut += ", \"file\": {";
  AppendMember(AOut, "device", QString::number(AIdentity.Device));
  AOut += ", ";
  AppendMember(AOut, "inode", QString::number(AIdentity.Inode));
  AOut += ", ";
  AppendMember(AOut, "size", QString::number(AIdentity.Size));
  AOut += ", ";
  AppendMember(AOut, "modifiedNs", QString::number(AIdentity.ModifiedNs));
  AOut += ", \"reserved\": ";
  AOut += AIdentity.Reserved ? "true" : "false";
  AOut += '}';
}

void AppendTask(QByteArray &AOut, const TTaskList::TEntry &ATask) {
  const TWenkuFile &R = ATask.Record;
  AOut += '{';
  AppendMember(AOut, "key", ATask.Key);
  AOut += ", ";
  AppendMember(AOut, "title", R.wfFileTitle);
  AOut += ", ";
  AppendMember(AOut, "fileName", R.wfFileName);
  if (!R.wfDownloadFolder.isEmpty()) {
    AOut += ", ";
    AppendMember(AOut, "downloadFolder", R.wfDownloadFolder);
  }
  if (!R.wfPartFileName.isEmpty()) {
    AOut += ", ";
    AppendMember(AOut, "partFile", R.wfPartFileName);
  }
  AOut += ", ";
  AppendMember(AOut, "state", StateName(ATask.State));
  AOut += ", ";
  AppendMember(AOut, "position", ATask.Position);
  AOut += ", ";
  AppendMember(AOut, "total", ATask.Total);
  AOut += ", \"record\": {";
  AppendMember(AOut, "fileId", R.wfFileId);
  AOut += ", ";
  AppendMember(AOut, "fileType", R.wfFileType);
  AOut += ", ";
  AppendMember(AOut, "downCount", R.wfDownCount);
  AOut += ", ";
  AppendMember(AOut, "pageCount", R.wfPageCount);
  AOut += ", ";
  AppendMember(AOut, "synopsis", R.wfSynopsis);
  AOut += ", ";
  AppendMember(AOut, "upDateTime", R.wfUpDateTime);
  AOut += '}';
  if (R.wfFileIdentity.Known) AppendIdentity(AOut, R.wfFileIdentity);
  if (R.wfTitleFromPages) AOut += ", \"titleFromPages\": true";
  AOut += '}';
}

std::optional<TTaskList::TEntry> TaskOfObject(const QJsonValue &AValue) {
  if (!AValue.isObject()) return std::nullopt;
  const QJsonObject Task = AValue.toObject();
  const QJsonValue RecordValue = Task.value(QLatin1String("record"));
  if (!RecordValue.isObject()) return std::nullopt;
  const QJsonObject Record = RecordValue.toObject();

  TTaskList::TEntry Entry;
  TWenkuFile &R = Entry.Record;
  QString State;
  if (!ReadText(Task, "key", Entry.Key) || !ReadText(Task, "title", R.wfFileTitle) ||
      !ReadText(Task, "fileName", R.wfFileName) || !ReadText(Task, "state", State) ||
      !ReadText(Record, "fileId", R.wfFileId) || !ReadText(Record, "downCount", R.wfDownCount) ||
      !ReadText(Record, "pageCount", R.wfPageCount) || !ReadText(Record, "synopsis", R.wfSynopsis) ||
      !ReadText(Record, "upDateTime", R.wfUpDateTime))
    return std::nullopt;
  const auto StateIndex = StateOfName(State);
  const auto Position = Whole(Task.value(QLatin1String("position")));
  const auto Total = Whole(Task.value(QLatin1String("total")));
  const auto FileType = Whole(Record.value(QLatin1String("fileType")));
  // A task names a document and a file to save it in; one without either is no task.
  if (!StateIndex || !Position || !Total || !FileType || Entry.Key.isEmpty() || R.wfFileName.isEmpty())
    return std::nullopt;
  if (!ReadIdentity(Task, R.wfFileIdentity)) return std::nullopt;
  // The folder the task was made for: absent in files of older versions (the settings' folder
  // then). Only a hint: the queue takes it when the task's own file is there to show it.
  const QJsonValue Folder = Task.value(QLatin1String("downloadFolder"));
  if (!Folder.isUndefined() && !ReadText(Task, "downloadFolder", R.wfDownloadFolder)) return std::nullopt;
  // The kept place of the task's walk: absent in files of older versions and for tasks that
  // keep none.
  const QJsonValue Part = Task.value(QLatin1String("partFile"));
  if (!Part.isUndefined() && !ReadText(Task, "partFile", R.wfPartFileName)) return std::nullopt;
  // A task still waiting for the title of its first page: absent in files of older versions
  // and once the title is settled.
  const QJsonValue TitlePending = Task.value(QLatin1String("titleFromPages"));
  if (!TitlePending.isUndefined() && !TitlePending.isBool()) return std::nullopt;
  R.wfTitleFromPages = TitlePending.toBool(false);
  Entry.State = *StateIndex;
  Entry.Position = *Position;
  Entry.Total = *Total;
  R.wfFileType = *FileType;
  R.wfDownComplete = Entry.State == TTaskState::Complete;
  return Entry;
}

// The first of "<file>.bad", "<file>.bad.1", ... that names nothing.
QString FreeAsideName(const QString &AFileName) {
  const QString Base = AFileName + QStringLiteral(".bad");
  QString Name = Base;
  for (int N = 1; QFileInfo::exists(Name) || QFileInfo(Name).isSymLink(); ++N)
    Name = Base + QLatin1Char('.') + QString::number(N);
  return Name;
}

}  // namespace

QString FileNameBeside(const QString &AConfigFileName) {
  return QFileInfo(AConfigFileName).absolutePath() + QStringLiteral("/Tasks.json");
}

QByteArray ToJson(const QList<TTaskList::TEntry> &ATasks) {
  QByteArray Out;
  Out.reserve(ATasks.size() * 400 + 64);
  Out += "{\n  \"version\": " + QByteArray::number(FormatVersion) + ",\n  \"tasks\": [";
  for (qsizetype I = 0; I < ATasks.size(); ++I) {
    Out += I == 0 ? "\n    " : ",\n    ";
    AppendTask(Out, ATasks.at(I));
  }
  Out += ATasks.isEmpty() ? "]\n}\n" : "\n  ]\n}\n";
  return Out;
}

bool FromJson(const QByteArray &AJson, QList<TTaskList::TEntry> &ATasks) {
  ATasks.clear();
  QJsonParseError Error;
  const QJsonDocument Document = QJsonDocument::fromJson(AJson, &Error);
  if (Error.error != QJsonParseError::NoError || !Document.isObject()) return false;
  const QJsonObject Root = Document.object();
  if (Whole(Root.value(QLatin1String("version"))) != FormatVersion) return false;
  const QJsonValue Tasks = Root.value(QLatin1String("tasks"));
  if (!Tasks.isArray()) return false;
  QList<TTaskList::TEntry> Result;
  const QJsonArray Array = Tasks.toArray();
  Result.reserve(Array.size());
  for (const QJsonValue &Value : Array) {
    auto Task = TaskOfObject(Value);
    if (!Task) return false;
    Result.append(std::move(*Task));
  }
  ATasks = std::move(Result);
  return true;
}

TTaskList::TEntry Restored(TTaskList::TEntry ATask) {
  TWenkuFile &R = ATask.Record;
  R.wfStopTask = false;
  switch (ATask.State) {
    case TTaskState::Complete:
      if (QFileInfo(R.wfFileName).isFile()) return ATask;
      [[fallthrough]];  // its file is gone: the task did not keep what it got
    case TTaskState::Failed:
      ATask.State = TTaskState::Failed;
      ATask.Position = ATask.Total = -1;
      R.wfDownComplete = false;
      return ATask;
    case TTaskState::Incomplete:
      // Saved as far as it went, with its place kept: it stays so until the user goes on.
    case TTaskState::Paused:
      R.wfDownComplete = false;
      return ATask;
    default:  // running or waiting
      // It goes on from its place: its progress stays with it (a failure's -1 is no place).
      if (ATask.Position < 0 || ATask.Total < 0) ATask.Position = ATask.Total = 0;
      ATask.State = TTaskState::Waiting;
      R.wfDownComplete = false;
      return ATask;
  }
}

TLoadResult Load(const QString &AFileName, QList<TTaskList::TEntry> &ATasks) {
  ATasks.clear();
  QFile File(AFileName);
  if (!File.exists() && !QFileInfo(AFileName).isSymLink()) return TLoadResult::Missing;
  QList<TTaskList::TEntry> Tasks;
  if (!File.open(QIODevice::ReadOnly) || !FromJson(File.readAll(), Tasks)) {
    File.close();
    QFile::rename(AFileName, FreeAsideName(AFileName));
    return TLoadResult::SetAside;
  }
  for (TTaskList::TEntry &Task : Tasks) Task = Restored(std::move(Task));
  ATasks = std::move(Tasks);
  return TLoadResult::Loaded;
}

bool Save(const QString &AFileName, const QList<TTaskList::TEntry> &ATasks) {
  const QByteArray Bytes = ToJson(ATasks);
  QSaveFile File(AFileName);
  if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size() || !File.commit()) return false;
  // The commit synced the file and renamed it into place; the rename is kept by the folder.
  DurableFiles::SyncFolderOf(AFileName);
  return true;
}

}  // namespace TaskListFile
