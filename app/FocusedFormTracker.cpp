#include "app/FocusedFormTracker.h"

#include <algorithm>
#include <QApplication>

namespace quelvane {

FocusedFormTracker& FocusedFormTracker::instance()
{
    // Parented to the application, so it goes with it.
    static QPointer<FocusedFormTracker> tracker;
    if (!tracker)
        tracker = new FocusedFormTracker();
    return *tracker;
}

FocusedFormTracker::FocusedFormTracker() : QObject(qApp)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusedFormTracker::onFocusChanged);
}

void FocusedFormTracker::registerForm(QWidget* form, std::function<void()> onActivate)
{
    std::erase_if(m_forms, [](const Form& f) { return f.widget.isNull(); });
    m_forms.push_back({form, std::move(onActivate)});
}

void FocusedFormTracker::onFocusChanged(QWidget* /*old*/, QWidget* now)
{
    if (!now)
        return; // focus left the application: the focused form stays
    QWidget* window = now->window();
    const auto it = std::find_if(m_forms.begin(), m_forms.end(),
                                 [window](const Form& f) { return f.widget.data() == window; });
    if (it == m_forms.end() || window == m_focused.data())
        return;
    m_focused = window;
    // Copy: the handler may register or destroy forms.
    const auto onActivate = it->onActivate;
    if (onActivate)
        onActivate();
}

} // namespace quelvane
