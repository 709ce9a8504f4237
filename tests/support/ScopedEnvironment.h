#pragma once
// Environment variables set or unset for the life of an object, and given back as they were
// (set to their value, or unset) when it goes.

#include <QByteArray>
#include <QList>

class TScopedEnvironment {
public:
  TScopedEnvironment() = default;
  TScopedEnvironment(const TScopedEnvironment &) = delete;
  TScopedEnvironment &operator=(const TScopedEnvironment &) = delete;
  ~TScopedEnvironment() {
    for (auto It = FSaved.crbegin(); It != FSaved.crend(); ++It) {
      if (It->WasSet)
        qputenv(It->Name.constData(), It->Value);
      else
        qunsetenv(It->Name.constData());
    }
  }

  void Set(const char *AName, const QByteArray &AValue) {
    Save(AName);
    qputenv(AName, AValue);
  }
  void Unset(const char *AName) {
    Save(AName);
    qunsetenv(AName);
  }

private:
  struct TSaved {
    QByteArray Name;
    bool WasSet;
    QByteArray Value;
  };
  void Save(const char *AName) { FSaved.append({AName, qEnvironmentVariableIsSet(AName), qgetenv(AName)}); }

  QList<TSaved> FSaved;
};
