/*
 * Runs the widget tests under one Application, whose presenter the tests reach through
 * errorBoxes().
 */
#include "app/Application.h"
#include "shell/IsLibraryUnit.h"
#include "support/RecordingPresenter.h"

#include <gtest/gtest.h>

namespace quelvane::test {
namespace {
RecordingPresenter* g_presenter = nullptr;
}
RecordingPresenter& errorBoxes()
{
    return *g_presenter;
}
} // namespace quelvane::test

int main(int argc, char** argv)
{
    // Qt reads this when the application object is built, so it is set before; a platform already
    // named is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IsLibraryUnit::initialize();
    auto presenter = std::make_unique<quelvane::test::RecordingPresenter>();
    // Taken before std::move empties presenter.
    quelvane::test::g_presenter = presenter.get();
    quelvane::Application app(argc, argv, std::move(presenter));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
