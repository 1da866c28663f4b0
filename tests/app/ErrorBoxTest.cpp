/*
 * Pins the two text rules of the error box with tables of input and expected output, without
 * showing a window.
 */
#include "app/ErrorBox.h"

#include <gtest/gtest.h>

using namespace quelvane;

// The name ends at its first dot, so "Mon.itor.exe" gives "Mon"; of "QUELVANE" only the first
// capital stays.
TEST(ErrorBox, TitleComesFromTheExecutableName)
{
    const struct
    {
        const char* path;
        const char* title;
    } cases[] = {
        {"/usr/bin/quelvane", "quelvane"},
        {"/opt/Q/QUELVANE", "Quelvane"},
        {"C:/Apps/Quelvane.EXE", "Quelvane"},
        {"/x/Mon.itor.exe", "Mon"},
        {"/x/a", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applicationTitleFromPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.title)) << c.path;
}

// '7' and Cyrillic letters sort after '.', so they gain one; an empty message stays empty.
TEST(ErrorBox, FullStopAppendedAfterCharactersSortingAfterIt)
{
    const struct
    {
        const char* message;
        const char* shown;
    } cases[] = {
        {"'10s' is not a valid integer value", "'10s' is not a valid integer value."},
        {"Already ends.", "Already ends."},
        {"Exclaims!", "Exclaims!"}, // '!' sorts before '.'
        {"ends in digit 7", "ends in digit 7."},
        {"Ошибка", "Ошибка."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}
