#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>

/// Shows the hourglass on a widget for the life of the object, then gives the
/// widget back the pointer it had (its own or its parent's).
class WaitCursor
{
public:
    explicit WaitCursor(QWidget* widget) : m_widget(widget)
    {
        if (!widget)
            return;
        m_hadOwn = widget->testAttribute(Qt::WA_SetCursor);
        m_before = widget->cursor();
        widget->setCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (!m_widget)
            return;
        if (m_hadOwn)
            m_widget->setCursor(m_before);
        else
            m_widget->unsetCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    QPointer<QWidget> m_widget;
    QCursor m_before;
    bool m_hadOwn = false;
};
