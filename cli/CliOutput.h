#pragma once
// Where the command line writes: standard output (the results a script reads) and standard
// error (progress and messages), and whether they are a terminal. Tests pass recorders.

#include <QByteArray>
#include <QString>

#include <functional>

struct TCliOutput {
  using TWrite = std::function<void(const QByteArray &ABytes)>;
  TWrite Out;                // standard output
  TWrite Err;                // standard error
  bool ErrTerminal = false;  // standard error is a terminal: progress lines are redrawn
  bool OutTerminal = false;  // standard output is a terminal too (it shares the screen)
  int Width = 80;            // the terminal's columns

  // The process's own streams, unbuffered, and what they are.
  static TCliOutput Standard();

  void Line(const QString &AText) const { Out(AText.toUtf8() + '\n'); }
  // One message line on standard error, "pagelift-cli: " before it.
  void Message(const QString &AText) const;
};
