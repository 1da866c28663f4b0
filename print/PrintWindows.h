#pragma once

#include "platform/RegionalFormats.h"

#include <QPointer>
#include <QString>
#include <vector>

class TPrintForm;

namespace quelvane {

class ResultGrid;

// The print windows of the main window: each press of its Print button opens one, and they all go
// with the main window, the last created first. The windows themselves are top-level windows.
class PrintWindows
{
public:
    // The reports' titles give the time in these formats; the grid's texts are already in them.
    explicit PrintWindows(RegionalFormats formats);
    ~PrintWindows();
    PrintWindows(const PrintWindows&) = delete;
    PrintWindows& operator=(const PrintWindows&) = delete;

    // Opens a new print window with the report of the grid under the caption, made the newest
    // PrintForm, shows it and prints it. Errors are thrown: when the text does not fit the window
    // stays hidden and nothing is printed; when printing fails the window stays open with the text.
    TPrintForm* openReport(const QString& caption, const ResultGrid& grid);

private:
    RegionalFormats m_formats;
    std::vector<QPointer<TPrintForm>> m_windows;
};

} // namespace quelvane
