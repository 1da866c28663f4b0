#pragma once

#include "app/ErrorBox.h"

#include <memory>
#include <QApplication>

namespace quelvane {

// The application object: whatever a handler, a timer event or a window's event handling lets
// escape is shown by the error presenter, and the program carries on with the next event.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv, std::unique_ptr<ErrorPresenter> presenter);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Reports an error the way an escaping exception is reported.
    void handleException(const std::exception_ptr& error);
    QString title() const { return m_title; }

private:
    std::unique_ptr<ErrorPresenter> m_presenter;
    QString m_title;
};

// Reports the exception in flight through the running Application (a plain QApplication only
// logs it). Handlers call their work through runHandler so that no exception crosses Qt's frames.
void reportException(const std::exception_ptr& error);

template <typename Work>
void runHandler(Work&& work)
{
    try {
        work();
    } catch (...) {
        reportException(std::current_exception());
    }
}

} // namespace quelvane
