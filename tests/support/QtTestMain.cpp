// The main of every test program: a QApplication on the main thread, so that workers'
// hand-overs to the user-interface thread run while a test waits for them. Tests draw
// offscreen unless a platform is named explicitly (CTest's test discovery runs the program
// without the tests' environment, and CI has no display).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
