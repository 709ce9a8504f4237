// The main of every test program: a QApplication on the main thread, so that workers'
// hand-overs to the user-interface thread run while a test waits for them. Tests draw
// offscreen unless a platform is named explicitly (CTest's test discovery runs the program
// without the tests' environment, and CI has no display).
//
// Each run has a home folder of its own (HOME and XDG_DATA_HOME in a temporary folder,
// removed at the end): deleting a finished task moves its document to the desktop's Trash,
// and the tests' documents must not land in the Trash of whoever runs them. Tests that need
// other folders set them themselves.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  QTemporaryDir Home(QDir::tempPath() + QStringLiteral("/pagelift-test-home-XXXXXX"));
  if (!Home.isValid() || !QDir().mkpath(Home.filePath(QStringLiteral(".local/share")))) {
    fprintf(stderr, "cannot make a home folder for the tests in %s\n", qPrintable(QDir::tempPath()));
    return 1;
  }
  setenv("HOME", QFile::encodeName(Home.path()).constData(), /*overwrite=*/1);
  setenv("XDG_DATA_HOME", QFile::encodeName(Home.filePath(QStringLiteral(".local/share"))).constData(),
         /*overwrite=*/1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
