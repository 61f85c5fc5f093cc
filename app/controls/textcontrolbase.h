#pragma once

#include "controlinput.h"
#include "propertybag.h"

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace brm {

/// What the program's reusable controls share: display properties passed
/// through to one inner text widget (a line edit or a plain-text edit), the
/// pointer, the events of the control's own surface, and the saved
/// properties. Every setter marks its property changed (PropertyChanged) so
/// that the holder knows its design must be saved.
///
/// Events pass their arguments by reference: a handler connected directly
/// may change them, and the control uses the changed values where the inner
/// widget would (a KeyPress answered with 0 types nothing, for instance).
/// X and Y are in the control's pixels.
class TextControlBase : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint BackColor READ BackColor WRITE SetBackColor)
    Q_PROPERTY(uint ForeColor READ ForeColor WRITE SetForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(bool FontBold READ FontBold WRITE SetFontBold)
    Q_PROPERTY(bool FontItalic READ FontItalic WRITE SetFontItalic)
    Q_PROPERTY(bool FontUnderline READ FontUnderline WRITE SetFontUnderline)
    Q_PROPERTY(bool FontStrikethru READ FontStrikethru WRITE SetFontStrikethru)
    Q_PROPERTY(double FontSize READ FontSize WRITE SetFontSize)
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
    Q_PROPERTY(int MousePointer READ MousePointer WRITE SetMousePointer)
    Q_PROPERTY(QPixmap MouseIcon READ MouseIcon WRITE SetMouseIcon)
    Q_PROPERTY(QString SelText READ SelText WRITE SetSelText)
    Q_PROPERTY(int SelStart READ SelStart WRITE SetSelStart)
    Q_PROPERTY(int SelLength READ SelLength WRITE SetSelLength)

public:
    /// The inner text widget's colours (OLE colours, system colours allowed).
    OleColor BackColor() const { return m_backColor; }
    void SetBackColor(OleColor color);
    OleColor ForeColor() const { return m_foreColor; }
    void SetForeColor(OleColor color);

    /// The whole control's own enabled state (not the one it inherits).
    bool Enabled() const;
    void SetEnabled(bool enabled);

    /// The inner text widget's font and its attributes. A size of 0 or less
    /// and an empty name leave the font as it is.
    QFont Font() const;
    void SetFont(const QFont& font);
    bool FontBold() const { return Font().bold(); }
    void SetFontBold(bool bold);
    bool FontItalic() const { return Font().italic(); }
    void SetFontItalic(bool italic);
    bool FontUnderline() const { return Font().underline(); }
    void SetFontUnderline(bool underline);
    bool FontStrikethru() const { return Font().strikeOut(); }
    void SetFontStrikethru(bool strikethru);
    double FontSize() const { return Font().pointSizeF(); }
    void SetFontSize(double points);
    QString FontName() const { return Font().family(); }
    void SetFontName(const QString& family);

    /// Longest text the user can type or paste (0: no limit). Text set by
    /// the program is never cut.
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length);

    /// The control's pointer: 0 the default, 99 MouseIcon, others a shape.
    int MousePointer() const { return m_mousePointer; }
    void SetMousePointer(int pointer);
    QPixmap MouseIcon() const { return m_mouseIcon; }
    void SetMouseIcon(const QPixmap& icon);

    /// The inner text's selection. Setting SelStart puts the caret there with
    /// nothing selected; SelLength selects from SelStart; SelText replaces the
    /// selection and leaves the caret after it. Out-of-range values are
    /// brought into the text.
    QString SelText() const;
    virtual void SetSelText(const QString& text);
    int SelStart() const;
    void SetSelStart(int start);
    int SelLength() const;
    void SetSelLength(int length);

    /// The native window handle of the control (makes it a native window).
    WId hWnd() const { return winId(); }

    /// Repaints the control at once.
    void Refresh() { repaint(); }

    /// Writes the saved properties in their order; a value equal to its
    /// default is not written.
    void WriteProperties(PropertyBag& bag) const;

    /// Reads the saved properties in their order; a missing one reads as its
    /// default. Raises no PropertyChanged.
    void ReadProperties(const PropertyBag& bag);

    /// The holder's font: the font a saved "Font" defaults to.
    QFont AmbientFont() const;

Q_SIGNALS:
    void Click();
    void DblClick();
    void KeyDown(int& KeyCode, int& Shift);
    void KeyPress(int& KeyAscii);
    void KeyUp(int& KeyCode, int& Shift);
    void MouseDown(int& Button, int& Shift, float& X, float& Y);
    void MouseMove(int& Button, int& Shift, float& X, float& Y);
    void MouseUp(int& Button, int& Shift, float& X, float& Y);

    /// A property was set: the holder's design has changed.
    void PropertyChanged(const QString& name);

protected:
    explicit TextControlBase(QWidget* parent = nullptr);

    /// One saved property: its name, its default, how to read and set it.
    struct SavedProperty
    {
        QString name;
        QVariant defaultValue;
        std::function<QVariant()> get;
        std::function<void(const QVariant&)> set;
    };

    /// The control's saved properties, in the order they are read and written.
    virtual QList<SavedProperty> SavedProperties() = 0;

    /// The entry of the Q_PROPERTY name (or of "Font", "MouseIcon"), with its
    /// usual default (BackColor white, ForeColor window text, Enabled false,
    /// ...) or the one given.
    SavedProperty Saved(const QString& name) const;
    SavedProperty Saved(const QString& name, const QVariant& defaultValue) const;

    /// Makes widget the inner text widget (a QLineEdit or a QPlainTextEdit).
    void SetTextWidget(QWidget* widget);
    QLineEdit* LineEdit() const;
    QPlainTextEdit* PlainTextEdit() const;

    /// Marks a property changed, unless the saved properties are being read.
    void MarkChanged(const QString& name);

    /// Called when the inner text widget's font has changed.
    virtual void TextFontChanged() {}

    /// The height of a one-line control (a QLineEdit inner widget): 285
    /// twips, taller only where the text box's font would be clipped.
    int OneLineHeight() const;
    /// Fixes the control's height at OneLineHeight() (any other height is
    /// undone) and returns it.
    int FixOneLineHeight();

    /// Whether the user may replace `replaced` characters of the text with
    /// `inserted` ones under MaxLength.
    bool RoomFor(int currentLength, int replaced, int inserted) const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ApplyColors();
    void ApplyPointer();
    void SetSelection(int start, int length);
    void RaiseMouse(void (TextControlBase::*signal)(int&, int&, float&, float&), QMouseEvent* event);

    QWidget* m_text = nullptr;
    OleColor m_backColor = ColorWhite;
    OleColor m_foreColor = ColorWindowText;
    int m_maxLength = 0;
    int m_mousePointer = 0;
    QPixmap m_mouseIcon;
    bool m_reading = false;
};

} // namespace brm
