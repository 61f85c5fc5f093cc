#pragma once

#include <controlinput.h>
#include <propertybag.h>

#include <QFont>
#include <QList>
#include <QPalette>
#include <QString>
#include <QWidget>

class QAbstractItemView;
class QMimeData;

namespace brm {

/// What the program's reusable item-view controls (the directory tree and the
/// file list) have in common: display properties passed through to the inner
/// view, the inner view's events forwarded under their own names (arguments by
/// reference where the host may change them), drag and drop, and the
/// saved-properties contract.
///
/// Saved properties: WriteProperties writes a property into the bag only when
/// it differs from its default; ReadProperties gives a missing property its
/// default. Every setter of a saved property emits PropertyChanged with the
/// property's name, so that a holder knows its saved form is out of date.
///
/// Codes used by the events are those of the editor controls (controlinput.h):
/// Button 1 left, 2 right, 4 middle; Shift 1 Shift, 2 Ctrl, 4 Alt; KeyCode the
/// Windows virtual-key code (65 "A", 13 Enter, 27 Escape, 37 to 40 the
/// arrows, ...); KeyAscii the character's code; drop effects 0 none, 1 copy,
/// 2 move; X and Y in pixels of the control.
class ItemViewControlBase : public QWidget
{
    Q_OBJECT

public:
    ~ItemViewControlBase() override;

    /// Font: the holder's font until one is set.
    QFont Font() const;
    void SetFont(const QFont& font);
    /// Enabled: saved default false (holders store true).
    bool Enabled() const;
    void SetEnabled(bool enabled);
    QString ToolTipText() const;
    void SetToolTipText(const QString& text);
    /// 0 no border, 1 a single line.
    int BorderStyle() const { return m_BorderStyle; }
    void SetBorderStyle(int style);
    /// 0 flat, 1 three-dimensional (sunken border).
    int Appearance() const { return m_Appearance; }
    void SetAppearance(int appearance);
    /// When true the selection is not drawn while the control has no focus.
    bool HideSelection() const { return m_HideSelection; }
    void SetHideSelection(bool hide);
    /// When true the item under the mouse is highlighted.
    bool HotTracking() const { return m_HotTracking; }
    void SetHotTracking(bool on);
    /// 0 no drops, 1 manual: drops are offered to the host (OLEDragOver, OLEDragDrop).
    int OLEDropMode() const { return m_OLEDropMode; }
    void SetOLEDropMode(int mode);
    /// 0 manual (drags start only through OLEDrag), 1 automatic.
    int OLEDragMode() const { return m_OLEDragMode; }
    void SetOLEDragMode(int mode);

    /// Starts a drag with the control as source (OLEStartDrag first).
    void OLEDrag();
    /// Repaints the inner view at once.
    void Refresh();
    /// The native window id of the inner view, 0 when it has none of its own
    /// (Qt's child widgets usually have none; the property is kept for callers).
    WId hWnd() const;

    /// The saved-properties contract (see the class comment).
    virtual void WriteProperties(brm::PropertyBag& bag) const;
    virtual void ReadProperties(const brm::PropertyBag& bag);

    /// The inner view shown now.
    QAbstractItemView* InnerView() const { return m_current; }

Q_SIGNALS:
    void PropertyChanged(const QString& name);

    void OLEStartDrag(QMimeData* Data, int& AllowedEffects);
    void OLESetData(QMimeData* Data, QString& DataFormat);
    void OLEGiveFeedback(int& Effect, bool& DefaultCursors);
    /// State: 0 entering, 1 leaving, 2 over.
    void OLEDragOver(const QMimeData* Data, int& Effect, int Button, int Shift, float X, float Y,
                     int State);
    void OLEDragDrop(const QMimeData* Data, int& Effect, int Button, int Shift, float X, float Y);
    void OLECompleteDrag(int& Effect);
    void Click();
    void DblClick();
    /// KeyCode set to 0 swallows the key; another code replaces it.
    void KeyDown(int& KeyCode, int& Shift);
    /// KeyAscii set to 0 swallows the character; another code replaces it.
    void KeyPress(int& KeyAscii);
    void KeyUp(int& KeyCode, int& Shift);
    void MouseDown(int& Button, int& Shift, float& X, float& Y);
    void MouseMove(int& Button, int& Shift, float& X, float& Y);
    void MouseUp(int& Button, int& Shift, float& X, float& Y);

protected:
    ItemViewControlBase(QWidget* parent, int defaultBorderStyle);

    /// Takes an inner view: its events are forwarded and the pass-through
    /// properties applied to it. The first view attached is the current one.
    void AttachView(QAbstractItemView* view);
    void SetCurrentView(QAbstractItemView* view);
    const QList<QAbstractItemView*>& Views() const { return m_views; }

    void MarkChanged(const QString& name) { Q_EMIT PropertyChanged(name); }

    /// The data a drag carries (the file URLs of what is selected).
    virtual QMimeData* DragData() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFrame(QAbstractItemView* view) const;
    void applySelectionPalette(QAbstractItemView* view) const;
    bool filterKey(QObject* watched, QEvent* event);
    bool filterMouse(QAbstractItemView* view, QEvent* event);
    bool filterDrop(QAbstractItemView* view, QEvent* event);

    QList<QAbstractItemView*> m_views;
    QAbstractItemView* m_current = nullptr;
    int m_defaultBorderStyle;
    int m_BorderStyle;
    int m_Appearance = 1;
    bool m_HideSelection = false;
    bool m_HotTracking = false;
    int m_OLEDropMode = 0;
    int m_OLEDragMode = 0;
    bool m_resending = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    bool m_dragArmed = false;
};

} // namespace brm
