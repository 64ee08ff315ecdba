// One QApplication for the window tests, on Qt's offscreen platform.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

namespace {

class TQtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The platform is chosen while QApplication is constructed, so the variable must be set
        // first.
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application.reset(); }

  private:
    // QApplication keeps references to argc and argv, so they must outlive it.
    int argc = 1;
    char name[16] = "test_window";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};

// Registers during static initialization, before the tests run; googletest then owns the object.
const ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

} // namespace
