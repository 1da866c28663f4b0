#pragma once

#include "app/ErrorBox.h"

#include <QString>
#include <QStringList>

namespace quelvane::test {

// Stands in for the modal error box: what would have been shown is recorded instead.
class RecordingPresenter : public ErrorPresenter
{
public:
    void present(const QString& title, const QString& text) override
    {
        titles.append(title);
        texts.append(text);
    }
    QStringList titles;
    QStringList texts;
};

// The presenter of the test program's Application (widget tests only).
RecordingPresenter& errorBoxes();

} // namespace quelvane::test
