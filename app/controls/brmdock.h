#pragma once

#include "textcontrolbase.h"

class QFrame;
class QLabel;
class QMimeData;
class QDropEvent;

namespace brm {
class DockClose;
class DockText;
}

/// The message panel: a caption bar with a title and a close picture, an
/// etched separator, and below them a multi-line text area with a vertical
/// scroll bar. Clicking the close picture hides the panel, then raises
/// OnClose; the close picture shows a raised edge while the pointer is over it.
///
/// Inner parts, found by object name: "Frame1", "Label1", "picClose", "Text1".
/// Text1's keys are raised as KeyDown, KeyPress and KeyUp; a KeyPress
/// answered with 0 types nothing, another code types that character instead.
/// Line ends of Text are "\n" ("\r\n" and "\r" set are made "\n").
class brmDock : public brm::TextControlBase
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool IsTextLocked READ IsTextLocked WRITE SetIsTextLocked)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(int WhatsThisHelpID READ WhatsThisHelpID WRITE SetWhatsThisHelpID)
    Q_PROPERTY(bool IsTextVisible READ IsTextVisible WRITE SetIsTextVisible)
    Q_PROPERTY(QString ToolTipText READ ToolTipText WRITE SetToolTipText)

public:
    explicit brmDock(QWidget* parent = nullptr);
    ~brmDock() override;

    /// What a new instance placed on a holder gets: the caption is the
    /// instance's object name, the text area is visible.
    void InitProperties();

    /// The caption label's text.
    QString Caption() const;
    void SetCaption(const QString& caption);

    /// The text area's text; setting a different text raises Change, whether
    /// the text area is locked or not.
    QString Text() const;
    void SetText(const QString& text);

    /// Adds text at the end of the text area without resetting the rest
    /// (cheap for a long log); raises Change once. A view that showed the end
    /// keeps showing it.
    void AppendText(const QString& text);

    /// Whether the user cannot edit the text area (true for a new instance).
    bool IsTextLocked() const { return m_isTextLocked; }
    void SetIsTextLocked(bool locked);

    /// The text area's border: 0 none, 1 fixed single.
    int BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(int style);

    /// The text area's context-help number (kept and saved only).
    int WhatsThisHelpID() const { return m_whatsThisHelpID; }
    void SetWhatsThisHelpID(int id);

    /// Whether the text area is shown; the caption bar always is.
    bool IsTextVisible() const { return m_isTextVisible; }
    void SetIsTextVisible(bool visible);

    /// The caption label's tooltip.
    QString ToolTipText() const;
    void SetToolTipText(const QString& text);

    /// Starts a drag with the panel as source: raises OLEStartDrag, where the
    /// holder fills Data and may narrow AllowedEffects (0 cancels the drag),
    /// then OLEGiveFeedback while it runs and OLECompleteDrag at its end.
    void OLEDrag();

    QSize sizeHint() const override;

Q_SIGNALS:
    void Change();
    void OnClose();

    // Drag and drop, in the drop-effect numbers: 0 none, 1 copy, 2 move.
    // State of OLEDragOver: 0 entering, 1 leaving, 2 over. Nothing is
    // accepted unless a handler leaves a non-zero Effect.
    void OLEStartDrag(QMimeData* Data, int& AllowedEffects);
    void OLESetData(QMimeData* Data, QString& DataFormat);
    void OLEGiveFeedback(int& Effect, bool& DefaultCursors);
    void OLEDragOver(const QMimeData* Data, int& Effect, int& Button, int& Shift,
                     float& X, float& Y, int& State);
    void OLEDragDrop(const QMimeData* Data, int& Effect, int& Button, int& Shift,
                     float& X, float& Y);
    void OLECompleteDrag(int& Effect);

protected:
    QList<SavedProperty> SavedProperties() override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class brm::DockClose;
    friend class brm::DockText;

    void Layout();
    void ClosePictureClicked();
    void RaiseDragOver(QDropEvent* event, QPointF pos, int state);
    void RaiseDragLeave();
    void RaiseDragDrop(QDropEvent* event, QPointF pos);

    QFrame* m_frame;
    QLabel* m_label;
    brm::DockClose* m_close;
    brm::DockText* m_textArea;
    bool m_isTextLocked = true;
    int m_borderStyle = 0;
    int m_whatsThisHelpID = 0;
    bool m_isTextVisible = true;
};
