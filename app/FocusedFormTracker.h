#pragma once

#include <functional>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace quelvane {

// The application's focused form: when a widget of a registered form receives the keyboard focus
// while another form (or none) is the focused form, that form becomes the focused form and its
// activation handler runs. Hiding, showing and switching to other applications change nothing;
// destroying the focused form clears it.
class FocusedFormTracker : public QObject
{
    Q_OBJECT
public:
    // The tracker of the running QApplication, made at first use.
    static FocusedFormTracker& instance();

    void registerForm(QWidget* form, std::function<void()> onActivate);
    // Makes a form the focused form without running its activation handler (a restore from the
    // tray does this before showing the main window).
    void setFocusedForm(QWidget* form) { m_focused = form; }

private:
    FocusedFormTracker();
    void onFocusChanged(QWidget* old, QWidget* now);

    struct Form
    {
        QPointer<QWidget> widget;
        std::function<void()> onActivate;
    };
    std::vector<Form> m_forms;
    QPointer<QWidget> m_focused;
};

} // namespace quelvane
