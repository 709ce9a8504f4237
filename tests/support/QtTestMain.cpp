// The main of every test program: a QApplication (offscreen in CTest) on the main thread,
// so that workers' hand-overs to the user-interface thread run while a test waits for them.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
