/*
 * Puts a catch-all around Qt's event delivery and turns what it catches into a message for the
 * presenter. notify and reportException both lead to handleException, which pairs the title fixed
 * at construction with the exception's text. With a null presenter the error is dropped silently.
 */
#include "app/Application.h"

#include "platform/Error.h"

namespace quelvane {

Application::Application(int& argc, char** argv, std::unique_ptr<ErrorPresenter> presenter)
    : QApplication(argc, argv), m_presenter(std::move(presenter)),
      m_title(applicationTitleFromPath(applicationFilePath()))
{
}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(std::current_exception());
        // The exception ends here, so Qt is told that the event was not handled.
        return false;
    }
}

void Application::handleException(const std::exception_ptr& error)
{
    const QString text = errorBoxText(exceptionMessage(error));
    if (m_presenter)
        m_presenter->present(m_title, text);
}

void reportException(const std::exception_ptr& error)
{
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance()))
        app->handleException(error);
    else
        qWarning("%s", qPrintable(exceptionMessage(error)));
}

} // namespace quelvane
