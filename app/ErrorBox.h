#pragma once

#include <QString>

namespace quelvane {

// Title of the error boxes, formed from the executable's path: the folder dropped, the name cut at
// its first full stop, every character after the first in lower case.
QString applicationTitleFromPath(const QString& executablePath);

// The message as the error box shows it: a full stop appended when it is not empty and its last
// character sorts after ".".
QString errorBoxText(const QString& message);

// Shows what a handler let escape. The program's own presenter is a modal error box; tests put a
// recording one in its place.
class ErrorPresenter
{
public:
    virtual ~ErrorPresenter() = default;
    virtual void present(const QString& title, const QString& text) = 0;
};

// Error icon, OK, no owner; application-modal, so the other windows are disabled while it is open.
class MessageBoxPresenter : public ErrorPresenter
{
public:
    void present(const QString& title, const QString& text) override;
};

} // namespace quelvane
