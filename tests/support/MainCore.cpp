#include <gtest/gtest.h>
#include <QCoreApplication>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    // The program refuses files that others can write: the tests' own files are not, whatever the
    // caller's mask.
    ::umask(022);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
