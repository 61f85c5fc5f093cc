#pragma once

#include "textcontrolbase.h"

#include "brmerror.h"

class QLineEdit;
class QToolButton;

/// The counter: a whole number between Min and Max shown in a text box that
/// the user cannot edit directly, with two small arrow buttons inside its
/// right end that step the value by Pas. The user also types digits, deletes
/// them (Backspace, Delete) and steps with Page Up and Page Down; a change
/// that would leave the range, or the 16-bit range, is ignored. The text box
/// always shows the value in decimal; Change is raised when that text changes.
///
/// Invariant kept by the setters and the user's editing:
/// 0 <= Min < Max and Min <= Value <= Max. Values read from saved properties
/// are taken as they are.
///
/// Inner parts, found by object name: "Text1", "cmdAction0" (decrease),
/// "cmdAction1" (increase). KeyDown, KeyPress and KeyUp are raised for every
/// key in the control, after the control's own handling.
class brmCompteur : public brm::TextControlBase
{
    Q_OBJECT
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(int Appearance READ Appearance WRITE SetAppearance)
    Q_PROPERTY(QString ToolTipText READ ToolTipText WRITE SetToolTipText)

public:
    /// Error numbers of the setters (source "brmCompteur"). Every setter
    /// also refuses a number outside the 16-bit range (brm::ErrOverflow).
    static constexpr int ErrRange = int(0x80040201u); ///< Min or Max refused
    static constexpr int ErrValue = int(0x80040202u); ///< Value refused

    explicit brmCompteur(QWidget* parent = nullptr);
    ~brmCompteur() override;

    /// Smallest value. Setting it refuses a value below 0 or not below Max
    /// (ErrRange), then sets Min and Value to it.
    int Min() const { return m_min; }
    [[nodiscard]] brm::Error SetMin(int min);

    /// Largest value. Setting it refuses a value below 1 or not above Min
    /// (ErrRange), then sets Max, and Value to it when Value was above it.
    int Max() const { return m_max; }
    [[nodiscard]] brm::Error SetMax(int max);

    /// Step of the buttons and of Page Up / Page Down; any value is accepted.
    int Pas() const { return m_pas; }
    [[nodiscard]] brm::Error SetPas(int pas);

    /// The current value. Setting it refuses a value outside Min..Max (ErrValue).
    int Value() const { return m_value; }
    [[nodiscard]] brm::Error SetValue(int value);

    /// Takes value when it lies within Min..Max (and the 16-bit range),
    /// otherwise does nothing. Never fails: this is what the user's actions do.
    void ApplyValue(qint64 value);

    /// The text box's border: 0 none, 1 fixed single.
    int BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(int style);

    /// Flat (0) or 3-D (1) look; kept and saved, the toolkit draws one look.
    int Appearance() const { return m_appearance; }
    void SetAppearance(int appearance);

    /// The tooltip of the text box and both buttons; not saved.
    QString ToolTipText() const;
    void SetToolTipText(const QString& text);

    /// Replaces the selection with text when the result is a value in range
    /// (as typing would); otherwise nothing changes.
    void SetSelText(const QString& text) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// The text box's text has changed (user editing, a property set, loading).
    void Change();

protected:
    QList<SavedProperty> SavedProperties() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void TextFontChanged() override;

private:
    void ShowValue();
    void ApplyText(const QString& text);
    void Step(int direction);
    void ButtonClicked(int index);
    void DeleteKey();
    void BackspaceKey();
    void DigitKey(QChar digit);
    void MoveCaret(int position);
    bool KeyPressed(QKeyEvent* event);
    void Layout();

    QLineEdit* m_edit;
    QToolButton* m_action[2];
    qint16 m_min = 0;
    qint16 m_max = 100;
    qint16 m_pas = 1;
    qint16 m_value = 0;
    int m_borderStyle = 1;
    int m_appearance = 1;
};
