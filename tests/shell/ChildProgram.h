#pragma once
// The environment of a window program run as a child process by a test: its own home and XDG
// folders inside a sandbox, no display, and every sanitizer report turned into a failing exit
// code.

#include <QProcessEnvironment>
#include <QString>

namespace ChildProgram {

// Appends AOptions to the sanitizer option list AName, so that they win over earlier ones.
inline void AppendOptions(QProcessEnvironment &AEnv, const QString &AName, const QString &AOptions) {
  const QString Old = AEnv.value(AName);
  AEnv.insert(AName, Old.isEmpty() ? AOptions : Old + QLatin1Char(':') + AOptions);
}

// The child's environment, its folders inside ARoot (home/, home/.config, home/.local/share,
// home/.cache, run/, tmp/: the caller makes them).
inline QProcessEnvironment Environment(const QString &ARoot) {
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("HOME"), ARoot + QStringLiteral("/home"));
  Env.insert(QStringLiteral("XDG_CONFIG_HOME"), ARoot + QStringLiteral("/home/.config"));
  Env.insert(QStringLiteral("XDG_DATA_HOME"), ARoot + QStringLiteral("/home/.local/share"));
  Env.insert(QStringLiteral("XDG_CACHE_HOME"), ARoot + QStringLiteral("/home/.cache"));
  Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ARoot + QStringLiteral("/run"));
  Env.insert(QStringLiteral("TMPDIR"), ARoot + QStringLiteral("/tmp"));
  Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QString Suppressions = QStringLiteral(PAGELIFT_TEST_DATA_DIR "/../");
  if (!Env.value(QStringLiteral("TSAN_OPTIONS")).contains(QLatin1String("suppressions=")))
    AppendOptions(Env, QStringLiteral("TSAN_OPTIONS"),
                  QStringLiteral("suppressions=%1tsan.supp:ignore_noninstrumented_modules=1").arg(Suppressions));
  if (!Env.value(QStringLiteral("LSAN_OPTIONS")).contains(QLatin1String("suppressions=")))
    AppendOptions(Env, QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=%1lsan.supp").arg(Suppressions));
  // The thread sanitizer sleeps a second at exit by default (to let late threads race); the
  // programs' own checks that every worker ended stand for that, and the second is not theirs.
  AppendOptions(Env, QStringLiteral("TSAN_OPTIONS"), QStringLiteral("halt_on_error=1:exitcode=66:atexit_sleep_ms=0"));
  AppendOptions(Env, QStringLiteral("ASAN_OPTIONS"), QStringLiteral("halt_on_error=1:exitcode=1:detect_leaks=1"));
  AppendOptions(Env, QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("halt_on_error=1"));
  return Env;
}

}  // namespace ChildProgram
