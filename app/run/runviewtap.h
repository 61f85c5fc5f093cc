#pragma once

#include "runview.h"

#include <QDateTime>
#include <QStringList>

/// Stands between the run controller and its view: passes every call on
/// unchanged and keeps what a record of the run needs (the messages, line by
/// line, and when the run first showed something).
class RunViewTap : public RunView
{
public:
    explicit RunViewTap(RunView& view) : m_view(view) {}

    /// The messages given to the view, one line each, empty lines dropped.
    const QStringList& Messages() const { return m_messages; }
    /// When the view was first shown a text; invalid before.
    QDateTime Started() const { return m_started; }

    void ShowInfo(const QString& text) override
    {
        if (!m_started.isValid())
            m_started = QDateTime::currentDateTime();
        m_view.ShowInfo(text);
    }
    void ShowCaption(const QString& caption) override { m_view.ShowCaption(caption); }
    void ShowButtons(Buttons buttons) override { m_view.ShowButtons(buttons); }
    void ClearMessages() override { m_view.ClearMessages(); }
    void AppendMessage(const QString& text) override
    {
        QString lines = text;
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines.replace(u'\r', u'\n');
        for (const QString& line : lines.split(u'\n', Qt::SkipEmptyParts)) {
            if (!line.trimmed().isEmpty())
                m_messages << line;
        }
        m_view.AppendMessage(text);
    }
    void ShowDetails() override { m_view.ShowDetails(); }
    bool CountsDown() const override { return m_view.CountsDown(); }
    void CloseView() override { m_view.CloseView(); }
    void ShowProgress(const RunProgress& progress) override { m_view.ShowProgress(progress); }
    void reportVersionConflict(const QString& message, const QString& found) override
    {
        m_view.reportVersionConflict(message, found);
    }

private:
    RunView& m_view;
    QStringList m_messages;
    QDateTime m_started;
};
