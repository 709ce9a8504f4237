#include "shell/Application.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include <stdexcept>

namespace {

const QString AppTitle = QStringLiteral("Quirewell");

}  // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) { InstallToolkitTranslations(); }

bool TApplication::notify(QObject *AReceiver, QEvent *AEvent) {
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (...) {
    // An error that no form's guard caught belongs to no form, so it goes to the real dialog.
    ShowHandlerException(std::current_exception());
    return false;
  }
}

QTranslator *InstallToolkitTranslations() {
  // Chinese whatever the system's language: the window's own texts are Chinese.
  auto *Translator = new QTranslator(QCoreApplication::instance());
  if (!Translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(Translator)) {
    delete Translator;
    return nullptr;
  }
  return Translator;
}

QString ExceptionText(std::exception_ptr AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const std::exception &E) { return QString::fromUtf8(E.what()); } catch (...) {
    return QStringLiteral("An unknown error occurred.");
  }
}

// The title lives in the application name. Qt's display name is no place for it: once set, Qt
// on X11 and Wayland appends " — " and the display name to the title of every window whose
// title differs from it, so that message boxes would read "提示 — Quirewell".
QString ApplicationTitle() { return QApplication::applicationName(); }

void SetApplicationTitle() { QApplication::setApplicationName(AppTitle); }

void ShowGeneralError(const QString &AText, const TGeneralErrorSink &ASink) {
  if (ASink) {
    ASink(AText);
    return;
  }
  ShowMessageBox(QMessageBox::Critical, ApplicationTitle(), AText, QApplication::activeWindow());
}

void ShowHandlerException(std::exception_ptr AError, const TGeneralErrorSink &ASink) {
  ShowGeneralError(ExceptionText(AError), ASink);
}

void RunGuarded(const std::function<void()> &AHandler, const TGeneralErrorSink &ASink) {
  try {
    AHandler();
  } catch (...) { ShowHandlerException(std::current_exception(), ASink); }
}
